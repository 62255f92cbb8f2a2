#include "analysers/audio/aac/AacFrameHead.h"

#include "analysers/audio/aac/AacHeadBits.h"
#include "analysers/audio/aac/AacScaleFactorCode.h"
#include "analysers/audio/aac/AacSyntaxValues.h"
#include "movie/AudioSpecificConfig.h"

#include <neaacdec.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
using aac_syntax::cpe;
using aac_syntax::sce;
constexpr std::uint32_t kEightShortSequence = aac_syntax::eightShortSequence;
constexpr std::uint8_t kZeroCodebook = 0;
// 13, then the two intensity codebooks 14 and 15.
constexpr std::uint8_t kNoiseCodebook = 13;
constexpr int kMaxScaleFactor = 255;
// The decoder's bounds on a window group's sections.
constexpr std::uint32_t kMaxLongSectionEnd = 51;
constexpr std::uint32_t kMaxShortSectionEnd = 8 * 15;
constexpr unsigned kMainObjectType = 1;
// Scale factor bands per sampling frequency index (96 kHz down to 8 kHz).
constexpr std::array<std::uint8_t, 12> kLongBands = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
constexpr std::array<std::uint8_t, 12> kShortBands = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
// Per sampling frequency index, the long window's bands that start within
// the pulses' reach (4 x 31 lines) of its end, the last one at 1024: the
// decoder refuses a pulse on line 1024 or beyond. Measured against FAAD2;
// at 24 kHz and below it readies SBR and no head is judged.
struct TopBands {
    std::uint8_t first;
    std::array<std::uint16_t, 4> starts;
};
constexpr std::array<TopBands, 12> kTopBands = {{
    {40, {960, 1024}}, {40, {960, 1024}}, {44, {904, 944, 984, 1024}}, {48, {928, 1024}}, {48, {928, 1024}},
    {48, {928, 960, 992, 1024}}, {46, {960, 1024}}, {46, {960, 1024}}, {42, {960, 1024}}, {42, {960, 1024}},
    {42, {960, 1024}}, {39, {944, 1024}},
}};
constexpr std::uint32_t kLongWindowLines = 1024;

// The first element of each channel configuration (1 to 7): a
// single-channel element but for stereo's channel pair, instance tag 0.
constexpr std::uint8_t kSceLead = sce << 4;
constexpr std::uint8_t kCpeLead = cpe << 4;
constexpr std::array<std::uint8_t, 8> kConfigLead = {0, kSceLead, kCpeLead, kSceLead, kSceLead, kSceLead, kSceLead,
    kSceLead};

constexpr std::size_t kZeroHeadBytes = 4;
// A head of one byte value this long opens no frame.
constexpr std::size_t kOneValueBytes = 32;

bool oneByteValue(std::span<const std::uint8_t> head)
{
    return std::all_of(head.begin(), head.end(), [&](std::uint8_t b) { return b == head[0]; });
}

// Object types whose frames are plain raw_data_block()s: Main, LC, LTP.
bool plainObjectType(unsigned objectType)
{
    return objectType == 1 || objectType == 2 || objectType == 4;
}

// How far the head settles a frame: it breaks the syntax, it keeps it so
// far, or its bits ran out (or the syntax goes where these rules stop).
enum class Verdict { Broken, Keeps, Open };

// Bands of one channel: 8 groups of short windows at most 15 each, or
// one long window's at most 51.
constexpr std::size_t kMaxGroupedBands = 8 * 15;

struct Section {
    std::uint8_t codebook;
    std::uint8_t bands;
};

struct Ics {
    std::uint32_t window_sequence = 0;
    std::uint32_t max_sfb = 0;
    std::uint32_t windowGroups = 1;
    std::uint32_t global_gain = 0;
    // Each band's codebook, group after group; set by the sections, never
    // cleared (the head is judged millions of times).
    std::array<std::uint8_t, kMaxGroupedBands> bandCodebook;
    // The same as sections of one band or more, group after group (one
    // past max_sfb at most in each, which breaks the head).
    std::array<Section, kMaxGroupedBands + 8> sections;
    std::uint32_t sectionCount = 0;
};

// A whole head's scale factors are read a run of codes at a time, from
// the sections; each band's codebook is not needed.
template <class Bits>
constexpr bool kCodesInRuns = std::is_same_v<Bits, AacWholeHeadBits>;

// ltp_data() of a long window, when its data_present bit is set; the
// decoder refuses no lag of 11 bits.
template <class Bits>
void skipLtpData(Bits& bits, const Ics& ics)
{
    if (bits.readBits(1) == 0) return;
    bits.skipBits(aac_syntax::ltpLagCoefBits); // lag, coef
    bits.skipBits(std::min(ics.max_sfb, aac_syntax::maxLtpBands)); // long_used
}

template <class Bits>
Verdict readIcsInfo(Bits& bits, Ics& ics, const AacFrameHead::Layout& layout, bool commonWindow)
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
template <class Bits>
Verdict readSections(Bits& bits, Ics& ics)
{
    const bool eightShort = ics.window_sequence == kEightShortSequence;
    const std::uint32_t sectBits = eightShort ? aac_syntax::shortSectionBits : aac_syntax::longSectionBits;
    const std::uint32_t escape = (1u << sectBits) - 1;
    const std::uint32_t maxEnd = eightShort ? kMaxShortSectionEnd : kMaxLongSectionEnd;
    for (std::uint32_t group = 0; group < ics.windowGroups; ++group) {
        std::uint32_t k = 0;
        std::uint32_t sections = 0;
        while (k < ics.max_sfb) {
            const std::uint32_t sect_cb = bits.readBits(4);
            if (!bits.ok()) return Verdict::Open;
            if (sect_cb == aac_syntax::reservedCodebook) return Verdict::Broken;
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
            // Bands past max_sfb break the group below.
            if constexpr (kCodesInRuns<Bits>) {
                if (sectLength != 0) {
                    ics.sections[ics.sectionCount++]
                        = {static_cast<std::uint8_t>(sect_cb), static_cast<std::uint8_t>(sectLength)};
                }
            } else {
                const auto groupBands = ics.bandCodebook.begin() + group * ics.max_sfb;
                std::fill(groupBands + k, groupBands + std::min<std::uint32_t>(k + sectLength, ics.max_sfb),
                    static_cast<std::uint8_t>(sect_cb));
            }
            k += sectLength;
            ++sections;
        }
        if (k != ics.max_sfb) return Verdict::Broken;
    }
    return Verdict::Keeps;
}

// scale_factor_data(): a step per band from the one before, as the format's
// codebook gives it. The decoder refuses a spectral band's scale factor
// outside 0 to 255; intensity positions and noise energies it takes as they
// come, the first noise energy as 9 plain bits.
template <class Bits>
Verdict readScaleFactors(Bits& bits, const Ics& ics)
{
    int scaleFactor = static_cast<int>(ics.global_gain);
    bool firstNoise = true;
    const std::uint32_t bands = ics.windowGroups * ics.max_sfb;
    for (std::uint32_t band = 0; band < bands; ++band) {
        const std::uint8_t codebook = ics.bandCodebook[band];
        if (codebook == kZeroCodebook) continue;
        if (codebook == kNoiseCodebook && std::exchange(firstNoise, false)) {
            bits.skipBits(9);
            continue;
        }
        const int index = aac_scale_factor::read(bits);
        if (index < 0) return Verdict::Open;
        if (codebook >= kNoiseCodebook) continue;
        scaleFactor += index - aac_scale_factor::stepOffset;
        if (scaleFactor < 0 || scaleFactor > kMaxScaleFactor) return Verdict::Broken;
    }
    return bits.ok() ? Verdict::Keeps : Verdict::Open;
}

// The scale factor codes of `count` bands, several at a time; with
// `scaleFactor`, each step moves it and it must stay within 0 to 255. A
// step out of range breaks the head if its code lies within the head.
Verdict readCodeRuns(AacWholeHeadBits& bits, std::uint32_t count, int* scaleFactor)
{
    while (count > 0) {
        const aac_scale_factor::Run& run = aac_scale_factor::runs[bits.peekBits(aac_scale_factor::runBits)];
        if (run.codes == 0) {
            const int index = aac_scale_factor::read(bits);
            if (index < 0) return Verdict::Open;
            --count;
            if (scaleFactor == nullptr) continue;
            *scaleFactor += index - aac_scale_factor::stepOffset;
            if (*scaleFactor < 0 || *scaleFactor > kMaxScaleFactor) return Verdict::Broken;
            continue;
        }
        const std::uint32_t codes = std::min<std::uint32_t>(run.codes, count);
        for (std::uint32_t code = 0; scaleFactor != nullptr && code < codes; ++code) {
            *scaleFactor += run.step[code];
            if (*scaleFactor < 0 || *scaleFactor > kMaxScaleFactor)
                return bits.fits(run.end[code]) ? Verdict::Broken : Verdict::Open;
        }
        bits.skipBits(run.end[codes - 1]);
        if (!bits.ok()) return Verdict::Open;
        count -= codes;
    }
    return Verdict::Keeps;
}

// readScaleFactors of a whole head, section by section.
Verdict readScaleFactorRuns(AacWholeHeadBits& bits, const Ics& ics)
{
    int scaleFactor = static_cast<int>(ics.global_gain);
    bool firstNoise = true;
    for (std::uint32_t s = 0; s < ics.sectionCount; ++s) {
        const Section section = ics.sections[s];
        if (section.codebook == kZeroCodebook) continue;
        std::uint32_t bands = section.bands;
        if (section.codebook == kNoiseCodebook && std::exchange(firstNoise, false)) {
            bits.skipBits(9);
            --bands;
        }
        const Verdict verdict = readCodeRuns(bits, bands, section.codebook < kNoiseCodebook ? &scaleFactor : nullptr);
        if (verdict != Verdict::Keeps) return verdict;
    }
    return bits.ok() ? Verdict::Keeps : Verdict::Open;
}

// tns_data(): filters per window, none of whose values the decoder refuses.
template <class Bits>
void skipTnsData(Bits& bits, bool eightShort)
{
    const std::uint32_t windows = eightShort ? 8 : 1;
    const std::uint32_t filterCountBits = eightShort ? 1 : 2;
    const std::uint32_t lengthBits = eightShort ? 4 : 6;
    const std::uint32_t orderBits = eightShort ? 3 : 5;
    for (std::uint32_t w = 0; w < windows && bits.ok(); ++w) {
        const std::uint32_t n_filt = bits.readBits(filterCountBits);
        if (n_filt == 0) continue;
        const std::uint32_t startCoefBits = bits.readBits(1) == 1 ? 4 : 3; // coef_res
        for (std::uint32_t filt = 0; filt < n_filt; ++filt) {
            bits.skipBits(lengthBits);
            const std::uint32_t order = bits.readBits(orderBits);
            if (order == 0) continue;
            bits.readBits(1); // direction
            const std::uint32_t coef_compress = bits.readBits(1);
            bits.skipBits(static_cast<std::uint64_t>(order) * (startCoefBits - coef_compress));
        }
    }
}

// What follows the scale factors: pulse data, whose first band the decoder
// bounds by the window's bands, its last pulse by the window's lines, and
// which it refuses in short windows (once it has read the spectral data, if
// that reads), TNS data, and the gain control flag, which it refuses (gain
// control belongs to SSR, which it does not decode).
template <class Bits>
Verdict readPulseTnsGainControl(Bits& bits, const Ics& ics, const AacFrameHead::Layout& layout)
{
    const bool eightShort = ics.window_sequence == kEightShortSequence;
    // A read across the head's end may yield bits: none judges then.
    const std::uint32_t pulse_data_present = bits.readBits(1);
    if (!bits.ok()) return Verdict::Open;
    if (pulse_data_present == 1) {
        if (eightShort) return Verdict::Broken;
        const std::uint32_t number_pulse = bits.readBits(2);
        const std::uint32_t pulse_start_sfb = bits.readBits(6);
        if (!bits.ok()) return Verdict::Open;
        if (pulse_start_sfb > layout.longBands) return Verdict::Broken;
        // The line of the last pulse; from a lower band none reaches the end.
        std::uint32_t line = pulse_start_sfb >= layout.firstTopBand
            ? layout.topBandStarts[pulse_start_sfb - layout.firstTopBand]
            : 0;
        for (std::uint32_t pulse = 0; pulse <= number_pulse; ++pulse) {
            line += bits.readBits(5); // pulse_offset
            bits.skipBits(4);         // pulse_amp
        }
        if (!bits.ok()) return Verdict::Open;
        if (line >= kLongWindowLines) return Verdict::Broken;
    }
    if (bits.readBits(1) == 1) skipTnsData(bits, eightShort); // tns_data_present
    const std::uint32_t gain_control_data_present = bits.readBits(1);
    if (!bits.ok()) return Verdict::Open;
    return gain_control_data_present == 1 ? Verdict::Broken : Verdict::Keeps;
}

// A channel's sections, scale factors, pulse and TNS data and gain control flag.
template <class Bits>
Verdict readChannelSideInfo(Bits& bits, Ics& ics, const AacFrameHead::Layout& layout)
{
    Verdict verdict = readSections(bits, ics);
    if (verdict == Verdict::Keeps) {
        if constexpr (kCodesInRuns<Bits>) {
            verdict = readScaleFactorRuns(bits, ics);
        } else {
            verdict = readScaleFactors(bits, ics);
        }
    }
    if (verdict == Verdict::Keeps) verdict = readPulseTnsGainControl(bits, ics, layout);
    return verdict;
}

// Whether the channel's sections, which kept the syntax, code spectral
// lines: the zero, noise and intensity codebooks code none.
template <class Bits>
bool hasSpectralData(const Ics& ics)
{
    const auto spectral = [](std::uint8_t codebook) { return codebook != kZeroCodebook && codebook < kNoiseCodebook; };
    if constexpr (kCodesInRuns<Bits>) {
        return std::any_of(ics.sections.begin(), ics.sections.begin() + ics.sectionCount,
            [&](const Section& section) { return spectral(section.codebook); });
    } else {
        return std::any_of(ics.bandCodebook.begin(), ics.bandCodebook.begin() + ics.windowGroups * ics.max_sfb, spectral);
    }
}
}

AacFrameHead::AacFrameHead(const AacDecoder::Config& config)
{
    std::vector<std::uint8_t> specificInfo = config.specificInfo;
    mp4AudioSpecificConfig asc {};
    if (specificInfo.size() < 2
        || NeAACDecAudioSpecificConfig(specificInfo.data(), static_cast<unsigned long>(specificInfo.size()), &asc) != 0)
        return;
    // Read from the configuration's head: FAAD2 reports mono as stereo,
    // ready for parametric stereo.
    const std::uint32_t configuration = readAudioSpecificConfigHead(specificInfo).channelConfiguration;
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
    m_layout.firstTopBand = kTopBands[asc.samplingFrequencyIndex].first;
    m_layout.topBandStarts = kTopBands[asc.samplingFrequencyIndex].starts;
    m_layout.mainProfile = asc.objectTypeIndex == kMainObjectType;
}

std::optional<std::uint64_t> AacFrameHead::leadAfterFillOrData(std::span<const std::uint8_t> head) const
{
    if (!m_leadKnown) return std::nullopt;
    // Read in place, each read bounded by the head: noise is searched with
    // this at a quarter of its positions.
    std::uint64_t at = 0;
    const auto take = [&](std::uint32_t n) -> std::optional<std::uint32_t> {
        if (at + n > head.size() * 8ull) return std::nullopt;
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < n; ++i, ++at) value = (value << 1) | ((head[at / 8] >> (7 - at % 8)) & 1u);
        return value;
    };
    for (bool elements = false;; elements = true) {
        const std::optional<std::uint32_t> id = take(3);
        const std::optional<std::uint32_t> tag = take(4); // a fill element's count
        if (!tag) return std::nullopt;
        std::uint64_t count = *tag;
        if (*id == aac_syntax::fil) {
            if (count == 15) {
                const std::optional<std::uint32_t> escape = take(8);
                if (!escape) return std::nullopt;
                count += *escape - 1;
            }
        } else if (*id == aac_syntax::dse) {
            const std::optional<std::uint32_t> byteAlign = take(1);
            const std::optional<std::uint32_t> bytes = take(8);
            if (!bytes) return std::nullopt;
            count = *bytes;
            if (count == 255) {
                const std::optional<std::uint32_t> escape = take(8);
                if (!escape) return std::nullopt;
                count += *escape;
            }
            if (*byteAlign == 1) at += (8 - at % 8) % 8;
        } else {
            if (!elements || ((*id << 4) | *tag) != m_leadElement) return std::nullopt;
            return at - 7;
        }
        at += 8 * count;
    }
}

bool AacFrameHead::opensWithFillOrData(std::span<const std::uint8_t> head) const
{
    const std::optional<std::uint64_t> leadAt = leadAfterFillOrData(head);
    if (!leadAt) return false;
    // The channel element after them keeps the rules as one opening a frame.
    std::array<std::uint8_t, usefulBytes> realigned {};
    AacHeadBits bits(head);
    bits.skipBits(*leadAt);
    std::size_t held = 0;
    for (; held < realigned.size(); ++held) {
        const std::uint32_t byte = bits.readBits(8);
        if (!bits.ok()) break;
        realigned[held] = static_cast<std::uint8_t>(byte);
    }
    return mayStartFrame({realigned.data(), held});
}

AacFrameHead::Lead AacFrameHead::lead(std::uint8_t fallback) const
{
    if (!m_leadKnown) return {fallback, 0xFF};
    return {static_cast<std::uint8_t>(m_leadElement << 1), 0xFE};
}

std::optional<AacFrameHead::Judged> AacFrameHead::judged() const
{
    if (!m_covered || !m_leadKnown) return std::nullopt;
    return Judged {m_layout, m_leadElement};
}

bool AacFrameHead::mayStartFrame(std::span<const std::uint8_t> head) const
{
    if (head.size() >= AacWholeHeadBits::bytes) return judge<AacWholeHeadBits>(head);
    return judge<AacHeadBits>(head);
}

bool AacFrameHead::mayStartFrameCheckingEachRead(std::span<const std::uint8_t> head) const
{
    return judge<AacHeadBits>(head);
}

template <class Bits>
bool AacFrameHead::judge(std::span<const std::uint8_t> head) const
{
    if (head.empty()) return true;
    // A full head of one value: no frame; a shorter one ends the input.
    if (head.size() >= kOneValueBytes && oneByteValue(head.first(kOneValueBytes))) return false;
    // Nor do four zero bytes open one: an empty long window of global_gain 0
    // (encoders give silence a gain of its own), but the end of a run of zeros.
    if (head.size() >= kZeroHeadBytes && oneByteValue(head.first(kZeroHeadBytes)) && head[0] == 0) return false;
    Bits bits(head);
    // The first element: a fill or data element is not judged here, a
    // channel element must be the configuration's first.
    const std::uint32_t id_syn_ele = bits.readBits(3);
    if (id_syn_ele == aac_syntax::fil || id_syn_ele == aac_syntax::dse) return true;
    const std::uint32_t element_instance_tag = bits.readBits(4);
    if (!bits.ok()) return true;
    if (m_leadKnown && ((id_syn_ele << 4) | element_instance_tag) != m_leadElement) return false;
    if (!m_covered) return true;
    if (id_syn_ele != sce && id_syn_ele != cpe && id_syn_ele != aac_syntax::lfe) return true;
    Ics ics;
    const bool commonWindow = id_syn_ele == cpe && bits.readBits(1) == 1;
    if (commonWindow) {
        const Verdict info = readIcsInfo(bits, ics, m_layout, true);
        if (info != Verdict::Keeps) return info != Verdict::Broken;
        const std::uint32_t ms_mask_present = bits.readBits(2);
        if (!bits.ok()) return true;
        if (ms_mask_present == 3) return false;
        if (ms_mask_present == 1)
            bits.skipBits(ics.windowGroups * ics.max_sfb); // ms_used
        ics.global_gain = bits.readBits(8); // of the first channel
    } else {
        ics.global_gain = bits.readBits(8);
        const Verdict info = readIcsInfo(bits, ics, m_layout, false);
        if (info != Verdict::Keeps) return info != Verdict::Broken;
    }
    if (!bits.ok()) return true;
    Verdict verdict = readChannelSideInfo(bits, ics, m_layout);
    // A first channel without spectral data ends where its side info does:
    // the pair's second channel follows at once.
    if (verdict != Verdict::Keeps || id_syn_ele != cpe || hasSpectralData<Bits>(ics)) return verdict != Verdict::Broken;
    Ics second;
    if (commonWindow) {
        second.window_sequence = ics.window_sequence;
        second.max_sfb = ics.max_sfb;
        second.windowGroups = ics.windowGroups;
        second.global_gain = bits.readBits(8);
    } else {
        second.global_gain = bits.readBits(8);
        const Verdict info = readIcsInfo(bits, second, m_layout, false);
        if (info != Verdict::Keeps) return info != Verdict::Broken;
    }
    if (!bits.ok()) return true;
    return readChannelSideInfo(bits, second, m_layout) != Verdict::Broken;
}
