/*
 * Checks what RefFile learns from a movie's header when it is constructed, with ffprobe's report
 * on the same file as the judge. The fixture table drives one parameterised test, whose helpers
 * turn ffprobe's fractions and time bases into numbers. The other tests need no ffprobe: they fix
 * what the queries answer for a file that did not open or an index outside the tables, how a codec
 * tag maps to a video class, and where the hex and byte-reading functions cut their output.
 */
#include "movie/RefFile.h"
#include "movie/VideoClass.h"
#include "movie_test_support.h"
#include "support/fixture_path.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

namespace {

// videoClass is the expected class name, four characters long, so DV keeps the trailing blank of
// "dvc ". The codec tag is checked apart from it, against ffprobe.
struct FixtureCase {
    const char* name;
    const char* ext;
    const char* videoClass;
};

// GoogleTest wants unique names of letters, digits and underscores. The extension is part of them
// because h264_bframes_aac, among others, is listed both as mov and as mp4.
std::string caseName(const ::testing::TestParamInfo<FixtureCase>& info)
{
    return std::string(info.param.name) + "_" + info.param.ext;
}

const FixtureCase everyFixture[] = {
    {"h264_bframes_aac", "mov", "avc1"},      {"h264_bframes_aac", "mp4", "avc1"},
    {"h264_nobframes_aac", "mov", "avc1"},    {"h264_nobframes_aac", "mp4", "avc1"},
    {"h264_bframes_twos", "mov", "avc1"},     {"h264_nobframes_sowt", "mov", "avc1"},
    {"h264_nobframes_lpcm", "mov", "avc1"},   {"hevc_aac", "mov", "hvc1"},
    {"hevc_aac", "mp4", "hvc1"},              {"mpeg4_aac", "mov", "mp4v"},
    {"mpeg4_aac", "mp4", "mp4v"},             {"mpeg2_in24", "mov", "MPG2"},
    {"mjpeg_raw", "mov", "jpeg"},
    {"prores422_in24", "mov", "apcn"},        {"prores422hq_twos", "mov", "apch"},
    {"prores422lt_sowt", "mov", "apcs"},      {"prores422proxy_sowt", "mov", "apco"},
    {"prores4444_sowt", "mov", "ap4h"},       {"dv_ntsc_twos", "mov", "dvc "},
    {"dv_pal_sowt", "mov", "dvc "},
};

// Needs the slash: "30000/1001" gives about 29.97.
double rate(const std::string& fraction)
{
    const auto slash = fraction.find('/');
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// A time base is the length of one tick in seconds, so "1/600" means a timescale of 600; the
// numerator is dropped.
std::int32_t timescaleOf(const std::string& timeBase)
{
    return std::stoi(timeBase.substr(timeBase.find('/') + 1));
}

}  // namespace

class MovieRefFileOverFixture : public ::testing::TestWithParam<FixtureCase> {};

// ffprobe judges what the records learnt from the reference's own header.
TEST_P(MovieRefFileOverFixture, FindsTheParametersFfprobeReports)
{
    REQUIRE_FFPROBE();
    const std::string path = testdata::fixture(std::string(GetParam().name) + "." + GetParam().ext, "ref");
    auto ref = std::make_unique<RefFile>(path, false);
    ASSERT_TRUE(ref->isOpen());
    const auto video = probeStream(path, "v:0");
    const auto audio = probeStream(path, "a:0");

    const VideoParams& v = ref->getVideoParams();
    EXPECT_EQ(v.codec, video.at("codec_tag_string"));
    EXPECT_EQ(v.videoClass.name(), GetParam().videoClass);
    EXPECT_EQ(v.width, std::stoi(video.at("width")));
    EXPECT_EQ(v.height, std::stoi(video.at("height")));
    EXPECT_DOUBLE_EQ(v.fps.value(), rate(video.at("r_frame_rate")));
    EXPECT_EQ(v.timescale, timescaleOf(video.at("time_base")));

    const AudioParams& a = ref->getAudioParams();
    EXPECT_EQ(a.codec, audio.at("codec_tag_string"));
    EXPECT_EQ(a.channels, std::stoi(audio.at("channels")));
    EXPECT_EQ(a.sampleRate, std::stoi(audio.at("sample_rate")));
    // ffprobe reports 0 bits for compressed sound such as AAC, which leaves nothing to compare.
    if (std::stoi(audio.at("bits_per_sample")) != 0) {
        EXPECT_EQ(a.sampleSize, std::stoi(audio.at("bits_per_sample")));
    }
    EXPECT_EQ(a.tracks, 1);

    const MovieParams& m = ref->getMovieParams();
    EXPECT_EQ(m.fileName, path);
    EXPECT_EQ(m.trackCount, 2);
    EXPECT_NE(m.timescale, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovieRefFileOverFixture, ::testing::ValuesIn(everyFixture), caseName);

TEST(MovieRefFile, UnopenedReferenceIsUnsetOrDefaultAndAnswersNull)
{
    LogCapture log(Logger::INFO);
    const std::string missing = testdata::fixture("no such movie.mov");
    // The second argument decides what the records hold when the file cannot be opened: false
    // leaves them zero or empty, true fills in a timescale of 600, 30000/1001 frames a second and
    // 48000 Hz. The video class stays unknown in both.
    auto plain = std::make_unique<RefFile>(missing, false);
    EXPECT_FALSE(plain->isOpen());
    EXPECT_FALSE(plain->getVideoParams().videoClass.known());
    EXPECT_EQ(plain->getVideoParams().codec, "");
    EXPECT_EQ(plain->getVideoParams().timescale, 0);
    EXPECT_EQ(plain->getAudioParams().channels, 0);
    EXPECT_EQ(plain->getVideoTrack(), nullptr);
    EXPECT_EQ(plain->getAudioTrack(0), nullptr);
    EXPECT_EQ(plain->getTrack(0), nullptr);
    EXPECT_EQ(plain->getAvcConfig(), nullptr);

    auto defaults = std::make_unique<RefFile>(missing, true);
    EXPECT_EQ(defaults->getVideoParams().timescale, 600);
    EXPECT_EQ(defaults->getVideoParams().fps, (FrameRate{30000, 1001}));
    EXPECT_EQ(defaults->getAudioParams().sampleRate, 48000);
    EXPECT_EQ(defaults->getMovieParams().timescale, 600u);
    EXPECT_FALSE(defaults->getVideoParams().videoClass.known());

    // Nothing to analyse: no line, no statistic, no fingerprint.
    log.clear();
    defaults->analyseChunks();
    defaults->collectSamples();
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(defaults->getAudioChunksSizeAll(), 0);
    EXPECT_EQ(defaults->getFingerprint(), "");
}

TEST(MovieRefFile, TrackQueriesStayInsideTheTables)
{
    auto ref = std::make_unique<RefFile>(testdata::fixture("h264_bframes_aac", "ref"), false);
    ASSERT_TRUE(ref->isOpen());
    EXPECT_NE(ref->getAudioTrack(0), nullptr);
    EXPECT_EQ(ref->getAudioTrack(1), nullptr);
    EXPECT_EQ(ref->getAudioTrack(-1), nullptr);
    // The track table has 16 slots, and getTrack answers for an unused one too. A non-null result
    // is no proof that the track exists, whereas getAudioTrack stops at the tracks found.
    EXPECT_NE(ref->getTrack(15), nullptr);
    EXPECT_EQ(ref->getTrack(16), nullptr);
    EXPECT_EQ(ref->getAvcConfig(), &ref->getVideoTrack()->avcC);
    // These are addresses inside the video track, not copies, and they are non-null whatever the
    // codec: this movie is H.264.
    EXPECT_EQ(ref->getHevcConfig(), &ref->getVideoTrack()->hvcC);
    EXPECT_EQ(ref->getEsdsConfig(), &ref->getVideoTrack()->esDescriptor);
}

// The decoder configuration may name MPEG-2 video whatever the sample format.
TEST(MovieRefFile, VideoClassOfCodecAndDecoderConfiguration)
{
    struct ClassCase {
        const char* codec;
        bool mpeg2Stream;
        CodecFamily family;
        const char* name;
    };
    // An MPEG-2 configuration overrides mp4v, an unfamiliar tag and an empty one, but not DV.
    // Without it an unfamiliar tag, even that of a sound format, becomes Other under its own name,
    // and an empty one becomes None.
    for (const ClassCase& c : {ClassCase {"mp4v", true, CodecFamily::Mpeg2, "MPG2"},
             ClassCase {"mp4v", false, CodecFamily::Mpeg4, "mp4v"}, ClassCase {"aivx", true, CodecFamily::Mpeg2, "MPG2"},
             ClassCase {"dvpp", true, CodecFamily::Dv, "dvc "}, ClassCase {"", true, CodecFamily::Mpeg2, "MPG2"},
             ClassCase {"", false, CodecFamily::None, ""}, ClassCase {"zzzz", false, CodecFamily::Other, "zzzz"},
             ClassCase {"sowt", false, CodecFamily::Other, "sowt"}}) {
        const VideoClass videoClass = videoClassOf(c.codec, c.mpeg2Stream);
        EXPECT_EQ(videoClass.family(), c.family) << c.codec << " " << c.mpeg2Stream;
        EXPECT_EQ(videoClass.name(), c.name) << c.codec << " " << c.mpeg2Stream;
    }
}

TEST(MovieHexText, ShowsAtMost512BytesWithCommasBetween)
{
    const std::uint8_t three[] = {0x01, 0xAB, 0x00};
    EXPECT_EQ(hexString(three, 3), "01,AB,00");
    EXPECT_EQ(hexString(three, 0), "");
    EXPECT_EQ(hexString(three, -1), "");
    const std::vector<std::uint8_t> block(600, 0x5A);
    const std::string text = hexString(block.data(), 600);
    // 512 bytes of two digits and a comma make 1536 characters. The last comma stays when more
    // bytes follow, so it tells a cut text from a whole one; exactly 512 bytes end at 1535.
    EXPECT_EQ(text.size(), 1536u);
    EXPECT_EQ(text.substr(1530), "5A,5A,");
    EXPECT_EQ(hexString(block.data(), 512).size(), 1535u);
}

TEST(MovieReadBytesAt, ReadsAtMost1024BytesAndNothingOutsideTheFile)
{
    const std::string path = testdata::fixture("h264_bframes_aac", "ref");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readBytesAt(file, 0, 5000).size(), 1024u);
    EXPECT_EQ(readBytesAt(file, 4, 4), "ftyp");
    const std::uint64_t size = std::filesystem::file_size(path);
    EXPECT_EQ(readBytesAt(file, size - 3, 8).size(), 3u);
    EXPECT_EQ(readBytesAt(file, size, 8), "");
    // Offset plus length still fits in 64 bits here but lies far beyond the file; the answer is
    // empty, as at the exact end.
    EXPECT_EQ(readBytesAt(file, UINT64_MAX - 8, 8), "");
    EXPECT_EQ(readBytesAt(nullptr, 0, 8), "");
    std::fclose(file);
}
