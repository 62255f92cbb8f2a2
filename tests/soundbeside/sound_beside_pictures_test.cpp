// The sound a repair writes is the sound recorded beside the pictures: no
// picture bytes read as sound when an option does not fit the recording, AAC
// one frame a sample however short the gap, and never more sound than the
// pictures' span and one chunk of the reference's audio.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include "movie/RefFile.h"
#include "qt/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kSeveralSlices = "option -single does not fit the recording: its pictures are several slices each";
const std::string kTooMuchSound = "more sound than the recording can hold";

enum class Input {
    Broken,      // the committed broken copy
    CutAtIndex,  // the recording cut where its moov atom starts
    WithTone     // the broken copy and 3 s of a tone after it, sound with no picture beside it
};

struct Case {
    const char* name;
    const char* fixture;
    Input input;
    std::vector<std::string> options;
    // WARNINGs the run must and must not write.
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
    // Each audio sample is one of the recording's, in its order.
    bool samplesAsRecorded = false;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The bytes of `recording` up to its top-level moov atom.
std::vector<std::uint8_t> cutAtIndex(const std::string& recording)
{
    std::vector<std::uint8_t> bytes = readFile(recording);
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t size = std::uint64_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        if (std::string(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 8) == "moov") break;
        if (size < 8) break;
        at += size;
    }
    bytes.resize(std::min(at, bytes.size()));
    return bytes;
}

// 3 s of a 300 Hz tone, 16-bit little-endian mono at 48 kHz: a waveform
// every PCM rule takes for sound.
std::vector<std::uint8_t> tone()
{
    constexpr int kRate = 48000;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3 * kRate; ++i) {
        const auto value = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 300 * i / kRate));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    return bytes;
}

std::string inputOf(const Case& c, const ScratchDirectory& scratch)
{
    if (c.input == Input::Broken) return testdata::fixture(c.fixture, "broken");
    std::vector<std::uint8_t> bytes =
        c.input == Input::CutAtIndex ? cutAtIndex(testdata::fixture(c.fixture, "rec")) : readFile(testdata::fixture(c.fixture, "broken"));
    if (c.input == Input::WithTone) {
        const std::vector<std::uint8_t> sound = tone();
        bytes.insert(bytes.end(), sound.begin(), sound.end());
    }
    const std::string path = scratch.file("input.mov");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

// Seconds of one audio chunk of the reference, as its tables lay it out.
double referenceChunkSeconds(const std::string& reference)
{
    RefFile ref(reference, false);
    ref.analyseChunks();
    const QTTrack* track = ref.getAudioTrack(0);
    if (!track || track->mediaTimescale == 0) return 0.0;
    return static_cast<double>(ref.getAudioSamplesPerChunk()) * track->sampleDuration / track->mediaTimescale;
}

double durationOf(const std::string& movie, const std::string& stream)
{
    return ffprobe::stream(movie, stream).real("duration", 0.0);
}

std::vector<std::uint64_t> sizesOf(const std::vector<ffprobe::Packet>& packets)
{
    std::vector<std::uint64_t> sizes;
    for (const ffprobe::Packet& packet : packets) sizes.push_back(packet.size);
    return sizes;
}

class SoundBesidePictures : public testing::TestWithParam<Case> {};

TEST_P(SoundBesidePictures, IsTheSoundRecordedBesideThem)
{
    REQUIRE_FFMPEG();
    const Case& c = GetParam();
    ScratchDirectory scratch;
    const std::string recording = testdata::fixture(c.fixture, "rec");
    const std::string reference = testdata::fixture(c.fixture, "ref");
    std::vector<std::string> arguments{"-i", inputOf(c, scratch), "-ref", reference, "-o", "x.mov"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line : c.said)
        EXPECT_NE(run.output.find("[WARNING] " + line), std::string::npos) << line << "\n" << run.output;
    for (const std::string& line : c.unsaid) EXPECT_EQ(run.output.find(line), std::string::npos) << run.output;

    const std::string movie = scratch.file("x.mov");
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_EQ(decodedFrames(movie), packetCount(recording));
    // Within one chunk of the reference's audio of the pictures' span, and
    // of the sound the recording holds.
    const double chunk = referenceChunkSeconds(reference);
    ASSERT_GT(chunk, 0.0);
    const double slack = chunk + 0.001;
    const double sound = durationOf(movie, "a:0");
    EXPECT_LE(sound, durationOf(movie, "v:0") + slack);
    EXPECT_NEAR(sound, durationOf(recording, "a:0"), slack);
    if (c.samplesAsRecorded) {
        EXPECT_EQ(sizesOf(ffprobe::packets(movie, "a:0")), sizesOf(ffprobe::packets(recording, "a:0")));
    }
}

const Case kCases[] = {
    // Four slices a picture: under "-single" the slices after each picture's
    // first stay in it, and the option is named.
    {"several_slices_single", "bigpictures/data/camera_sowt", Input::Broken, {"-single"}, {kSeveralSlices},
        {kTooMuchSound}},
    {"several_slices_single_pcm", "bigpictures/data/camera_sowt", Input::Broken, {"-single", "-pcm"}, {kSeveralSlices},
        {kTooMuchSound}},
    {"several_slices", "bigpictures/data/camera_sowt", Input::Broken, {}, {}, {kSeveralSlices, kTooMuchSound}},
    {"one_slice_single_pcm", "h264_nobframes_sowt", Input::Broken, {"-single", "-pcm"}, {}, {kSeveralSlices, kTooMuchSound}},
    // H.265 gaps of one or two AAC frames: each frame a sample of its own.
    {"hevc_short_aac_gaps", "emptyspace/data/hevc_camera", Input::CutAtIndex, {}, {}, {kTooMuchSound}, true},
    // A tone after the last picture, long beyond the pictures: the sound
    // recorded is kept, the rest refused.
    {"tone_after_pictures_single", "h264_nobframes_sowt", Input::WithTone, {"-single"}, {kTooMuchSound}, {}},
    {"tone_after_pictures_single_pcm", "h264_nobframes_sowt", Input::WithTone, {"-single", "-pcm"}, {kTooMuchSound}, {}},
};

INSTANTIATE_TEST_SUITE_P(Recordings, SoundBesidePictures, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
