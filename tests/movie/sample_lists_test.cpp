// The reference's sample lists against ffprobe's packets.

#include "movie/RefFile.h"
#include "movie_test_support.h"
#include "support/fixture_path.h"

#include <gmock/gmock.h>

namespace {

struct ListCase {
    const char* name;
    const char* ext;
};

// In these fixtures stream 0 is the video and stream 1 the sound. The order of the packets is
// kept, since the lists are compared element by element.
std::vector<ProbePacket> streamPackets(const std::vector<ProbePacket>& all, std::uint32_t stream)
{
    std::vector<ProbePacket> packets;
    for (const ProbePacket& p : all)
        if (p.stream == stream) packets.push_back(p);
    return packets;
}

// ffmpeg cuts PCM chunks into several packets; back-to-back packets of one
// stream are one chunk again.
std::vector<ProbePacket> joinedChunks(const std::vector<ProbePacket>& packets)
{
    std::vector<ProbePacket> chunks;
    for (const ProbePacket& p : packets) {
        // The last chunk grows as packets join it, so a longer run folds into one as well: 400
        // bytes at 1000 and 400 at 1400 become 800 at 1000, and a packet at 1800 would join them.
        // A gap or a jump back starts a new chunk.
        if (!chunks.empty() && chunks.back().pos + chunks.back().size == p.pos)
            chunks.back().size += p.size;
        else
            chunks.push_back(p);
    }
    return chunks;
}

std::vector<ProbePacket> asPackets(const std::vector<Sample>& samples, std::uint32_t stream)
{
    std::vector<ProbePacket> packets;
    // Offset and size are what ffprobe can confirm; the stream number is supplied so that whole
    // packets compare equal.
    for (const Sample& s : samples) packets.push_back({stream, s.offset, s.size});
    return packets;
}

}  // namespace

class MovieSampleLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(MovieSampleLists, EqualFfprobesPackets)
{
    REQUIRE_FFPROBE();
    LogCapture log(Logger::WARNING);
    const std::string path = testdata::fixture(std::string(GetParam().name) + "." + GetParam().ext, "ref");
    auto ref = std::make_unique<RefFile>(path, false);
    ASSERT_TRUE(ref->isOpen());
    ref->collectSamples();
    const auto packets = probePackets(path);

    EXPECT_EQ(asPackets(ref->getVideoSamples(), 0), streamPackets(packets, 0));
    // A fixed sample size marks PCM, for which collectSamples lists one entry per chunk; other
    // sound has one entry per packet. Joining the packets of compressed sound would merge
    // neighbouring frames and break the comparison.
    const bool pcm = ref->getAudioTrack(0)->fixedSampleSize != 0;
    const auto audio = streamPackets(packets, 1);
    EXPECT_EQ(asPackets(ref->getAudioSamples(), 1), pcm ? joinedChunks(audio) : audio);
    for (const Sample& s : ref->getVideoSamples()) EXPECT_TRUE(s.isVideo());
    for (const Sample& s : ref->getAudioSamples()) EXPECT_TRUE(s.isAudio());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovieSampleLists,
                         ::testing::Values(ListCase{"h264_bframes_aac", "mov"}, ListCase{"h264_bframes_aac", "mp4"},
                                           ListCase{"hevc_aac", "mp4"}, ListCase{"h264_bframes_twos", "mov"},
                                           ListCase{"mpeg2_in24", "mov"}, ListCase{"dv_pal_sowt", "mov"},
                                           ListCase{"prores4444_sowt", "mov"}, ListCase{"mjpeg_raw", "mov"}),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.ext; });

// Composition offsets as the decoder sees them: pts - dts of each packet.
TEST(MovieSampleListsCompositionOffsets, FollowTheCompositionTable)
{
    REQUIRE_FFPROBE();
    LogCapture log(Logger::WARNING);
    const std::string path = testdata::fixture("h264_bframes_aac", "ref");
    auto ref = std::make_unique<RefFile>(path, false);
    ref->collectSamples();
    std::vector<std::uint32_t> expected;
    // A picture shown before its decoding time has a negative difference, which the cast wraps to
    // match the unsigned compofs: -512 becomes 4294966784. A missing time counts as 0.
    for (const ffprobe::Packet& packet : ffprobe::packets(path, "v:0"))
        expected.push_back(static_cast<std::uint32_t>(packet.pts.value_or(0) - packet.dts.value_or(0)));
    std::vector<std::uint32_t> actual;
    for (const Sample& s : ref->getVideoSamples()) actual.push_back(s.compofs);
    EXPECT_EQ(actual, expected);
    // At least one offset must differ from 0, or the comparison would pass without the composition
    // table having any effect.
    EXPECT_NE(std::count(actual.begin(), actual.end(), 0u), static_cast<long>(actual.size()));
}

TEST(MovieSampleListsLog, LogsThirtyOfEachAndCollectsTheSameTwice)
{
    LogCapture log(Logger::INFO);
    auto ref = std::make_unique<RefFile>(testdata::fixture("h264_nobframes_aac", "rec"), false);
    ref->collectSamples();
    // Copies, because the second collectSamples works on the lists they are compared with. A list
    // appended to instead of replaced would differ.
    const auto firstVideo = ref->getVideoSamples();
    const auto firstAudio = ref->getAudioSamples();
    ref->collectSamples();
    EXPECT_EQ(ref->getVideoSamples(), firstVideo);
    EXPECT_EQ(ref->getAudioSamples(), firstAudio);
    // More than 30 of each are needed for the cap to show: two collections then log 2 * 30 = 60
    // lines of each kind.
    ASSERT_GT(firstVideo.size(), 30u);
    ASSERT_GT(firstAudio.size(), 30u);
    std::size_t videoLines = 0, audioLines = 0;
    for (const std::string& line : log.lines()) {
        videoLines += line.rfind("[INFO] QT video sample ", 0) == 0;
        audioLines += line.rfind("[INFO] QT audio sample ", 0) == 0;
    }
    EXPECT_EQ(videoLines, 60u);
    EXPECT_EQ(audioLines, 60u);
    EXPECT_EQ(log.lines().back(),
              "[NOTICE] ---------reffile collect samples complete (output may be incomplete!)----------");
}
