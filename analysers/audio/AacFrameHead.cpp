#include "analysers/audio/AacFrameHead.h"

#include <neaacdec.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {
constexpr std::uint32_t kSce = 0;
constexpr std::uint32_t kCpe = 1;
constexpr std::uint32_t kLfe = 3;
constexpr std::uint32_t kDse = 4;
constexpr std::uint32_t kFil = 6;
constexpr std::uint32_t kEightShortSequence = 2;
constexpr std::uint32_t kReservedCodebook = 12;
// The decoder's bounds on a window group's sections.
constexpr std::uint32_t kMaxLongSectionEnd = 51;
constexpr std::uint32_t kMaxShortSectionEnd = 8 * 15;
// Long-term prediction flags one band at most this high.
constexpr std::uint32_t kMaxLtpBands = 40;
constexpr unsigned kMainObjectType = 1;
// Scale factor bands per sampling frequency index (96 kHz down to 8 kHz).
constexpr std::array<std::uint8_t, 12> kLongBands = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
constexpr std::array<std::uint8_t, 12> kShortBands = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};

// The first element of each channel configuration (1 to 7): a
// single-channel element but for stereo's channel pair, instance tag 0.
constexpr std::uint8_t kSceLead = kSce << 4;
constexpr std::uint8_t kCpeLead = kCpe << 4;
constexpr std::array<std::uint8_t, 8> kConfigLead = {0, kSceLead, kCpeLead, kSceLead, kSceLead, kSceLead, kSceLead,
    kSceLead};

constexpr std::size_t kZeroHeadBytes = 4;

bool oneByteValue(std::span<const std::uint8_t> head)
{
    return std::all_of(head.begin(), head.end(), [&](std::uint8_t b) { return b == head[0]; });
}

// Object types whose frames are plain raw_data_block()s: Main, LC, LTP.
bool plainObjectType(unsigned objectType)
{
    return objectType == 1 || objectType == 2 || objectType == 4;
}

// The head's bits, MSB first, each read one 64-bit load from a zero-padded
// copy: the walkers judge millions of heads. Running out yields 0 and sets a
// flag that stays set.
class HeadBits {
public:
    explicit HeadBits(std::span<const std::uint8_t> head)
        : m_size(static_cast<std::uint64_t>(std::min<std::size_t>(head.size(), kHeld)) * 8)
    {
        // A read loads the 8 bytes from its first one: those past the head
        // are zeros. No more is cleared, once per head judged.
        std::memcpy(m_bytes.data(), head.data(), m_size / 8);
        std::memset(m_bytes.data() + m_size / 8, 0, 8);
    }

    // 1 to 32 bits.
    std::uint32_t readBits(std::uint32_t n)
    {
        if (!take(n)) return 0;
        const std::uint64_t at = m_position - n;
        std::uint64_t word = 0;
        std::memcpy(&word, m_bytes.data() + at / 8, sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return static_cast<std::uint32_t>((word << (at % 8)) >> (64 - n));
    }
    void skipBits(std::uint64_t n) { take(n); }
    bool ok() const { return !m_error; }

private:
    // Bytes judged: more than any head needs.
    static constexpr std::size_t kHeld = 64;

    bool take(std::uint64_t n)
    {
        if (n > m_size - m_position) {
            m_error = true;
            m_position = m_size;
            return false;
        }
        m_position += n;
        return true;
    }

    std::array<std::uint8_t, kHeld + 8> m_bytes;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
    bool m_error = false;
};

// channelConfiguration of an AudioSpecificConfig, read from its bytes: FAAD2
// reports mono as stereo, ready for parametric stereo.
std::uint32_t channelConfiguration(std::span<const std::uint8_t> specificInfo)
{
    HeadBits bits(specificInfo);
    if (bits.readBits(5) == 31) bits.readBits(6); // audioObjectType, escaped
    if (bits.readBits(4) == 15) bits.readBits(24); // samplingFrequencyIndex, explicit
    const std::uint32_t configuration = bits.readBits(4);
    return bits.ok() ? configuration : 0;
}

// How far the head settles a frame: it breaks the syntax, it keeps it so
// far, or its bits ran out (or the syntax goes where these rules stop).
enum class Verdict { Broken, Keeps, Open };

struct Ics {
    std::uint32_t window_sequence = 0;
    std::uint32_t max_sfb = 0;
    std::uint32_t windowGroups = 1;
};

// ltp_data() of a long window, when its data_present bit is set; the
// decoder refuses no lag of 11 bits.
void skipLtpData(HeadBits& bits, const Ics& ics)
{
    if (bits.readBits(1) == 0) return;
    bits.readBits(11); // lag
    bits.readBits(3);  // coef
    bits.skipBits(std::min(ics.max_sfb, kMaxLtpBands)); // long_used
}

Verdict readIcsInfo(HeadBits& bits, Ics& ics, const AacFrameHead::Layout& layout, bool commonWindow)
{
    const std::uint8_t longBands = layout.longBands;
    const std::uint8_t shortBands = layout.shortBands;
    const std::uint32_t ics_reserved_bit = bits.readBits(1);
    if (!bits.ok()) return Verdict::Open;
    if (ics_reserved_bit != 0) return Verdict::Broken;
    ics.window_sequence = bits.readBits(2);
    bits.readBits(1); // window_shape
    const bool eightShort = ics.window_sequence == kEightShortSequence;
    ics.max_sfb = bits.readBits(eightShort ? 4 : 6);
    const std::uint32_t scale_factor_grouping = eightShort ? bits.readBits(7) : 0;
    if (!bits.ok()) return Verdict::Open;
    if (ics.max_sfb > (eightShort ? shortBands : longBands)) return Verdict::Broken;
    if (eightShort) {
        // Each cleared grouping bit starts a new group of short windows.
        for (int bit = 6; bit >= 0; --bit)
            if (((scale_factor_grouping >> bit) & 1) == 0) ++ics.windowGroups;
        return Verdict::Keeps;
    }
    const std::uint32_t predictor_data_present = bits.readBits(1);
    if (!bits.ok()) return Verdict::Open;
    if (predictor_data_present == 0) return Verdict::Keeps;
    // Main's predictor is not followed here. For every other object type,
    // LC included, the decoder reads long-term prediction data instead: one
    // channel's, and with a common window the second channel's too.
    if (layout.mainProfile) return Verdict::Open;
    skipLtpData(bits, ics);
    if (commonWindow) skipLtpData(bits, ics);
    return bits.ok() ? Verdict::Keeps : Verdict::Open;
}

// section_data(): per window group, sections whose lengths add up to max_sfb.
Verdict readSections(HeadBits& bits, const Ics& ics)
{
    const bool eightShort = ics.window_sequence == kEightShortSequence;
    const std::uint32_t sectBits = eightShort ? 3 : 5;
    const std::uint32_t escape = (1u << sectBits) - 1;
    const std::uint32_t maxEnd = eightShort ? kMaxShortSectionEnd : kMaxLongSectionEnd;
    for (std::uint32_t group = 0; group < ics.windowGroups; ++group) {
        std::uint32_t k = 0;
        std::uint32_t sections = 0;
        while (k < ics.max_sfb) {
            const std::uint32_t sect_cb = bits.readBits(4);
            if (!bits.ok()) return Verdict::Open;
            if (sect_cb == kReservedCodebook) return Verdict::Broken;
            // 16 bits, as the decoder counts it.
            std::uint16_t sectLength = 0;
            std::uint32_t sect_len_incr = bits.readBits(sectBits);
            while (bits.ok() && sect_len_incr == escape) {
                sectLength = static_cast<std::uint16_t>(sectLength + sect_len_incr);
                sect_len_incr = bits.readBits(sectBits);
            }
            if (!bits.ok()) return Verdict::Open;
            sectLength = static_cast<std::uint16_t>(sectLength + sect_len_incr);
            if (k + sectLength > maxEnd || sections >= maxEnd) return Verdict::Broken;
            k += sectLength;
            ++sections;
        }
        if (k != ics.max_sfb) return Verdict::Broken;
    }
    return Verdict::Keeps;
}
}

AacFrameHead::AacFrameHead(const AacDecoder::Config& config)
{
    std::vector<std::uint8_t> specificInfo = config.specificInfo;
    mp4AudioSpecificConfig asc {};
    if (specificInfo.size() < 2
        || NeAACDecAudioSpecificConfig(specificInfo.data(), static_cast<unsigned long>(specificInfo.size()), &asc) != 0)
        return;
    const std::uint32_t configuration = channelConfiguration(specificInfo);
    if (configuration >= 1 && configuration < kConfigLead.size()) {
        m_leadKnown = true;
        m_leadElement = kConfigLead[configuration];
    }
    // With SBR or upsampling the decoder's band tables follow another rate.
    const bool plainRate = asc.sbr_present_flag != 1 && asc.forceUpSampling == 0;
    if (!plainObjectType(asc.objectTypeIndex) || !plainRate || asc.frameLengthFlag != 0
        || asc.samplingFrequencyIndex >= kLongBands.size())
        return;
    m_covered = true;
    m_layout.longBands = kLongBands[asc.samplingFrequencyIndex];
    m_layout.shortBands = kShortBands[asc.samplingFrequencyIndex];
    m_layout.mainProfile = asc.objectTypeIndex == kMainObjectType;
}

AacFrameHead::Lead AacFrameHead::lead(std::uint8_t fallback) const
{
    if (!m_leadKnown) return {fallback, 0xFF};
    return {static_cast<std::uint8_t>(m_leadElement << 1), 0xFE};
}

bool AacFrameHead::mayStartFrame(std::span<const std::uint8_t> head) const
{
    if (head.empty()) return true;
    // A full head of one value: no frame; a shorter one ends the input.
    if (head.size() >= usefulBytes && oneByteValue(head)) return false;
    // Nor do four zero bytes open one: an empty long window of global_gain 0
    // (encoders give silence a gain of its own), but the end of a run of zeros.
    if (head.size() >= kZeroHeadBytes && oneByteValue(head.first(kZeroHeadBytes)) && head[0] == 0) return false;
    HeadBits bits(head);
    // The first element: a fill or data element is not judged here, a
    // channel element must be the configuration's first.
    const std::uint32_t id_syn_ele = bits.readBits(3);
    if (id_syn_ele == kFil || id_syn_ele == kDse) return true;
    const std::uint32_t element_instance_tag = bits.readBits(4);
    if (!bits.ok()) return true;
    if (m_leadKnown && ((id_syn_ele << 4) | element_instance_tag) != m_leadElement) return false;
    if (!m_covered) return true;
    if (id_syn_ele != kSce && id_syn_ele != kCpe && id_syn_ele != kLfe) return true;
    Ics ics;
    const bool commonWindow = id_syn_ele == kCpe && bits.readBits(1) == 1;
    if (commonWindow) {
        const Verdict info = readIcsInfo(bits, ics, m_layout, true);
        if (info != Verdict::Keeps) return info != Verdict::Broken;
        const std::uint32_t ms_mask_present = bits.readBits(2);
        if (!bits.ok()) return true;
        if (ms_mask_present == 3) return false;
        if (ms_mask_present == 1)
            bits.skipBits(ics.windowGroups * ics.max_sfb); // ms_used
        bits.readBits(8); // global_gain of the first channel
    } else {
        bits.readBits(8); // global_gain
        const Verdict info = readIcsInfo(bits, ics, m_layout, false);
        if (info != Verdict::Keeps) return info != Verdict::Broken;
    }
    if (!bits.ok()) return true;
    return readSections(bits, ics) != Verdict::Broken;
}
