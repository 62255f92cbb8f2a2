// A card with two ProRes or DV recordings with PCM audio, the second one
// without its index, repaired with option "nfd": each recording becomes a
// clip with every frame, the first clip keeps the audio after its last frame,
// and nothing of the first recording's index or the second one's header
// becomes audio.

#include "frame_video_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>

using namespace framevideo;

namespace {

struct ClipCase {
    const char* family;
    const char* videoOptions;
    const char* size;
    int referenceFrames;
};

void PrintTo(const ClipCase& c, std::ostream* out)
{
    *out << c.family;
}

const ClipCase kClipCases[] = {
    {"ProRes", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "160x120", 10},
    {"DV", "-c:v dvvideo -pix_fmt yuv420p", "720x576", 4},
};

// 41 frames at 25 fps: more than the 30 samples a clip needs before a new one
// may start, and a last audio chunk of 1920 sample frames, at least one
// chunk of the reference's layout. Pink noise, so that no piece of the audio
// repeats elsewhere.
constexpr int kRecordingFrames = 41;

// What ffmpeg said when it could not record; empty when it did.
std::string record(const std::string& movie, const ClipCase& c, int firstFrame, int frames, int seed)
{
    const int audioSamples = frames * 48000 / 25;
    std::vector<std::string> words{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc2=s=" + std::string(c.size) + ":r=25,trim=start_frame=" + std::to_string(firstFrame)
            + ":end_frame=" + std::to_string(firstFrame + frames) + ",setpts=PTS-STARTPTS",
        "-f", "lavfi", "-i",
        "anoisesrc=r=48000:color=pink:a=0.3:seed=" + std::to_string(seed) + ",atrim=end_sample="
            + std::to_string(audioSamples),
        "-map", "0:v", "-map", "1:a", "-fflags", "+bitexact"};
    std::istringstream options(c.videoOptions);
    for (std::string word; options >> word;) words.push_back(word);
    words.insert(words.end(), {"-c:a", "pcm_s16le", "-ac", "2", movie});
    const ProgramResult run = runProgram(words);
    return run.exitCode == 0 ? run.output + run.errors : "<ffmpeg exited " + std::to_string(run.exitCode) + "> " + run.errors;
}

// Where the top-level moov atom of a movie starts; the file's size when there is none.
std::size_t moovAt(const Bytes& file)
{
    std::size_t pos = 0;
    while (file.size() - pos >= 8) {
        const std::uint64_t size = std::uint64_t {file[pos]} << 24 | file[pos + 1] << 16 | file[pos + 2] << 8
                                   | file[pos + 3];
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                file.begin() + static_cast<std::ptrdiff_t>(pos + 8), "moov"))
            return pos;
        if (size < 8 || size > file.size() - pos) break;
        pos += size;
    }
    return file.size();
}

class FrameVideoClips : public testing::TestWithParam<ClipCase> {};

TEST_P(FrameVideoClips, EachRecordingIsAClipWithItsFramesAndAudio)
{
    REQUIRE_FFMPEG();
    const ClipCase& c = GetParam();
    ScratchDirectory dir;
    const std::string reference = dir.file("reference.mov");
    const std::vector<std::string> recordings{dir.file("first.mov"), dir.file("second.mov")};
    ASSERT_EQ(record(reference, c, 0, c.referenceFrames, 1), "");
    ASSERT_EQ(record(recordings[0], c, 100, kRecordingFrames, 2), "");
    ASSERT_EQ(record(recordings[1], c, 300, kRecordingFrames, 3), "");
    Bytes card = readFile(recordings[0]);
    const Bytes second = readFile(recordings[1]);
    card.insert(card.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(moovAt(second)));

    const std::string out = dir.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", dir.write("card.mov", card), "-ref", reference, "-o", out, "-nfd"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(dir.file("repaired_1.mov"))) << run.output;
    const std::vector<std::string> clips{out, dir.file("repaired_1.mov")};
    EXPECT_FALSE(std::filesystem::exists(dir.file("repaired_2.mov")));

    for (std::size_t i = 0; i < clips.size(); ++i) {
        SCOPED_TRACE(clips[i]);
        const Bytes recFile = readFile(recordings[i]);
        const Bytes outFile = readFile(clips[i]);
        expectRecordingsVideo(recordings[i], recFile, clips[i], outFile);
        if (HasFatalFailure()) return;
        EXPECT_EQ(decodeErrors(clips[i]), "");
        // Every piece of audio is the recording's own: no index or header bytes.
        const Bytes recAudio = streamBytes(recordings[i], "a");
        for (const Packet& p : packets(clips[i], "a"))
            EXPECT_TRUE(contains(recAudio, bytesOf(outFile, p))) << "audio at " << p.pos << " size " << p.size;
    }
    // The first clip ends with the audio that followed its last frame.
    const Bytes first = readFile(recordings[0]);
    const Packet last = packets(recordings[0], "v").back();
    const auto trailing = first.begin() + static_cast<std::ptrdiff_t>(last.pos + last.size);
    ASSERT_GE(first.end() - trailing, 4096);
    EXPECT_TRUE(contains(streamBytes(out, "a"), Bytes(trailing, trailing + 4096)));
}

// A first recording too short for the sightings rule (fewer than 30
// samples) is still a clip of its own: the file header after its index starts
// the next one; no audio comes from the index and header between them.
TEST(FrameVideoClips, AShortFirstRecordingIsAClipOfItsOwn)
{
    REQUIRE_FFMPEG();
    for (const char* name : {"prores422hq_twos", "dv_pal_sowt", "aic_sowt"}) {
        SCOPED_TRACE(name);
        ScratchDirectory dir;
        // The broken file is the recording cut at its index: the same frames and audio again.
        Bytes card = readFile(testdata::fixture(name, "rec"));
        const Bytes broken = readFile(testdata::fixture(name, "broken"));
        card.insert(card.end(), broken.begin(), broken.end());
        const std::string out = dir.file("repaired.mov");
        const VantrelResult run = runVantrel(
            {"-i", dir.write("card.mov", card), "-ref", testdata::fixture(name, "ref"), "-o", out, "-nfd"},
            dir.path().string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Bytes recAudio = streamBytes(testdata::fixture(name, "rec"), "a");
        for (const std::string& clip : {out, dir.file("repaired_1.mov")}) {
            SCOPED_TRACE(clip);
            ASSERT_TRUE(std::filesystem::exists(clip));
            EXPECT_EQ(packets(clip, "v").size(), packets(testdata::fixture(name, "rec"), "v").size());
            const Bytes outFile = readFile(clip);
            for (const Packet& p : packets(clip, "a"))
                EXPECT_TRUE(contains(recAudio, bytesOf(outFile, p))) << "audio at " << p.pos << " size " << p.size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, FrameVideoClips, testing::ValuesIn(kClipCases),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.family); });

} // namespace
