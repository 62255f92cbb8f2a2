// The sound at the edges of a recording, where no picture stands beside it
// (data/make-fixtures.sh): the sound a camera or ffmpeg wrote ahead of its
// pictures, which a recording cut inside its last picture holds past that
// picture's time, AAC and PCM; the first AAC frame, right after the media
// data header before any picture, and tiny silent last frames at device
// sizes; beside MPEG-2, no frame of chance from inside a picture. Every
// sound frame the input holds comes back byte for byte, in its order, and a
// real decoder plays the repair.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/recording_audio_frames.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class Cut {
    AtIndex,      // the recording without its index
    InLastPicture // and cut in the middle of a picture near its end
};

struct EdgeCase {
    const char* name;
    const char* fixture; // under soundedges/data, with its extension
    Cut cut;
    std::vector<std::string> options;
};

void PrintTo(const EdgeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The middle of the first picture that reaches past nine tenths of the media
// bytes: a camera stopped while writing it.
std::uint64_t insideLastPicture(const std::string& recording, std::uint64_t mediaEnd)
{
    const std::uint64_t target = mediaEnd / 10 * 9;
    for (const ffprobe::Packet& packet : ffprobe::packets(recording, "v:0"))
        if (packet.pos >= 0 && static_cast<std::uint64_t>(packet.pos) + packet.size > target)
            return static_cast<std::uint64_t>(packet.pos) + packet.size / 2;
    return target;
}

// The sound packets of the recording that lie wholly before `end`, one after the other.
std::vector<std::uint8_t> soundBefore(const std::string& recording, const std::vector<std::uint8_t>& bytes,
    std::uint64_t end, int& packets)
{
    std::vector<std::uint8_t> sound;
    packets = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(recording, "a:0")) {
        const auto at = static_cast<std::uint64_t>(packet.pos);
        if (packet.pos < 0 || at + packet.size > end) continue;
        sound.insert(sound.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + packet.size));
        ++packets;
    }
    return sound;
}

std::vector<std::uint8_t> streamBytes(const std::string& movie, const std::string& out)
{
    runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", movie, "-map", "0:a:0", "-c", "copy", "-f", "data", out});
    return readFile(out);
}

class SoundEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(SoundEdges, EverySoundFrameComesBack)
{
    REQUIRE_FFMPEG();
    const EdgeCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string name = std::string("soundedges/data/") + c.fixture;
    const std::string recording = testdata::fixture(name, "rec");
    const std::vector<std::uint8_t> recorded = readFile(recording);
    std::vector<std::uint8_t> input = withoutIndex(recorded);
    if (c.cut == Cut::InLastPicture) input.resize(insideLastPicture(recording, input.size()));
    const std::string broken = scratch.file("broken");
    std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), static_cast<long>(input.size()));

    const std::string movie = scratch.file("repaired.mov");
    std::vector<std::string> arguments{"-i", broken, "-ref", testdata::fixture(name, "ref"), "-o", movie};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    EXPECT_EQ(decodeErrors(movie), "");
    int packets = 0;
    const std::vector<std::uint8_t> expected = soundBefore(recording, recorded, input.size(), packets);
    ASSERT_GT(packets, 0);
    // Compressed frames one a sample; PCM in chunks of the repair's own.
    if (samplebytes::pcmFrameBytes(recording) == 0) {
        EXPECT_EQ(packetCount(movie, "a:0"), packets);
    }
    EXPECT_TRUE(streamBytes(movie, scratch.file("sound.bin")) == expected) << "the sound differs from the recording's";
}

const EdgeCase kCases[] = {
    // Sound half a second ahead of the pictures in ffmpeg's interleave.
    {"aac_preload_single_aac", "aac_preload.mov", Cut::InLastPicture, {"-single", "-aac"}},
    {"aac_preload_single", "aac_preload.mov", Cut::InLastPicture, {"-single"}},
    {"sowt_preload_single_pcm", "sowt_preload.mov", Cut::InLastPicture, {"-single", "-pcm"}},
    // A camera's half-second chunks, the sound of each span before its pictures.
    {"aac_camera", "aac_camera.mov", Cut::InLastPicture, {}},
    {"sowt_camera_pcm", "sowt_camera.mov", Cut::InLastPicture, {"-pcm"}},
    // The first frame at the media data's start and tiny silent last ones.
    {"dash_mono22_single_aac", "dash_mono22.mp4", Cut::AtIndex, {"-single", "-aac"}},
    {"dash_mono22_single", "dash_mono22.mp4", Cut::AtIndex, {"-single"}},
    {"hfr_720p120_single_aac", "hfr_720p120.mp4", Cut::AtIndex, {"-single", "-aac"}},
    {"hfr_720p120_single", "hfr_720p120.mp4", Cut::AtIndex, {"-single"}},
    {"android_baseline_single_aac", "android_baseline.mp4", Cut::AtIndex, {"-single", "-aac"}},
    {"android_baseline_single", "android_baseline.mp4", Cut::AtIndex, {"-single"}},
    // Beside MPEG-2, frames that open with a fill element and no chance
    // frame inside a picture, though the reference's first chunk is one frame.
    {"mpeg2_aac", "mpeg2_aac.mp4", Cut::AtIndex, {}},
};

INSTANTIATE_TEST_SUITE_P(Recordings, SoundEdges, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

} // namespace
