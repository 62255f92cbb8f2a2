// The check of a raw AAC frame's first syntax, which lets the scanner skip
// walks the decoder would end before their first frame. It may refuse only
// what FAAD2, opened afresh, refuses too: judged against the decoder over the
// fixture recordings and over heads written bit by bit.

#include "analysers/audio/aac/AacDecoder.h"
#include "analysers/audio/aac/AacFillLedSearch.h"
#include "analysers/audio/aac/AacFrameHead.h"
#include "analysers/audio/aac/AacHeadSearch.h"
#include "analysers/audio/aac/AacHeadVerdicts.h"
#include "analysers/audio/aac/AacQuickRefusal.h"
#include "analysers/audio/aac/AacScaleFactorCode.h"
#include "core/cpu_vectors.h"
#include "ffprobe_packets.h"
#include "movie/RefFile.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using testdata::fixture;

// The fixtures' configuration: LC, 48 kHz, stereo, no SBR (49 scale factor bands
// in a long window, 14 in a short one).
const AacDecoder::Config kLc48k {{0x11, 0x90, 0x56, 0xE5, 0x00}, 48000, 2};
// The same in mono, and as 5.1 (SCE CPE CPE LFE).
const AacDecoder::Config kLcMono48k {{0x11, 0x88, 0x56, 0xE5, 0x00}, 48000, 1};
const AacDecoder::Config kLc51 {{0x11, 0xB0, 0x56, 0xE5, 0x00}, 48000, 6};
// AAC Main, 48 kHz, stereo.
const AacDecoder::Config kMain48k {{0x09, 0x90}, 48000, 2};
// AAC LTP, 48 kHz, stereo.
const AacDecoder::Config kLtp48k {{0x21, 0x90}, 48000, 2};

// FAAD2's codes for a frame with the gain control flag set, pulse data in
// short windows, a scale factor out of range, and a band past the window's.
constexpr std::uint8_t kGainControlError = 1;
constexpr std::uint8_t kPulseInShortWindowsError = 2;
constexpr std::uint8_t kScaleFactorRangeError = 4;
constexpr std::uint8_t kBandsExceededError = 16;
// A pulse on a line past the window's.
constexpr std::uint8_t kLineOutOfRangeError = 15;
// Not FAAD2's: no decoder could be set up, or it took nothing without a code.
constexpr std::uint8_t kNoFrame = 255;

// FAAD2's error for the first frame of `bytes` with a decoder fresh from
// initialisation; 0 when it takes the frame.
std::uint8_t freshDecoderError(const AacDecoder::Config& config, std::vector<std::uint8_t> bytes)
{
    AacDecoder decoder;
    if (!decoder.init(config)) return kNoFrame;
    const auto frame = decoder.decodeFrame(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (frame.error != 0) return frame.error;
    return frame.consumed == 0 ? kNoFrame : 0;
}

// Whether a decoder fresh from initialisation refuses the first frame of `bytes`.
bool freshDecoderRefuses(const AacDecoder::Config& config, std::vector<std::uint8_t> bytes)
{
    return freshDecoderError(config, std::move(bytes)) != 0;
}

class FrameHeadOverRecordings : public testing::TestWithParam<const char*> {};

// Every refused position of a recording (audio, video and container bytes
// alike) is one the decoder refuses, one that opens with another channel
// element than the configuration's first, or zeros; every packet start of the
// recording's sound passes; and the check refuses most positions it is
// asked about. Each recording is judged with its own configuration.
TEST_P(FrameHeadOverRecordings, RefusesOnlyWhatTheDecoderRefuses)
{
    const std::string name = GetParam();
    const auto bytes = readFile<std::vector<std::uint8_t>>(fixture(name));
    ASSERT_GT(bytes.size(), 10000u);
    const AacDecoder::Config config = AacDecoder::configOf(RefFile(fixture(name), false).audio);
    const AacFrameHead head(config);
    const AacFrameHead::Lead lead = head.lead(0);
    std::size_t refused = 0;
    std::size_t judged = 0;
    for (std::size_t at = 0; at + AacFrameHead::usefulBytes <= bytes.size(); at += 3) {
        const std::size_t walk = std::min<std::size_t>(bytes.size() - at, 5000);
        if (head.mayStartFrame({bytes.data() + at, AacFrameHead::usefulBytes})) continue;
        ++refused;
        const std::uint8_t id = bytes[at] >> 5;
        const bool fillOrData = id == 6 || id == 4;
        if (!fillOrData && !lead.admits(bytes[at])) continue;
        // Zeros, which the decoder takes as an empty frame, are refused on purpose.
        if (std::all_of(bytes.begin() + at, bytes.begin() + at + 4, [](std::uint8_t b) { return b == 0; })) continue;
        ASSERT_TRUE(freshDecoderRefuses(config, {bytes.begin() + at, bytes.begin() + at + walk}))
            << name << ": refused a frame at " << at;
    }
    for (const fftest::Packet& packet : fftest::probePackets(fixture(name), "a")) {
        ++judged;
        const auto at = static_cast<std::size_t>(packet.pos);
        ASSERT_LE(at + AacFrameHead::usefulBytes, bytes.size());
        EXPECT_TRUE(head.mayStartFrame({bytes.data() + at, AacFrameHead::usefulBytes})) << "packet at " << at;
    }
    EXPECT_GT(judged, 20u);
    // The positions starting with a channel element are 3 in 8; most of them fall.
    EXPECT_GT(refused, bytes.size() / 3 / 4);
}

// Stereo 48 kHz (H.264, MPEG-4 Part 2, H.265), mono 22.05, 44.1 and 48 kHz,
// stereo 32 kHz, 5.1, and louder recordings of three of them.
INSTANTIATE_TEST_SUITE_P(Recordings, FrameHeadOverRecordings,
    testing::Values("h264_bframes_aac.rec.mov", "mpeg4_aac.rec.mp4", "hevc_aac.rec.mov",
        "aacframes/data/h264_mono22.rec.mp4", "aacframes/data/h264_mono44.rec.mov",
        "aacframes/data/h264_mono48.rec.mp4", "aacframes/data/h264_stereo32.rec.mov",
        "aacframes/data/h264_51.rec.mp4", "aacframes/data/h264_mono44.loudref.mov",
        "aacframes/data/h264_stereo32.loudref.mov", "aacframes/data/h264_51.loudref.mp4"),
    ReadableParamName());

// Writes fields most significant bit first (up to 64 bits at a time).
class Bits {
public:
    Bits& put(std::uint64_t value, int count)
    {
        for (int bit = count - 1; bit >= 0; --bit) {
            if (m_used % 8 == 0) m_bytes.push_back(0);
            if ((value >> bit) & 1) m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_used % 8));
            ++m_used;
        }
        return *this;
    }
    Bits& append(const Bits& other)
    {
        for (std::size_t bit = 0; bit < other.m_used; ++bit) put((other.m_bytes[bit / 8] >> (7 - bit % 8)) & 1, 1);
        return *this;
    }
    std::vector<std::uint8_t> bytes(std::size_t padTo = 64) const
    {
        std::vector<std::uint8_t> padded = m_bytes;
        if (padded.size() < padTo) padded.resize(padTo, 0);
        return padded;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_used = 0;
};

// A channel pair with a common long window: max_sfb bands, M/S mode, then
// the first channel's global gain and its sections (codebook, length). With
// the predictor bit set, long-term prediction data follows for the first
// channel (lag, coefficient, a flag per band up to 40) and none for the second.
Bits commonLongPair(std::uint32_t maxSfb, std::uint32_t msMask, const std::vector<std::pair<int, int>>& sections,
    std::uint32_t reserved = 0, std::uint32_t predictor = 0)
{
    Bits bits;
    bits.put(1, 3).put(0, 4).put(1, 1);                  // CPE, tag, common_window
    bits.put(reserved, 1).put(0, 2).put(0, 1).put(maxSfb, 6); // ics_info: long window
    bits.put(predictor, 1);
    if (predictor == 1) {
        bits.put(1, 1).put(1500, 11).put(3, 3).put(0, static_cast<int>(std::min(maxSfb, 40u))); // ltp_data
        bits.put(0, 1);                                                                    // no second one
    }
    bits.put(msMask, 2);
    if (msMask == 1) bits.put(0, static_cast<int>(maxSfb));
    bits.put(100, 8); // global_gain
    for (const auto& [codebook, length] : sections) {
        bits.put(static_cast<std::uint32_t>(codebook), 4);
        int left = length;
        for (; left >= 31; left -= 31) bits.put(31, 5);
        bits.put(static_cast<std::uint32_t>(left), 5);
    }
    return bits;
}

// A single channel with eight short windows in `groups` groups (at most 8),
// each group one section of maxSfb bands in `codebook`.
Bits singleShort(std::uint32_t maxSfb, std::uint32_t groups, std::uint32_t codebook = 1)
{
    Bits bits;
    bits.put(0, 3).put(0, 4).put(100, 8);                          // SCE, tag, global_gain
    bits.put(0, 1).put(2, 2).put(0, 1).put(maxSfb, 4);            // ics_info: eight short windows
    bits.put(static_cast<std::uint32_t>(0x7F >> (groups - 1)), 7); // scale_factor_grouping
    for (std::uint32_t g = 0; g < groups; ++g) {
        bits.put(codebook, 4);
        int left = static_cast<int>(maxSfb);
        for (; left >= 7; left -= 7) bits.put(7, 3);
        bits.put(static_cast<std::uint32_t>(left), 3);
    }
    return bits;
}

struct HeadCase {
    const char* name;
    Bits head;
    bool mayStart;
    const AacDecoder::Config& config = kLc48k;
};

TEST(AacFrameHead, JudgesTheFirstElementAsTheDecoderReadsIt)
{
    const HeadCase cases[] = {
        {"all bands in one section", commonLongPair(49, 0, {{1, 49}}), true},
        {"one band more than a long window has", commonLongPair(50, 0, {{1, 50}}), false},
        {"reserved bit set", commonLongPair(49, 0, {{1, 49}}, 1), false},
        {"M/S mask mode 3", commonLongPair(20, 3, {{1, 20}}), false},
        {"M/S bits per band", commonLongPair(20, 1, {{1, 12}, {2, 8}}), true},
        {"M/S on every band", commonLongPair(20, 2, {{1, 20}}), true},
        {"reserved codebook 12", commonLongPair(20, 0, {{12, 20}}), false},
        {"sections short of max_sfb then past it", commonLongPair(20, 0, {{1, 15}, {2, 6}}), false},
        {"sections exactly max_sfb", commonLongPair(20, 0, {{1, 15}, {2, 5}}), true},
        {"long-term prediction data, then sections", commonLongPair(49, 1, {{1, 30}, {2, 19}}, 0, 1), true},
        {"long-term prediction data, then codebook 12", commonLongPair(49, 0, {{12, 49}}, 0, 1), false},
        {"long-term prediction data, sections past max_sfb", commonLongPair(20, 0, {{1, 21}}, 0, 1), false},
        {"short windows, eight groups", singleShort(14, 8), true, kLcMono48k},
        {"short windows, one group", singleShort(14, 1), true, kLcMono48k},
        {"one band more than a short window has", singleShort(15, 2), false, kLcMono48k},
        {"fill element: not judged", Bits().put(6, 3).put(0xFFFF, 16), true},
    };
    for (const HeadCase& c : cases) {
        const std::vector<std::uint8_t> bytes = c.head.bytes();
        EXPECT_EQ(AacFrameHead(c.config).mayStartFrame(bytes), c.mayStart) << c.name;
        if (!c.mayStart) {
            EXPECT_TRUE(freshDecoderRefuses(c.config, bytes)) << c.name;
        }
    }
}

// A frame opens with the first channel element its configuration fixes,
// or a fill or data element in front of it, whatever its loudness (the
// first byte's last bit is the top bit of global_gain); no frame is a run of
// one byte value.
TEST(AacFrameHead, FirstElementIsTheConfigurationsFirst)
{
    struct LeadCase {
        const char* name;
        const AacDecoder::Config& config;
        std::vector<std::uint8_t> head;
        bool mayStart;
    };
    const std::vector<std::uint8_t> quietMono = singleShort(14, 8).bytes();
    std::vector<std::uint8_t> loudMono = quietMono;
    loudMono[0] |= 1;
    std::vector<std::uint8_t> taggedMono = quietMono;
    taggedMono[0] |= 1 << 1;
    const LeadCase cases[] = {
        {"mono, global_gain below 128", kLcMono48k, quietMono, true},
        {"mono, global_gain from 128", kLcMono48k, loudMono, true},
        {"mono, instance tag 1", kLcMono48k, taggedMono, false},
        {"5.1 opens with its single channel", kLc51, loudMono, true},
        {"stereo never opens with a single channel", kLc48k, quietMono, false},
        {"mono never opens with a channel pair", kLcMono48k, commonLongPair(49, 0, {{1, 49}}).bytes(), false},
        {"coupling element", kLcMono48k, Bits().put(2, 3).put(0xFFFF, 16).bytes(), false},
        {"fill element in front", kLcMono48k, Bits().put(6, 3).put(0xFFFF, 16).bytes(), true},
        {"zeros", kLcMono48k, std::vector<std::uint8_t>(64, 0x00), false},
        {"erased flash", kLc48k, std::vector<std::uint8_t>(64, 0xFF), false},
        {"zeros at the end of the input", kLcMono48k, std::vector<std::uint8_t>(3, 0x00), true},
        {"the last four zeros of a run", kLcMono48k, {0, 0, 0, 0, 0x41, 0x9A, 0x24, 0x6C}, false},
    };
    for (const LeadCase& c : cases) {
        const AacFrameHead head(c.config);
        EXPECT_EQ(head.mayStartFrame({c.head.data(), std::min<std::size_t>(c.head.size(), AacFrameHead::usefulBytes)}),
            c.mayStart)
            << c.name;
    }
    EXPECT_TRUE(AacFrameHead(kLcMono48k).lead(0x5A).admits(0x01));
    EXPECT_FALSE(AacFrameHead(kLcMono48k).lead(0x5A).admits(0x21));
    EXPECT_TRUE(AacFrameHead(kLc48k).lead(0x5A).admits(0x21));
    // Without a configuration that fixes the first element: the reference's first byte.
    EXPECT_TRUE(AacFrameHead().lead(0x5A).admits(0x5A));
    EXPECT_FALSE(AacFrameHead().lead(0x5A).admits(0x5B));
}

// A fill element of `count` bytes (each `value`), as ffmpeg's encoder opens
// a frame with its name.
Bits fillElement(std::uint32_t count, std::uint8_t value = 0x4C)
{
    Bits bits;
    bits.put(6, 3);
    if (count < 15) {
        bits.put(count, 4);
    } else {
        bits.put(15, 4).put(count - 14, 8);
    }
    for (std::uint32_t i = 0; i < count; ++i) bits.put(value, 8);
    return bits;
}

// A frame that opens with fill or data elements is told by their lengths,
// the channel element they lead to (the configuration's first) and that
// element's head; a picture's first bytes are none.
TEST(AacFrameHead, FillOrDataLedFramesAreJudgedByTheirLengthsAndTheElementAfter)
{
    const Bits pair = commonLongPair(49, 0, {{1, 49}});
    const Bits mono = singleShort(14, 8);
    // A data element of three bytes, not byte aligned; and one of two, aligned
    // (its 16 header bits end on a byte when it opens the frame).
    Bits dataElement;
    dataElement.put(4, 3).put(0, 4).put(0, 1).put(3, 8).put(0x55, 8).put(0xAA, 8).put(0x55, 8);
    Bits alignedData;
    alignedData.put(4, 3).put(0, 4).put(1, 1).put(2, 8).put(0x4C, 8).put(0x4C, 8);
    struct FillCase {
        const char* name;
        const AacDecoder::Config& config;
        std::vector<std::uint8_t> head;
        bool opens;
    };
    const FillCase cases[] = {
        {"ffmpeg's name, 15 bytes, then the pair", kLc48k, Bits(fillElement(15)).append(pair).bytes(), true},
        {"two bytes of fill, then the pair", kLc48k, Bits(fillElement(2)).append(pair).bytes(), true},
        {"no fill byte, then the pair", kLc48k, Bits(fillElement(0)).append(pair).bytes(), true},
        {"fill, data, then the pair", kLc48k, Bits(fillElement(3)).append(dataElement).append(pair).bytes(), true},
        {"aligned data, then the pair", kLc48k, Bits(alignedData).append(pair).bytes(), true},
        {"fill, then a mono frame", kLcMono48k, Bits(fillElement(15)).append(mono).bytes(), true},
        {"fill, then a single channel where a pair leads", kLc48k, Bits(fillElement(15)).append(mono).bytes(), false},
        {"fill, then a pair whose sections break", kLc48k,
            Bits(fillElement(15)).append(commonLongPair(20, 0, {{12, 20}})).bytes(), false},
        {"fill, then a pair with a band past the window", kLc48k,
            Bits(fillElement(15)).append(commonLongPair(50, 0, {{1, 50}})).bytes(), false},
        {"fill longer than the head", kLc48k, Bits(fillElement(80)).append(pair).bytes(), false},
        {"the pair alone", kLc48k, pair.bytes(), false},
        {"fill alone, zeros after", kLc48k, fillElement(15).bytes(), false},
        {"H.264 length prefix and NAL header", kLc51, {0x00, 0x00, 0x68, 0x47, 0x01, 0x9F, 0x21, 0x10}, false},
        {"MPEG-4 VOP start code", kLc48k, {0x00, 0x00, 0x01, 0xB6, 0x21, 0x10, 0x05, 0x20}, false},
        {"no configuration", AacDecoder::Config {}, Bits(fillElement(15)).append(pair).bytes(), false},
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(AacFrameHead(c.config).opensWithFillOrData(
                      {c.head.data(), std::min<std::size_t>(c.head.size(), AacFrameHead::usefulBytes)}),
            c.opens)
            << c.name;
    }
}

// The free search keeps to frames that open with a fill element: a data
// element's payload ends byte aligned, where a frame of chance would reach
// a frame of the recording.
TEST(AacFillLedSearch, FindsTheFirstFillLedHeadWithinItsBounds)
{
    const AacFrameHead rules(kLc48k);
    const std::vector<std::uint8_t> fillLed = Bits(fillElement(15)).append(commonLongPair(49, 0, {{1, 49}})).bytes();
    Bits dataLed;
    dataLed.put(4, 3).put(0, 4).put(0, 1).put(2, 8).put(0x4C, 8).put(0x4C, 8).append(commonLongPair(49, 0, {{1, 49}}));
    std::vector<std::uint8_t> bytes(400, 0x5A);
    const std::vector<std::uint8_t> data = dataLed.bytes();
    std::copy(data.begin(), data.end(), bytes.begin() + 40);
    std::copy(fillLed.begin(), fillLed.end(), bytes.begin() + 200);
    ASSERT_TRUE(rules.opensWithFillOrData({bytes.data() + 40, AacFrameHead::usefulBytes}));
    EXPECT_EQ(firstFillLed(rules, bytes.data(), 0, bytes.size(), bytes.size()), 200u);
    EXPECT_EQ(firstFillLed(rules, bytes.data(), 0, 200, bytes.size()), 200u) << "past count";
    EXPECT_EQ(firstFillLed(rules, bytes.data(), 200, 201, bytes.size()), 200u);
    EXPECT_EQ(firstFillLed(rules, bytes.data(), 201, bytes.size(), bytes.size()), bytes.size());
    // A head cut by the bytes available is judged as far as it goes: the fill
    // element needs its 15 bytes and the pair's first bits.
    EXPECT_EQ(firstFillLed(rules, bytes.data(), 0, 201, 217), 201u);
}

// Main's predictor data is not followed: what comes after it is not judged.
TEST(AacFrameHead, MainPredictorDataIsNotJudged)
{
    const std::vector<std::uint8_t> bytes = commonLongPair(49, 0, {{12, 49}}, 0, 1).bytes();
    EXPECT_TRUE(AacFrameHead(kMain48k).mayStartFrame(bytes));
    EXPECT_FALSE(AacFrameHead(kMain48k).mayStartFrame(commonLongPair(49, 0, {{12, 49}}).bytes()));
}

TEST(AacFrameHead, AHeadTooShortToSettleMayStart)
{
    const std::vector<std::uint8_t> broken = commonLongPair(20, 0, {{1, 15}, {2, 6}}).bytes(0);
    const AacFrameHead head(kLc48k);
    ASSERT_FALSE(head.mayStartFrame(broken));
    for (std::size_t length = 0; length < broken.size() - 1; ++length)
        EXPECT_TRUE(head.mayStartFrame({broken.data(), length})) << length << " bytes";
}

TEST(AacFrameHead, OtherConfigurationsAreNotJudged)
{
    const std::vector<std::uint8_t> broken = commonLongPair(49, 3, {{1, 49}}).bytes();
    const AacDecoder::Config others[] = {
        {{0x2B, 0x11, 0x88, 0x00}, 48000, 2}, // SBR signalled: the bands follow half the rate
        {{0x11, 0x94}, 48000, 2},             // 960 samples per frame
        {{0x13, 0x10}, 24000, 2},             // 24 kHz LC: upsampled as if SBR were there
        {{0x11}, 48000, 2},                   // cut short
        {{}, 48000, 2},
    };
    for (const AacDecoder::Config& config : others)
        EXPECT_TRUE(AacFrameHead(config).mayStartFrame(broken)) << config.specificInfo.size();
    EXPECT_TRUE(AacFrameHead().mayStartFrame(broken));
    EXPECT_FALSE(AacFrameHead(kLc48k).mayStartFrame(broken));
}

// Every vector kind this CPU has.
std::vector<cpu_vectors::Vectors> vectorKinds()
{
    std::vector<cpu_vectors::Vectors> kinds;
    for (const cpu_vectors::Vectors v :
        {cpu_vectors::Vectors::Plain, cpu_vectors::Vectors::Wide, cpu_vectors::Vectors::Widest})
        if (v <= cpu_vectors::vectorsAvailable()) kinds.push_back(v);
    return kinds;
}

// The positions of `bytes` whose byte the lead admits and whose head (at most
// usefulBytes, fewer at the end of the bytes) the rules let start a frame.
std::vector<std::size_t> admittedPositions(
    const AacFrameHead& rules, AacFrameHead::Lead lead, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::size_t> admitted;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const std::span<const std::uint8_t> head(
            bytes.data() + at, std::min<std::size_t>(bytes.size() - at, AacFrameHead::usefulBytes));
        if (lead.admits(head[0]) && rules.mayStartFrame(head)) admitted.push_back(at);
    }
    return admitted;
}

// Every position search(from) finds, from the first byte on.
template <class Search>
std::vector<std::size_t> foundPositions(std::size_t size, Search search)
{
    std::vector<std::size_t> found;
    for (std::size_t at = search(0); at < size; at = search(at + 1)) found.push_back(at);
    return found;
}

// Random bytes, one in `leadsIn` of them a lead byte of the stereo rules
// (either value): up to 64 a block where it is 1.
std::vector<std::uint8_t> noiseWithLeads(std::size_t size, unsigned leadsIn, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        const auto value = static_cast<std::uint32_t>(random());
        b = static_cast<std::uint8_t>(value % leadsIn == 0 ? 0x20 | ((value >> 16) & 1) : value >> 8);
    }
    return bytes;
}

// The search finds exactly the positions whose byte the lead admits and
// whose head (at most usefulBytes, fewer at the end of the bytes) the rules
// let start a frame: over random bytes, over random bytes crowded with lead
// bytes, over packets of them repeated and over recordings, for each kind of
// configuration, of lead and of vectors, up to the last byte; so does the
// search that keeps its verdicts, whose heads met again are not judged again
// (and whose slots are taken over by the noise).
TEST(AacHeadSearch, FindsExactlyWhatTheLeadAndTheRulesAdmit)
{
    std::mt19937 random(38);
    std::vector<std::uint8_t> noise(1 << 18);
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
    // Blocks of many leads, and a run of lead bytes alone.
    std::vector<std::uint8_t> crowded = noiseWithLeads(1 << 16, 3, 55);
    std::fill_n(crowded.begin() + 20000, 3000, 0x21);
    // Zeros and erased flash, and a few heads that open frames.
    std::fill_n(noise.begin() + 1000, 100, 0x00);
    std::fill_n(noise.begin() + 3000, 100, 0xFF);
    const std::vector<std::uint8_t> frame = commonLongPair(49, 1, {{1, 30}, {2, 19}}, 0, 1).bytes(0);
    std::ranges::copy(frame, noise.begin() + 5000);
    // Packets of 188 and 4096 bytes of the noise, each repeated, and the
    // packet with the frame's head.
    std::vector<std::uint8_t> repeated;
    for (const std::size_t packet : {std::size_t {188}, std::size_t {4096}, std::size_t {188}})
        for (int k = 0; k < 64; ++k) repeated.insert(repeated.end(), noise.begin() + 4960, noise.begin() + 4960 + packet);
    const std::vector<std::uint8_t> recording = readFile<std::vector<std::uint8_t>>(fixture("h264_bframes_aac.rec.mov"));
    const AacDecoder::Config sbr {{0x2B, 0x11, 0x88, 0x00}, 48000, 2};
    struct SearchCase {
        const char* name;
        AacFrameHead rules;
        AacFrameHead::Lead lead;
    };
    const SearchCase cases[] = {
        {"stereo", AacFrameHead(kLc48k), AacFrameHead(kLc48k).lead(0)},
        {"mono", AacFrameHead(kLcMono48k), AacFrameHead(kLcMono48k).lead(0)},
        {"5.1", AacFrameHead(kLc51), AacFrameHead(kLc51).lead(0)},
        {"Main", AacFrameHead(kMain48k), AacFrameHead(kMain48k).lead(0)},
        {"SBR, not judged past the lead", AacFrameHead(sbr), AacFrameHead(sbr).lead(0)},
        {"the reference chunk's first byte", AacFrameHead(kLc48k), {0x21, 0xFF}},
        {"a lead of two free bits", AacFrameHead(kLc48k), {0x20, 0xFC}},
        {"no configuration", AacFrameHead(), AacFrameHead().lead(0x21)},
    };
    for (const SearchCase& c : cases) {
        for (const std::vector<std::uint8_t>* bytes :
            std::initializer_list<const std::vector<std::uint8_t>*> {&noise, &crowded, &repeated, &recording}) {
            const std::size_t size = bytes->size();
            const std::vector<std::size_t> wanted = admittedPositions(c.rules, c.lead, *bytes);
            const char* input = bytes == &noise ? ", noise"
                : bytes == &crowded             ? ", crowded with leads"
                : bytes == &repeated            ? ", repeated"
                                                : ", recording";
            for (const cpu_vectors::Vectors vectors : vectorKinds()) {
                AacHeadSearch search(c.rules, c.lead, vectors);
                const std::string name = c.name + std::string(input) + ", vectors " + std::to_string(static_cast<int>(vectors));
                EXPECT_EQ(
                    foundPositions(size, [&](std::size_t from) { return search.first(bytes->data(), from, size, size); }),
                    wanted)
                    << name;
                // Twice over: the second time every verdict may be a kept one.
                for (int round = 0; round < 2; ++round)
                    EXPECT_EQ(foundPositions(size,
                                  [&](std::size_t from) {
                                      return search.firstKeepingVerdicts(bytes->data(), from, size, size);
                                  }),
                        wanted)
                        << name << ", verdicts kept, round " << round;
            }
            // The stereo rules leave a few heads of noise in a hundred.
            if (bytes == &noise && c.name == std::string("stereo")) {
                EXPECT_GT(wanted.size(), 2u);
                EXPECT_LT(wanted.size(), size / 128 / 10);
                EXPECT_TRUE(std::ranges::find(wanted, 5000u) != wanted.end());
            }
        }
    }
}

// The first position a search finds within bounds that cut the bytes short
// anywhere, as the scan's calls do: the range's end (count) and the bytes'
// (available) before, at and past the end of the lead positions gathered at
// a time and of the blocks whose heads are all whole, from starts off the
// blocks; the heads near `available` are cut short, and the bytes end
// there (a read past them fails under the sanitizers). It is the first the
// lead and the rules admit, for each kind of vectors, over bytes crowded
// with leads, where nearly every block has heads the table leaves open.
TEST(AacHeadSearch, FindsTheFirstWithinEveryBound)
{
    const std::vector<std::uint8_t> bytes = noiseWithLeads(4096, 4, 56);
    const AacFrameHead rules(kLc48k);
    const AacFrameHead::Lead lead = rules.lead(0);
    // The first position in [from, count) admitted, its head cut at available.
    const auto wantedFirst = [&](std::size_t from, std::size_t count, std::size_t available) {
        for (std::size_t at = from; at < count; ++at) {
            const std::span<const std::uint8_t> head(
                bytes.data() + at, std::min<std::size_t>(available - at, AacFrameHead::usefulBytes));
            if (lead.admits(head[0]) && rules.mayStartFrame(head)) return at;
        }
        return count;
    };
    struct Bound {
        std::size_t count;
        std::size_t available;
    };
    const Bound bounds[] = {
        {4096, 4096}, {1024, 1024 + 63}, {1024, 1024 + 62}, {1088, 1088 + 63}, {1087, 4096}, {1025, 1025},
        {2048 + 64, 2048 + 64 + 63}, {2048 + 64, 2048 + 64 + 64}, {3000, 3010}, {130, 190}, {64, 127}, {63, 200},
        {200, 200},
    };
    for (const cpu_vectors::Vectors vectors : vectorKinds()) {
        const AacHeadSearch search(rules, lead, vectors);
        for (const Bound& b : bounds) {
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(b.available));
            // From each start within a block and from the middle on, and
            // from just past each position found.
            std::vector<std::size_t> starts(64);
            std::iota(starts.begin(), starts.end(), 0);
            starts.push_back(b.count / 2);
            AacHeadVerdicts verdicts;
            for (const std::size_t start : starts) {
                for (std::size_t from = start; from < b.count;) {
                    const std::size_t wanted = wantedFirst(from, b.count, b.available);
                    const std::string name = "vectors " + std::to_string(static_cast<int>(vectors)) + ", count "
                        + std::to_string(b.count) + ", available " + std::to_string(b.available) + ", from "
                        + std::to_string(from);
                    ASSERT_EQ(search.first(cut.data(), from, b.count, b.available), wanted) << name;
                    ASSERT_EQ(search.firstKeepingVerdicts(cut.data(), from, b.count, b.available, verdicts), wanted)
                        << name << ", verdicts kept";
                    from = wanted + 1;
                }
            }
        }
    }
}

// The heads of a recording's first frames, each with one of its first
// `flippedBytes` bytes' bits flipped, one after another, usefulBytes apart:
// heads that nearly open a frame.
std::vector<std::uint8_t> headsWithABitFlipped(const char* name, std::size_t frames, std::size_t flippedBytes = 32)
{
    const auto recording = readFile<std::vector<std::uint8_t>>(fixture(name));
    std::vector<std::uint8_t> heads;
    std::size_t taken = 0;
    for (const fftest::Packet& packet : fftest::probePackets(fixture(name), "a")) {
        const auto at = static_cast<std::size_t>(packet.pos);
        if (taken == frames) break;
        if (at + AacFrameHead::usefulBytes > recording.size()) continue;
        ++taken;
        const auto frame = recording.begin() + static_cast<std::ptrdiff_t>(at);
        for (std::size_t bit = 0; bit < flippedBytes * 8; ++bit) {
            const std::size_t head = heads.size();
            heads.insert(heads.end(), frame, frame + AacFrameHead::usefulBytes);
            heads[head + bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    }
    return taken == frames ? heads : std::vector<std::uint8_t> {};
}

const char* const kRecordings[] = {
    "h264_bframes_aac.rec.mov", "aacframes/data/h264_mono48.rec.mp4", "aacframes/data/h264_51.rec.mp4"};

// Heads that nearly open a frame are where a search that skips whole
// judgments could go wrong: the heads of a recording's frames, each with one
// bit flipped. The search finds exactly what the lead and the rules admit,
// at every position, for stereo, mono and 5.1.
TEST(AacHeadSearch, FindsExactlyWhatTheRulesAdmitAmidFramesWithABitFlipped)
{
    constexpr std::size_t kFrames = 16;
    for (const char* name : kRecordings) {
        const AacFrameHead rules(AacDecoder::configOf(RefFile(fixture(name), false).audio));
        const AacFrameHead::Lead lead = rules.lead(0);
        const std::vector<std::uint8_t> heads = headsWithABitFlipped(name, kFrames);
        ASSERT_FALSE(heads.empty()) << name;
        const std::size_t size = heads.size();
        const std::vector<std::size_t> wanted = admittedPositions(rules, lead, heads);
        // Both kinds are there: flipped heads the rules refuse and ones they admit.
        const std::size_t admittedHeads = static_cast<std::size_t>(std::ranges::count_if(
            wanted, [](std::size_t at) { return at % AacFrameHead::usefulBytes == 0; }));
        EXPECT_GT(admittedHeads, kFrames) << name;
        EXPECT_LT(admittedHeads, heads.size() / AacFrameHead::usefulBytes) << name;
        for (const cpu_vectors::Vectors vectors : vectorKinds()) {
            AacHeadSearch search(rules, lead, vectors);
            EXPECT_EQ(
                foundPositions(size, [&](std::size_t from) { return search.first(heads.data(), from, size, size); }),
                wanted)
                << name << ", vectors " << static_cast<int>(vectors);
            EXPECT_EQ(foundPositions(size,
                          [&](std::size_t from) { return search.firstKeepingVerdicts(heads.data(), from, size, size); }),
                wanted)
                << name << ", vectors " << static_cast<int>(vectors) << ", verdicts kept";
        }
    }
}

// Over a repeated packet the kept verdicts answer nearly every head, and the
// search takes no lanes there: a head they have no verdict for is still
// found before a later head they admit, in the same block or the next.
TEST(AacHeadSearch, FindsAHeadWithNoVerdictKeptBeforeAKeptOne)
{
    constexpr std::size_t kPacket = 188;
    std::mt19937 random(54);
    std::vector<std::uint8_t> packet(kPacket);
    for (std::uint8_t& b : packet) b = static_cast<std::uint8_t>(random());
    std::ranges::copy(commonLongPair(49, 1, {{1, 30}, {2, 19}}, 0, 1).bytes(), packet.begin());
    const auto keptHead = packet.begin();
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 64; ++k) bytes.insert(bytes.end(), packet.begin(), packet.end());
    // The packet with another head first and the kept one `apart` after it.
    std::vector<std::size_t> pairs;
    for (const std::size_t apart : {std::size_t {20}, std::size_t {100}}) {
        std::vector<std::uint8_t> last = packet;
        std::copy(keptHead, keptHead + AacFrameHead::usefulBytes, last.begin() + static_cast<std::ptrdiff_t>(apart));
        std::ranges::copy(commonLongPair(49, 0, {{1, 49}}).bytes(0), last.begin());
        pairs.insert(pairs.end(), {bytes.size(), bytes.size() + apart});
        bytes.insert(bytes.end(), last.begin(), last.end());
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    const AacFrameHead rules(kLc48k);
    const AacFrameHead::Lead lead = rules.lead(0);
    const std::size_t size = bytes.size();
    const std::vector<std::size_t> wanted = admittedPositions(rules, lead, bytes);
    for (const std::size_t at : pairs) ASSERT_TRUE(std::ranges::find(wanted, at) != wanted.end()) << at;
    for (const cpu_vectors::Vectors vectors : vectorKinds()) {
        const AacHeadSearch search(rules, lead, vectors);
        AacHeadVerdicts verdicts;
        EXPECT_EQ(foundPositions(size,
                      [&](std::size_t from) { return search.firstKeepingVerdicts(bytes.data(), from, size, size, verdicts); }),
            wanted)
            << "vectors " << static_cast<int>(vectors);
        EXPECT_TRUE(verdicts.answering()) << "vectors " << static_cast<int>(vectors);
    }
}

// Over a repeated packet a head refused settles the heads a period on, as
// far as the bytes repeat: a head whose first bytes repeat the packet's but
// whose later ones do not is still judged. The packet holds a frame's head
// with one late bit flipped, refused; once, after many periods, the bit is
// not flipped and the head is admitted there. Searched twice over, the
// second time with the kept verdicts answering from the start.
TEST(AacHeadSearch, JudgesAHeadWhoseLateBytesBreakTheRepeat)
{
    constexpr std::size_t kPacket = 188;
    constexpr std::size_t kHeadAt = 60;
    const AacFrameHead rules(kLc48k);
    const AacFrameHead::Lead lead = rules.lead(0);
    std::mt19937 random(58);
    std::vector<std::uint8_t> admitted(kPacket);
    for (std::uint8_t& b : admitted) b = static_cast<std::uint8_t>(random());
    std::ranges::copy(commonLongPair(49, 1, {{1, 30}, {2, 19}}, 0, 1).bytes(),
        admitted.begin() + static_cast<std::ptrdiff_t>(kHeadAt));
    ASSERT_TRUE(rules.mayStartFrame({admitted.data() + kHeadAt, AacFrameHead::usefulBytes}));
    // The latest bit whose flip makes the rules refuse the head.
    std::vector<std::uint8_t> packet;
    for (std::size_t bit = AacFrameHead::usefulBytes * 8; bit-- > 8 * 8 && packet.empty();) {
        std::vector<std::uint8_t> flipped = admitted;
        flipped[kHeadAt + bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if (!rules.mayStartFrame({flipped.data() + kHeadAt, AacFrameHead::usefulBytes})) packet = flipped;
    }
    ASSERT_FALSE(packet.empty());
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 64; ++k) bytes.insert(bytes.end(), packet.begin(), packet.end());
    const std::size_t admittedAt = bytes.size() + kHeadAt;
    bytes.insert(bytes.end(), admitted.begin(), admitted.end());
    for (int k = 0; k < 8; ++k) bytes.insert(bytes.end(), packet.begin(), packet.end());
    const std::size_t size = bytes.size();
    const std::vector<std::size_t> wanted = admittedPositions(rules, lead, bytes);
    ASSERT_TRUE(std::ranges::find(wanted, admittedAt) != wanted.end());
    for (const cpu_vectors::Vectors vectors : vectorKinds()) {
        const AacHeadSearch search(rules, lead, vectors);
        AacHeadVerdicts verdicts;
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(foundPositions(size,
                          [&](std::size_t from) {
                              return search.firstKeepingVerdicts(bytes.data(), from, size, size, verdicts);
                          }),
                wanted)
                << "vectors " << static_cast<int>(vectors) << ", round " << round;
        EXPECT_TRUE(verdicts.answering()) << "vectors " << static_cast<int>(vectors);
    }
}

// The quick refusal refuses no whole head the rules admit, at any position
// of random bytes or of a recording's frame heads with a bit flipped, for
// each kind of configuration, with each kind of vectors (in batches that
// leave lanes over): a bound set one too tight fails here. Where the rules
// follow the first channel element it refuses most lead heads of noise the
// rules refuse, elsewhere none.
TEST(AacQuickRefusal, RefusesOnlyWhatTheRulesRefuse)
{
    std::mt19937 random(53);
    std::vector<std::uint8_t> noise(1 << 20);
    for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
    const AacDecoder::Config sbr {{0x2B, 0x11, 0x88, 0x00}, 48000, 2};
    struct RefusalCase {
        const char* name;
        AacDecoder::Config config;
        const char* recording; // whose heads are judged besides the noise
        bool judges;
    };
    const RefusalCase cases[] = {
        {"stereo", kLc48k, kRecordings[0], true},
        {"mono", kLcMono48k, kRecordings[1], true},
        {"5.1", kLc51, kRecordings[2], true},
        {"Main", kMain48k, kRecordings[0], true},
        {"SBR", sbr, kRecordings[0], false},
    };
    constexpr std::size_t kBatch = 11;
    for (const RefusalCase& c : cases) {
        const AacFrameHead rules(c.config);
        const AacFrameHead::Lead lead = rules.lead(0);
        const std::vector<std::uint8_t> flipped = headsWithABitFlipped(c.recording, 16);
        ASSERT_FALSE(flipped.empty()) << c.name;
        for (const std::vector<std::uint8_t>* bytes :
            std::initializer_list<const std::vector<std::uint8_t>*> {&noise, &flipped}) {
            const std::size_t heads = bytes->size() - AacQuickRefusal::headBytes + 1;
            std::vector<std::size_t> at(heads);
            std::iota(at.begin(), at.end(), 0);
            std::vector<bool> admitted(heads);
            for (std::size_t k = 0; k < heads; ++k)
                admitted[k] = rules.mayStartFrame({bytes->data() + k, AacQuickRefusal::headBytes});
            for (const cpu_vectors::Vectors vectors : vectorKinds()) {
                const AacQuickRefusal quick(rules, vectors);
                const std::string input = std::string(c.name) + (bytes == &noise ? ", noise" : ", frames with a bit flipped")
                    + ", vectors " + std::to_string(static_cast<int>(vectors));
                std::size_t leadRefusedByRules = 0;
                std::size_t leadRefusedQuickly = 0;
                for (std::size_t k = 0; k < heads; k += kBatch) {
                    const std::size_t count = std::min(kBatch, heads - k);
                    bool refused[kBatch];
                    quick.refuse(bytes->data(), at.data() + k, count, refused);
                    for (std::size_t j = 0; j < count; ++j) {
                        ASSERT_FALSE(refused[j] && admitted[k + j]) << input << ", at " << k + j;
                        if (!lead.admits((*bytes)[k + j]) || admitted[k + j]) continue;
                        ++leadRefusedByRules;
                        leadRefusedQuickly += refused[j] ? 1 : 0;
                    }
                }
                if (!c.judges) {
                    EXPECT_EQ(leadRefusedQuickly, 0u) << input;
                } else if (bytes == &noise) {
                    EXPECT_GT(leadRefusedQuickly, leadRefusedByRules * 3 / 4) << input;
                }
            }
        }
    }
}

// A section of `length` bands in `codebook`, its length in fields of `bits`.
void putSection(Bits& bits, std::uint32_t codebook, std::uint32_t length, int lengthBits)
{
    const std::uint32_t escape = (1u << lengthBits) - 1;
    bits.put(codebook, 4);
    for (; length >= escape; length -= escape) bits.put(escape, lengthBits);
    bits.put(length, lengthBits);
}

// A single channel with one long window of maxSfb bands, all in codebook 1,
// their scale factors the codes given (the last one repeated), then no pulse
// or TNS data unless `tail` writes them, and the gain control flag.
Bits singleLong(std::uint32_t globalGain, std::uint32_t maxSfb, const std::vector<aac_scale_factor::Code>& scaleFactors,
    std::uint32_t gainControl, const std::function<void(Bits&)>& tail = {})
{
    Bits bits;
    bits.put(0, 3).put(0, 4).put(globalGain, 8);                      // SCE, tag, global_gain
    bits.put(0, 1).put(0, 2).put(0, 1).put(maxSfb, 6).put(0, 1);     // ics_info: long, no predictor
    if (maxSfb > 0) putSection(bits, 1, maxSfb, 5);
    for (std::uint32_t band = 0; band < maxSfb; ++band) {
        const aac_scale_factor::Code code = scaleFactors[std::min<std::size_t>(band, scaleFactors.size() - 1)];
        bits.put(code.bits, code.length);
    }
    if (tail) {
        tail(bits);
    } else {
        bits.put(0, 1).put(0, 1); // pulse_data_present, tns_data_present
    }
    bits.put(gainControl, 1);
    return bits;
}

const aac_scale_factor::Code kSameStep = aac_scale_factor::codes[aac_scale_factor::stepOffset];

// Each code of the scale factor codebook, written after a global gain that
// puts the band's scale factor just inside 0..255, then just outside: the
// decoder must read it as the same step, of the same length (the gain
// control flag after it is refused as such), as the rules do. A wrong code
// in the table fails here.
TEST(AacScaleFactorCode, EveryCodeReadsAsTheDecoderReadsIt)
{
    const AacFrameHead head(kLcMono48k);
    for (std::uint32_t index = 0; index < aac_scale_factor::codeCount; ++index) {
        const aac_scale_factor::Code code = aac_scale_factor::codes[index];
        const int step = static_cast<int>(index) - aac_scale_factor::stepOffset;
        const auto inside = static_cast<std::uint32_t>(step < 0 ? -step : 255 - step);
        const std::vector<std::uint8_t> gainControl = singleLong(inside, 1, {code}, 1).bytes();
        EXPECT_EQ(freshDecoderError(kLcMono48k, gainControl), kGainControlError) << "code " << index;
        EXPECT_FALSE(head.mayStartFrame(gainControl)) << "code " << index;
        EXPECT_TRUE(head.mayStartFrame(singleLong(inside, 1, {code}, 0).bytes())) << "code " << index;
        if (step == 0) continue;
        const auto outside = static_cast<std::uint32_t>(step < 0 ? -step - 1 : 256 - step);
        const std::vector<std::uint8_t> outOfRange = singleLong(outside, 1, {code}, 0).bytes();
        EXPECT_EQ(freshDecoderError(kLcMono48k, outOfRange), kScaleFactorRangeError) << "code " << index;
        EXPECT_FALSE(head.mayStartFrame(outOfRange)) << "code " << index;
    }
}

// What follows the scale factors: pulse data bounded by the window's bands,
// TNS data of any order, the gain control flag. Each refused head is
// refused by the decoder with the same reason.
TEST(AacFrameHead, JudgesPulseTnsAndGainControlAsTheDecoderReadsThem)
{
    const auto pulse = [](std::uint32_t startBand) {
        return [startBand](Bits& bits) {
            bits.put(1, 1).put(3, 2).put(startBand, 6).put(0x1FFFF, 4 * 9); // four pulses
            bits.put(0, 1);
        };
    };
    const auto longestTns = [](Bits& bits) {
        bits.put(0, 1).put(1, 1);                   // no pulse; tns_data_present
        bits.put(3, 2).put(1, 1);                   // three filters, 4-bit coefficients
        for (int filt = 0; filt < 3; ++filt) {
            bits.put(40, 6).put(31, 5).put(1, 1).put(0, 1); // length, order, direction, coef_compress
            for (int coef = 0; coef < 31; ++coef) bits.put(static_cast<std::uint64_t>(coef), 4);
        }
    };
    const auto shortTns = [](Bits& bits) {
        bits.put(0, 1).put(1, 1);
        for (int w = 0; w < 8; ++w) bits.put(1, 1).put(1, 1).put(9, 4).put(7, 3).put(0, 1).put(1, 1).put(0x7FF, 7 * 3);
    };
    struct TailCase {
        const char* name;
        Bits head;
        std::uint8_t error; // the decoder's, for a refused head; 0: the rules let it start
    };
    const TailCase cases[] = {
        {"pulse data from the last band, past the last line", singleLong(100, 49, {kSameStep}, 0, pulse(49)),
            kLineOutOfRangeError},
        {"pulse data from past the last band", singleLong(100, 49, {kSameStep}, 0, pulse(50)), kBandsExceededError},
        {"pulse data within the lines, then gain control", singleLong(100, 20, {kSameStep}, 1, pulse(10)),
            kGainControlError},
        {"TNS filters of the highest order, then gain control", singleLong(100, 4, {kSameStep}, 1, longestTns), kGainControlError},
        {"TNS filters of the highest order", singleLong(100, 4, {kSameStep}, 0, longestTns), 0},
        {"scale factors rising to 255", singleLong(250, 5, {aac_scale_factor::codes[61]}, 0), 0},
        {"scale factors rising past 255", singleLong(250, 6, {aac_scale_factor::codes[61]}, 0), kScaleFactorRangeError},
        {"scale factors falling past 0", singleLong(3, 3, {aac_scale_factor::codes[58]}, 0), kScaleFactorRangeError},
        {"no band, gain control", singleLong(100, 0, {kSameStep}, 1), kGainControlError},
    };
    const AacFrameHead head(kLcMono48k);
    for (const TailCase& c : cases) {
        const std::vector<std::uint8_t> bytes = c.head.bytes();
        EXPECT_EQ(head.mayStartFrame(bytes), c.error == 0) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(freshDecoderError(kLcMono48k, bytes), c.error) << c.name;
        }
    }
    // Short windows: TNS data per window, then gain control.
    Bits shortWindows = singleShort(14, 2);
    for (int band = 0; band < 2 * 14; ++band) shortWindows.put(kSameStep.bits, kSameStep.length);
    shortTns(shortWindows);
    Bits refused = shortWindows;
    refused.put(1, 1);
    EXPECT_EQ(freshDecoderError(kLcMono48k, refused.bytes()), kGainControlError);
    EXPECT_FALSE(head.mayStartFrame(refused.bytes()));
    EXPECT_TRUE(head.mayStartFrame(shortWindows.put(0, 1).bytes()));
    // Pulse data in short windows: refused once the spectral data is read
    // (here none: every band in the zero codebook).
    Bits pulseInShort = singleShort(14, 2, 0);
    pulseInShort.put(1, 1).put(0, 2).put(0, 6).put(0, 9).put(0, 1).put(0, 1);
    EXPECT_EQ(freshDecoderError(kLcMono48k, pulseInShort.bytes()), kPulseInShortWindowsError);
    EXPECT_FALSE(head.mayStartFrame(pulseInShort.bytes()));
}

// Whether FAAD2 refuses the first frame of a head as a decoder fresh from
// initialisation does: one decoder kept for the configuration answers, a
// fresh one only where the refusal may follow from the frames seen before.
class RefusalJudge {
public:
    explicit RefusalJudge(const AacDecoder::Config& config)
        : m_config(config)
        , m_ready(m_decoder.init(config))
    {
    }
    bool refuses(std::vector<std::uint8_t> bytes)
    {
        if (!m_ready) return true;
        m_decoder.reset();
        const auto frame = m_decoder.decodeFrame(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        if (frame.consumed != 0 && frame.error == 0) return false;
        return !dependsOnEarlierFrames(frame.error) || freshDecoderRefuses(m_config, std::move(bytes));
    }

private:
    AacDecoder::Config m_config;
    AacDecoder m_decoder;
    bool m_ready;
};

// A random window at 48 kHz: a long one, or eight short ones in groups.
struct RandomWindow {
    bool eightShort = false;
    std::uint32_t maxSfb = 0;
    std::uint32_t grouping = 0;
    std::uint32_t groups = 1;
};

RandomWindow drawWindow(std::mt19937_64& random)
{
    constexpr std::uint32_t longBands = 49;
    constexpr std::uint32_t shortBands = 14;
    RandomWindow window;
    window.eightShort = random() % 4 == 0;
    window.maxSfb = static_cast<std::uint32_t>(random() % ((window.eightShort ? shortBands : longBands) + 1));
    if (window.eightShort) {
        window.grouping = static_cast<std::uint32_t>(random() % 128);
        // Each cleared grouping bit starts a new group.
        window.groups += static_cast<std::uint32_t>(7 - std::popcount(window.grouping));
    }
    return window;
}

// ics_info of the window up to max_sfb and a short window's grouping; a
// long window's predictor bit is the caller's.
void putWindow(Bits& bits, const RandomWindow& window, std::mt19937_64& random)
{
    const std::uint32_t longSequence = std::array<std::uint32_t, 3> {0, 1, 3}[random() % 3];
    bits.put(0, 1).put(window.eightShort ? 2 : longSequence, 2).put(random() % 2, 1);
    if (window.eightShort) {
        bits.put(window.maxSfb, 4).put(window.grouping, 7);
    } else {
        bits.put(window.maxSfb, 6);
    }
}

// A random M/S mask mode, and a random flag per band for mode 1.
void putMsMask(Bits& bits, const RandomWindow& window, std::mt19937_64& random)
{
    const std::uint32_t msMask = static_cast<std::uint32_t>(random() % 3);
    bits.put(msMask, 2);
    for (std::uint32_t band = 0; msMask == 1 && band < window.groups * window.maxSfb; ++band) bits.put(random() % 2, 1);
}

// Each group's sections, of random lengths adding up to max_sfb, each in
// the codebook `pick` gives; the codebook of every band, group after group.
std::vector<std::uint32_t> putRandomSections(Bits& bits, const RandomWindow& window, std::mt19937_64& random,
    const std::function<std::uint32_t()>& pick)
{
    std::vector<std::uint32_t> bandCodebooks;
    for (std::uint32_t group = 0; group < window.groups; ++group) {
        for (std::uint32_t left = window.maxSfb; left > 0;) {
            const auto length = static_cast<std::uint32_t>(1 + random() % left);
            const std::uint32_t codebook = pick();
            putSection(bits, codebook, length, window.eightShort ? 3 : 5);
            bandCodebooks.insert(bandCodebooks.end(), length, codebook);
            left -= length;
        }
    }
    return bandCodebooks;
}

// A random head whose first channel keeps its syntax up to its scale
// factors (the configuration's first element, a window, sections that add
// up to max_sfb; with `ltp`, long-term prediction data), random bits from
// there: a channel pair's or a single channel's.
Bits headKeptToScaleFactors(bool pair, bool ltp, std::mt19937_64& random)
{
    const auto draw = [&](std::uint64_t below) { return static_cast<std::uint32_t>(random() % below); };
    Bits bits;
    const std::uint32_t global_gain = draw(256);
    if (pair) {
        bits.put(1, 3).put(0, 4).put(1, 1); // CPE, tag, common_window
    } else {
        bits.put(0, 3).put(0, 4).put(global_gain, 8);
    }
    const RandomWindow window = drawWindow(random);
    putWindow(bits, window, random);
    if (!window.eightShort) {
        const std::uint32_t predictor = ltp ? draw(2) : 0;
        bits.put(predictor, 1);
        for (int channel = 0; predictor == 1 && channel < (pair ? 2 : 1); ++channel) {
            const std::uint32_t present = draw(2);
            bits.put(present, 1);
            if (present == 1)
                bits.put(draw(1u << 14), 14).put(random(), static_cast<int>(std::min(window.maxSfb, 40u)));
        }
    }
    if (pair) {
        putMsMask(bits, window, random);
        bits.put(global_gain, 8);
    }
    putRandomSections(bits, window, random, [&] {
        const std::uint32_t codebook = draw(15);
        return codebook < 12 ? codebook : codebook + 1;
    });
    for (int word = 0; word < 8; ++word) bits.put(random(), 64);
    return bits;
}

// Random heads whose first channel keeps its syntax up to its scale factors
// (the configuration's first element, a window, sections that add up to
// max_sfb), random bits from there: whatever the rules refuse, from the
// bytes the scan judges or from more, the decoder refuses too, for each
// kind of configuration; and the rules refuse most of them.
TEST(AacFrameHead, RefusesOnlyWhatTheDecoderRefusesOverRandomHeads)
{
    struct RandomCase {
        const char* name;
        const AacDecoder::Config& config;
        bool pair;
        bool ltp;
    };
    const RandomCase cases[] = {
        {"stereo", kLc48k, true, false},
        {"mono", kLcMono48k, false, false},
        {"5.1", kLc51, false, false},
        {"Main", kMain48k, true, false},
        {"LTP", kLtp48k, true, true},
    };
    constexpr int heads = 200000;
    std::mt19937_64 random(41);
    for (const RandomCase& c : cases) {
        const AacFrameHead head(c.config);
        RefusalJudge decoder(c.config);
        int refused = 0;
        for (int n = 0; n < heads; ++n) {
            const std::vector<std::uint8_t> bytes = headKeptToScaleFactors(c.pair, c.ltp, random).bytes();
            if (head.mayStartFrame({bytes.data(), AacFrameHead::usefulBytes}) && head.mayStartFrame(bytes)) continue;
            ++refused;
            ASSERT_TRUE(decoder.refuses(bytes)) << c.name << ", head " << n;
        }
        // Main's predictor and heads that end first are left open.
        EXPECT_GT(refused, heads / 2) << c.name;
    }
}

// A channel pair whose first channel keeps its whole syntax and codes no
// spectral line (its bands in the zero, noise and intensity codebooks, none
// with pulse or TNS data), then random bits from the second channel's
// global_gain on: long or short windows, common to both channels or not.
Bits pairWithSilentFirstChannel(bool commonWindow, std::mt19937_64& random)
{
    constexpr std::array<std::uint32_t, 4> silentCodebooks = {0, 13, 14, 15};
    const auto draw = [&](std::uint64_t below) { return static_cast<std::uint32_t>(random() % below); };
    const RandomWindow window = drawWindow(random);
    Bits bits;
    const auto icsInfo = [&] {
        putWindow(bits, window, random);
        if (!window.eightShort) bits.put(0, 1); // no predictor
    };
    bits.put(1, 3).put(0, 4).put(commonWindow ? 1 : 0, 1); // CPE, tag, common_window
    if (commonWindow) {
        icsInfo();
        putMsMask(bits, window, random);
        bits.put(draw(256), 8);
    } else {
        bits.put(draw(256), 8);
        icsInfo();
    }
    const std::vector<std::uint32_t> bandCodebooks
        = putRandomSections(bits, window, random, [&] { return silentCodebooks[draw(silentCodebooks.size())]; });
    // Noise energies and intensity positions, which no range bounds.
    bool firstNoise = true;
    for (const std::uint32_t codebook : bandCodebooks) {
        if (codebook == 0) continue;
        if (codebook == 13 && std::exchange(firstNoise, false)) {
            bits.put(draw(512), 9);
            continue;
        }
        const aac_scale_factor::Code code = aac_scale_factor::codes[draw(aac_scale_factor::codes.size())];
        bits.put(code.bits, code.length);
    }
    bits.put(0, 1).put(0, 1).put(0, 1); // no pulse or TNS data, no gain control
    for (int word = 0; word < 8; ++word) bits.put(random(), 64);
    return bits;
}

// Where a pair's first channel codes no spectral line its syntax ends with
// its side info, and the second channel's follows at once: the rules judge
// that one too. Every head they refuse the decoder refuses, both readings
// agree, and the rules refuse most heads (each one's first channel keeps
// its syntax), but where Main's predictor leaves the second channel open.
TEST(AacFrameHead, JudgesTheSecondChannelAfterAFirstThatCodesNoLines)
{
    struct SilentCase {
        const char* name;
        const AacDecoder::Config& config;
        bool commonWindow;
        int leastRefusedPercent;
    };
    const SilentCase cases[] = {
        {"stereo, common window", kLc48k, true, 60},
        {"stereo, a window each", kLc48k, false, 60},
        {"LTP, common window", kLtp48k, true, 60},
        {"LTP, a window each", kLtp48k, false, 60},
        {"Main, common window", kMain48k, true, 60},
        {"Main, a window each", kMain48k, false, 50},
    };
    constexpr int heads = 50000;
    std::mt19937_64 random(59);
    for (const SilentCase& c : cases) {
        const AacFrameHead head(c.config);
        RefusalJudge decoder(c.config);
        int refused = 0;
        for (int n = 0; n < heads; ++n) {
            const std::vector<std::uint8_t> bytes = pairWithSilentFirstChannel(c.commonWindow, random).bytes();
            const std::span<const std::uint8_t> whole(bytes.data(), AacFrameHead::usefulBytes);
            const bool admitted = head.mayStartFrame(whole);
            ASSERT_EQ(admitted, head.mayStartFrameCheckingEachRead(whole)) << c.name << ", head " << n;
            if (admitted) continue;
            ++refused;
            ASSERT_TRUE(decoder.refuses(bytes)) << c.name << ", head " << n;
        }
        EXPECT_GT(refused, heads * c.leastRefusedPercent / 100) << c.name;
    }
}

// Pulses from each of the long window's last bands, adding up to every
// line the four of them can reach, at every sampling rate the rules judge
// (96 to 32 kHz; below, the decoder readies SBR): the rules refuse exactly
// the pulses the decoder refuses, those past the window's last line.
TEST(AacFrameHead, PulsesPastTheLastLineAreRefusedAsTheDecoderRefusesThem)
{
    constexpr std::array<std::uint32_t, 6> longBands = {41, 41, 47, 49, 49, 51};
    constexpr std::uint32_t mostLines = 4 * 31;
    constexpr std::uint32_t idEnd = 7;
    for (std::uint8_t rate = 0; rate < longBands.size(); ++rate) {
        // LC mono at this sampling frequency index.
        const AacDecoder::Config config {{static_cast<std::uint8_t>(0x10 | (rate >> 1)),
                                             static_cast<std::uint8_t>(((rate & 1) << 7) | 0x08)},
            48000, 1};
        const AacFrameHead head(config);
        int refused = 0;
        for (std::uint32_t band = longBands[rate] - 4; band <= longBands[rate]; ++band) {
            for (std::uint32_t lines = 0; lines <= mostLines; ++lines) {
                const auto pulses = [&](Bits& bits) {
                    bits.put(1, 1).put(3, 2).put(band, 6);
                    for (std::uint32_t left = lines, p = 0; p < 4; ++p) {
                        const std::uint32_t offset = std::min(left, 31u);
                        bits.put(offset, 5).put(1, 4);
                        left -= offset;
                    }
                    bits.put(0, 1); // tns_data_present
                };
                // No band coded, so that the frame ends right after its one element.
                const std::vector<std::uint8_t> bytes = singleLong(100, 0, {kSameStep}, 0, pulses).put(idEnd, 3).bytes();
                const std::uint8_t error = freshDecoderError(config, bytes);
                ASSERT_TRUE(error == 0 || error == kLineOutOfRangeError) << int(rate) << " " << band << " " << lines;
                EXPECT_EQ(head.mayStartFrame(bytes), error == 0) << "rate " << int(rate) << ", band " << band
                                                                 << ", lines " << lines;
                refused += error != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(refused, 0) << "rate " << int(rate);
    }
}

// Random bytes, judged where the lead admits them, as the scan judges them:
// every head the rules refuse (so that no walk is made from it) is one the
// decoder refuses too, and the walk a fresh decoder makes from each
// position keeps no frame there; so the chunks found are the same with the
// rules as without. Each kind of configuration, and most heads refused.
TEST(AacFrameHead, RefusesOnlyWhatTheDecoderRefusesOverRandomBytes)
{
    const AacDecoder::Config stereo32k {{0x12, 0x90}, 32000, 2};
    const AacDecoder::Config mono44k {{0x12, 0x08}, 44100, 1};
    const std::pair<const char*, const AacDecoder::Config*> configs[] = {
        {"stereo", &kLc48k}, {"mono", &kLcMono48k}, {"5.1", &kLc51}, {"stereo 32 kHz", &stereo32k},
        {"mono 44.1 kHz", &mono44k}};
    constexpr std::size_t size = 4 << 20;
    std::mt19937_64 random(50);
    std::vector<std::uint8_t> bytes(size + 5000);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
    for (const auto& [name, config] : configs) {
        const AacFrameHead head(*config);
        const AacFrameHead::Lead lead = head.lead(0);
        RefusalJudge decoder(*config);
        std::size_t leads = 0;
        std::size_t refused = 0;
        for (std::size_t at = 0; at < size; ++at) {
            if (!lead.admits(bytes[at])) continue;
            ++leads;
            if (head.mayStartFrame({bytes.data() + at, AacFrameHead::usefulBytes})) continue;
            ++refused;
            ASSERT_TRUE(decoder.refuses({bytes.begin() + at, bytes.begin() + at + 5000})) << name << " at " << at;
        }
        EXPECT_GT(refused, leads * 9 / 10) << name;
    }
}


// A single channel's long window whose scale factors are intensity
// positions, which nothing bounds, but the last band's, from global_gain
// 255 a step of `last` (index), whose code ends `endsAt` bits into the head.
std::vector<std::uint8_t> lastScaleFactorEndingAt(std::uint32_t endsAt, std::uint32_t last)
{
    const auto codeOfLength = [](std::uint32_t length) {
        return *std::find_if(aac_scale_factor::codes.begin(), aac_scale_factor::codes.end(),
            [&](const aac_scale_factor::Code& code) { return code.length == length; });
    };
    constexpr std::uint32_t kIntensityCodebook = 15;
    constexpr std::uint32_t kLongest = aac_scale_factor::longestCode;
    const aac_scale_factor::Code lastCode = aac_scale_factor::codes[last];
    // SCE, tag, global_gain; a long window, no predictor; two sections.
    constexpr std::uint32_t kBefore = 3 + 4 + 8 + 1 + 2 + 1 + 6 + 1 + 2 * (4 + 5);
    std::uint32_t fill = endsAt - lastCode.length - kBefore;
    std::uint32_t longest = fill / kLongest;
    while (fill - longest * kLongest == 2) --longest; // no code has 2 bits
    const std::uint32_t rest = fill - longest * kLongest;
    const std::uint32_t intensityBands = longest + (rest != 0 ? 1 : 0);
    Bits bits;
    bits.put(0, 3).put(0, 4).put(255, 8).put(0, 1).put(0, 2).put(0, 1).put(intensityBands + 1, 6).put(0, 1);
    putSection(bits, kIntensityCodebook, intensityBands, 5);
    putSection(bits, 1, 1, 5);
    for (std::uint32_t band = 0; band < longest; ++band) bits.put(codeOfLength(kLongest).bits, kLongest);
    if (rest != 0) bits.put(codeOfLength(rest).bits, static_cast<int>(rest));
    bits.put(lastCode.bits, lastCode.length).put(0, 1).put(0, 1).put(0, 1);
    return bits.bytes(AacFrameHead::usefulBytes);
}

// A scale factor out of range breaks a whole head when its code ends
// within the head, on its last bit at the latest; past it the head is open.
// Short codes and long ones, which are looked up apart.
TEST(AacFrameHead, AScaleFactorOutOfRangeBreaksAWholeHeadOnlyWithinIt)
{
    struct EdgeCase {
        const char* name;
        std::uint32_t endsAt;
        std::uint32_t last;
        bool mayStart;
    };
    constexpr std::uint32_t kHeadBits = AacFrameHead::usefulBytes * 8;
    constexpr std::uint32_t kShortUp = aac_scale_factor::stepOffset + 1;
    constexpr std::uint32_t kLongUp = aac_scale_factor::stepOffset + 30;
    const EdgeCase cases[] = {
        {"short code ending on the head's last bit", kHeadBits, kShortUp, false},
        {"short code ending a bit past it", kHeadBits + 1, kShortUp, true},
        {"short code ending well within it", kHeadBits - 100, kShortUp, false},
        {"long code ending on the head's last bit", kHeadBits, kLongUp, false},
        {"long code ending a bit past it", kHeadBits + 1, kLongUp, true},
    };
    const AacFrameHead head(kLcMono48k);
    for (const EdgeCase& c : cases) {
        const std::vector<std::uint8_t> bytes = lastScaleFactorEndingAt(c.endsAt, c.last);
        const std::span<const std::uint8_t> whole(bytes.data(), AacFrameHead::usefulBytes);
        EXPECT_EQ(head.mayStartFrame(whole), c.mayStart) << c.name;
        EXPECT_EQ(head.mayStartFrameCheckingEachRead(whole), c.mayStart) << c.name;
        EXPECT_TRUE(freshDecoderRefuses(kLcMono48k, bytes)) << c.name;
    }
}

// Whole heads are read without a bound checked at each read: every head
// must get the verdict the reading that checks each read gives it, for each
// kind of configuration. Random bytes behind a lead byte, as 64 bytes and
// as more; random heads that keep the syntax to their scale factors, so
// that pulse, TNS and gain control data are read too; and the heads of a
// recording's frames, each with one of its bits flipped, whole and cut at
// every length. A field read one bit off changes thousands of verdicts.
TEST(AacFrameHead, WholeHeadsGetTheVerdictsOfTheReadingThatChecksEachRead)
{
    struct ReadingCase {
        const char* name;
        const AacDecoder::Config& config;
        bool pair;
        bool ltp;
        const char* recording;
    };
    const ReadingCase cases[] = {
        {"stereo", kLc48k, true, false, kRecordings[0]},
        {"mono", kLcMono48k, false, false, kRecordings[1]},
        {"5.1", kLc51, false, false, kRecordings[2]},
        {"Main", kMain48k, true, false, nullptr},
        {"LTP", kLtp48k, true, true, nullptr},
    };
    constexpr std::size_t kRandomHeads = 1 << 20;
    constexpr std::size_t kKeptHeads = 1 << 17;
    constexpr std::size_t kFrames = 12;
    constexpr std::size_t kHead = AacFrameHead::usefulBytes;
    std::mt19937_64 random(57);
    std::vector<std::uint8_t> noise(kRandomHeads + 2 * kHead);
    std::generate(noise.begin(), noise.end(), [&] { return static_cast<std::uint8_t>(random()); });
    for (const ReadingCase& c : cases) {
        const AacFrameHead rules(c.config);
        const AacFrameHead::Lead lead = rules.lead(0);
        std::size_t differing = 0;
        std::size_t admitted = 0;
        std::string firstDiffering;
        const auto compare = [&](std::span<const std::uint8_t> head, const char* kind, std::size_t n) {
            const bool verdict = rules.mayStartFrame(head);
            admitted += verdict ? 1 : 0;
            if (verdict == rules.mayStartFrameCheckingEachRead(head)) return;
            if (differing++ == 0) firstDiffering = std::string(kind) + " " + std::to_string(n);
        };
        std::array<std::uint8_t, 2 * kHead> bytes {};
        for (std::size_t at = 0; at < kRandomHeads; ++at) {
            std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
            bytes[0] = static_cast<std::uint8_t>(lead.value | (bytes[0] & ~lead.mask));
            compare(std::span(bytes).first(at % 2 == 0 ? kHead : bytes.size()), "random head", at);
        }
        for (std::size_t n = 0; n < kKeptHeads; ++n) {
            const std::vector<std::uint8_t> kept = headKeptToScaleFactors(c.pair, c.ltp, random).bytes();
            compare({kept.data(), kHead}, "head kept to its scale factors", n);
        }
        const std::size_t admittedRandom = admitted;
        if (c.recording != nullptr) {
            const std::vector<std::uint8_t> flipped = headsWithABitFlipped(c.recording, kFrames, kHead);
            ASSERT_FALSE(flipped.empty()) << c.name;
            for (std::size_t at = 0; at < flipped.size(); at += kHead) {
                const std::span<const std::uint8_t> head(flipped.data() + at, kHead);
                for (std::size_t length = 0; length <= kHead; ++length)
                    compare(head.first(length), "frame head with a bit flipped, cut short, at byte", at + length);
            }
            EXPECT_GT(admitted, admittedRandom + kFrames) << c.name;
        }
        EXPECT_EQ(differing, 0u) << c.name << ", first at " << firstDiffering;
        EXPECT_GT(admittedRandom, kKeptHeads / 64) << c.name;
    }
}

} // namespace
