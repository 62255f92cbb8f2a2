// The chunk layout learnt from a reference, against the same figures worked
// out from ffprobe's packets: sorted by position, a chunk is a run of packets
// of one stream.

#include "movie/RefFile.h"
#include "movie_test_support.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <limits>

namespace {

// Packets of one stream that lie next to each other in the file, with no packet of another stream
// between them. The range runs from the first packet's position to the last one's end, so padding
// between its packets counts as part of it.
struct Run {
    std::uint32_t stream;
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t packets;
    std::vector<std::uint32_t> sizes;
};

// Sorts its own copy by file position, since only in that order does a change of stream mark a
// chunk boundary. Two chunks of one stream that follow each other directly come out as one run.
std::vector<Run> chunkRuns(std::vector<ProbePacket> packets)
{
    std::sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.pos < b.pos; });
    std::vector<Run> runs;
    for (const ProbePacket& p : packets) {
        if (runs.empty() || runs.back().stream != p.stream) runs.push_back({p.stream, p.pos, p.pos, 0, {}});
        runs.back().end = p.pos + p.size;
        ++runs.back().packets;
        runs.back().sizes.push_back(p.size);
    }
    return runs;
}

// Figures the test holds against RefFile's getters. Zero also means not set yet while fromPackets
// fills them.
struct Expected {
    std::uint32_t videoMax = 0, videoMin = 0;
    std::int32_t videoPerChunk = 0, videoStopGap = 0;
    std::int32_t audioChunk = 0, audioAll = 0, audioStopGap = 0, audioPerChunk = 0;
    std::uint8_t dataStart = 0;
};

// Reads the whole file for one byte; an offset past the end throws instead of giving a wrong
// value.
std::uint8_t byteAt(const std::string& path, std::uint64_t offset)
{
    return readFile(path).at(offset);
}

// One audio track: every audio chunk is a group of its own. PCM packets are
// cut from chunks by ffmpeg, so PCM samples are counted from the bytes.
Expected fromPackets(const std::string& path, std::uint32_t pcmFrameBytes)
{
    const std::vector<Run> runs = chunkRuns(probePackets(path));
    Expected e;
    // Only the first 41 runs count towards the figures, but the gap of the 41st is still measured
    // against the run after it, if there is one.
    const std::size_t walked = std::min<std::size_t>(runs.size(), 41);
    for (std::size_t i = 0; i < walked; ++i) {
        const Run& run = runs[i];
        const std::uint64_t stop = i + 1 < runs.size() ? runs[i + 1].start : std::numeric_limits<std::uint64_t>::max();
        // The last chunk has no stop: its gap is not known and not taken.
        const bool last = i + 1 == runs.size();
        const auto stopGap = last ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(stop - run.end));
        const auto bytes = static_cast<std::int32_t>(run.end - run.start);
        if (run.stream == 0) {
            for (std::uint32_t size : run.sizes) {
                e.videoMax = std::max(e.videoMax, size);
                // Zero stands for no size so far; without that test the minimum would stay 0
                // whatever the packets hold.
                e.videoMin = e.videoMin == 0 ? size : std::min(e.videoMin, size);
            }
            // A run has at least one packet, so the first video run sets this and later ones leave
            // it alone.
            if (e.videoPerChunk == 0) e.videoPerChunk = static_cast<std::int32_t>(run.packets);
            // A gap of 0 leaves the field unset, so the first gap that is not 0 wins: gaps of 0, 0
            // and 120 give 120.
            if (e.videoStopGap == 0 && !last) e.videoStopGap = stopGap;
        } else {
            // Each audio run overwrites the one before, so the figures are those of the last audio
            // run walked, including a stop gap of 0 when nothing follows it.
            e.audioChunk = e.audioAll = bytes;
            e.audioStopGap = stopGap;
            // With 3 bytes a frame, a run of 3072 bytes counts as 1024 samples, however many
            // packets ffprobe cut it into. With 0, each packet counts as one sample.
            e.audioPerChunk = pcmFrameBytes ? bytes / static_cast<std::int32_t>(pcmFrameBytes)
                                            : static_cast<std::int32_t>(run.packets);
            e.dataStart = byteAt(path, run.start);
        }
    }
    // When no audio run was walked, the total is expected to be 96200 while the chunk size stays
    // 0.
    if (e.audioAll == 0) e.audioAll = 96200;
    return e;
}

struct LayoutCase {
    const char* name;
    const char* ext;
    std::uint32_t pcmFrameBytes;  // 0: per-sample sizes
};

}  // namespace

class MovieChunkLayout : public ::testing::TestWithParam<LayoutCase> {};

// Compares two independent readings of one reference: RefFile's from the sample tables and
// fromPackets' from ffprobe's packet positions.
TEST_P(MovieChunkLayout, AgreesWithTheReferencesOwnPackets)
{
    REQUIRE_FFPROBE();
    // Must exist before the RefFile, so that the empty log at the end also covers opening the
    // movie.
    LogCapture log(Logger::WARNING);
    const std::string path = testdata::fixture(std::string(GetParam().name) + "." + GetParam().ext, "ref");
    auto ref = std::make_unique<RefFile>(path, false);
    ASSERT_TRUE(ref->isOpen());
    ref->analyseChunks();
    const Expected e = fromPackets(path, GetParam().pcmFrameBytes);
    EXPECT_EQ(ref->getVideoSampleSizeMax(), e.videoMax);
    EXPECT_EQ(ref->getVideoSampleSizeMin(), e.videoMin);
    EXPECT_EQ(ref->getVideoSamplesPerChunk(), e.videoPerChunk);
    EXPECT_EQ(ref->getVideoChunksStopGap(), e.videoStopGap);
    EXPECT_EQ(ref->getAudioChunkSize(), e.audioChunk);
    EXPECT_EQ(ref->getAudioChunksSizeAll(), e.audioAll);
    EXPECT_EQ(ref->getAudioChunksStopGap(), e.audioStopGap);
    EXPECT_EQ(ref->getAudioSamplesPerChunk(), e.audioPerChunk);
    EXPECT_EQ(ref->getAudioParams().dataStart, e.dataStart);
    EXPECT_EQ(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovieChunkLayout,
                         ::testing::Values(LayoutCase{"h264_bframes_aac", "mov", 0},
                                           LayoutCase{"prores422hq_twos", "mov", 2},
                                           LayoutCase{"mpeg2_in24", "mov", 3}),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.ext; });

// Puts marker values into the records of an opened reference and looks for them at fixed places in
// the text. Each record is shown as 512 bytes of two hex digits and a comma, so byte n starts at
// character 3n and a record takes 1536 characters.
TEST(MovieChunkLayoutFingerprint, SerialisesTheConfigurationRecordsFieldByField)
{
    LogCapture log(Logger::WARNING);
    auto ref = std::make_unique<RefFile>(testdata::fixture("h264_bframes_aac", "ref"), false);
    // Leaves the esd field empty, so that avcc follows it directly in the expected start of the
    // text.
    ref->video.esdsLength = 0;
    ref->video.avcC = QTAvcConfig{};
    ref->video.avcC.version = 1;
    ref->video.avcC.profile = 0x64;
    ref->video.avcC.spsLength[0] = 0x0102;
    // The SPS starts at byte 70 of the record, so its index 442 is byte 512, the first one no
    // longer shown.
    ref->video.avcC.sps[0].assign(443, 0);
    ref->video.avcC.sps[0][0] = 0x67;
    ref->video.avcC.sps[0][442] = 0xEE;  // beyond the 512 bytes shown
    ref->video.hvcC = QTHevcConfig{};
    ref->video.hvcC.avgFrameRate = 0xA1B2;
    ref->video.hvcC.nalLength[6][6] = 0x0304;
    ref->video.hvcC.nalUnit[0][0] = {0x40};
    ref->analyseChunks();

    const std::string& text = ref->getFingerprint();
    EXPECT_THAT(text, ::testing::StartsWith("v=1&vcls=avc1&vcod=avc1&acod=mp4a&vdim=320,240&esd=&avcc="));
    const std::string avcc = text.substr(text.find("&avcc=") + 6, 1536);
    // Two-byte fields appear low byte first: the length 0x0102 reads 02,01 at bytes 6 and 7.
    EXPECT_EQ(avcc.substr(0, 30), "01,64,00,00,00,00,02,01,00,00,");
    EXPECT_EQ(avcc.substr(70 * 3, 3), "67,");
    // Character 1533 is byte 511, the last one shown; it holds index 441 of the SPS, still 0.
    EXPECT_EQ(avcc.substr(1533), "00,");
    const std::string hvcc = text.substr(text.find("&hvcc=") + 6);
    // Taken to the end of the text, so the exact size also proves that nothing follows this
    // record.
    ASSERT_EQ(hvcc.size(), 1536u);
    EXPECT_EQ(hvcc.substr(19 * 3, 9), "00,B2,A1,");
    // Bytes 142 and 143 hold the last length set above, low byte first, and the first NAL unit's
    // 0x40 comes right after it.
    EXPECT_EQ(hvcc.substr(142 * 3, 9), "04,03,40,");
}
