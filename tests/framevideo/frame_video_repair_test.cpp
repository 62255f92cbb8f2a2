// Whole repairs of ProRes, DV and AIC recordings that lost their index, with
// a short reference from the same settings: every video sample comes back
// byte for byte under the recording's code, the movie decodes, and the audio
// handed over between the frames is the recording's own audio.

#include "frame_video_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace framevideo;

namespace {

struct RepairCase {
    const char* name;
    const char* analyser;
    // Option "pcm" where the analyser's own audio placement finds no chunk.
    bool pcm;
    // The synthetic AIC frames cannot be decoded; their bytes are compared.
    bool decodable;
};

void PrintTo(const RepairCase& c, std::ostream* out)
{
    *out << c.name << (c.pcm ? " -pcm" : "");
}

const RepairCase kCases[] = {
    {"prores422hq_twos", "ProResAnalyser", false, true},
    {"prores422_in24", "ProResAnalyser", false, true},
    {"prores422lt_sowt", "ProResAnalyser", false, true},
    {"prores422proxy_sowt", "ProResAnalyser", false, true},
    {"prores4444_sowt", "ProResAnalyser", false, true},
    {"prores422i_sowt", "ProResAnalyser", false, true},
    {"prores422hq_twos", "ProResAnalyser", true, true},
    {"dv_ntsc_twos", "DVCAnalyser", false, true},
    {"dv_pal_sowt", "DVCAnalyser", false, true},
    {"dv_pal420_sowt", "DVCAnalyser", false, true},
    {"dvcprohd_sowt", "DVCAnalyser", true, true},
    {"aic_sowt", "ICODAnalyser", false, false},
};

// The recording's audio samples that lie between its first and last video sample.
std::vector<Packet> audioBetweenFrames(const std::string& recording)
{
    const std::vector<Packet> video = packets(recording, "v");
    std::vector<Packet> between;
    if (video.empty()) return between;
    const std::uint64_t first = video.front().pos;
    const std::uint64_t last = video.back().pos;
    for (const Packet& p : packets(recording, "a"))
        if (p.pos > first && p.pos + p.size <= last) between.push_back(p);
    return between;
}

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::string videoCode(const std::string& movie)
{
    std::string text = commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 '" + movie + "'");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class FrameVideoRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(FrameVideoRepair, EveryFrameComesBackAndTheAudioIsTheRecordings)
{
    REQUIRE_FFMPEG();
    const RepairCase& c = GetParam();
    const std::string recording = fixture(c.name, "rec");
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> args{"-i", fixture(c.name, "broken"), "-ref", fixture(c.name, "ref"), "-o", out};
    if (c.pcm) args.push_back("-pcm");
    const VantrelResult run = runVantrel(args, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("using analyser: " + std::string(c.analyser)), std::string::npos);

    // Video: the recording's samples, all of them, in order, byte for byte.
    const Bytes recFile = readFile(recording);
    const Bytes outFile = readFile(out);
    expectRecordingsVideo(recording, recFile, out, outFile);
    if (HasFatalFailure()) return;
    EXPECT_EQ(videoCode(out), videoCode(recording));
    if (c.decodable) {
        EXPECT_EQ(decodeErrors(out), "");
    }

    // Audio: found between the frames, and every piece is the recording's
    // audio, never video bytes taken for sound.
    const Bytes recAudio = streamBytes(recording, "a");
    std::uint64_t expected = 0;
    for (const Packet& p : audioBetweenFrames(recording)) expected += p.size;
    std::uint64_t found = 0;
    for (const Packet& p : packets(out, "a")) {
        const Bytes piece = bytesOf(outFile, p);
        EXPECT_TRUE(contains(recAudio, piece)) << "audio at " << p.pos << " size " << p.size;
        found += p.size;
    }
    // Every byte of sound between two frames comes back (and the sound after
    // the last frame besides).
    EXPECT_GE(found, expected);
    RecordProperty("audio_found_percent", static_cast<int>(found * 100 / std::max<std::uint64_t>(expected, 1)));
    std::printf("%s: audio %llu of %llu bytes between the frames\n", c.name, static_cast<unsigned long long>(found),
        static_cast<unsigned long long>(expected));
}

// The interlaced fixture really holds fields: every frame says so and its
// first picture fills only part of it.
TEST(FrameVideoFixtures, InterlacedProResHasTwoPicturesPerFrame)
{
    REQUIRE_FFMPEG();
    const std::string recording = fixture("prores422i_sowt", "rec");
    const Bytes file = readFile(recording);
    const std::vector<Packet> frames = packets(recording, "v");
    ASSERT_FALSE(frames.empty());
    for (const Packet& p : frames) {
        const Bytes frame = bytesOf(file, p);
        ASSERT_GT(frame.size(), 32u);
        EXPECT_NE((frame[20] >> 2) & 3, 0) << "frame at " << p.pos;
        const std::size_t picture = 8 + (frame[8] << 8 | frame[9]);
        ASSERT_LT(picture + 5, frame.size());
        const std::uint32_t pictureSize = static_cast<std::uint32_t>(frame[picture + 1]) << 24
                                          | frame[picture + 2] << 16 | frame[picture + 3] << 8 | frame[picture + 4];
        EXPECT_LT(picture + pictureSize, frame.size()) << "frame at " << p.pos;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FrameVideoRepair, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<RepairCase>& info) {
        return std::string(info.param.name) + (info.param.pcm ? "_pcm" : "");
    });

} // namespace
