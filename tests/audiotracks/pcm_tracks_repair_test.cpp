// Every PCM frame of every PCM track comes back byte for byte, each track
// with its own bytes, beside field pictures and frames alike, and no chunk
// of one codec becomes a sample of another: the recordings cut at their
// index, and again inside a picture halfway through, repaired with the
// options the README names. A real decoder reads every repair.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char* name;     // as testdata::fixture names it
    const char* label;    // of the test's name
    std::vector<std::string> options;
    bool cutInsidePicture;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.label;
}

// The bytes of each packet of an audio stream that lies wholly before `end`.
std::vector<Bytes> audioPackets(const std::string& movie, const Bytes& file, int stream, std::uint64_t end)
{
    std::vector<Bytes> found;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, "a:" + std::to_string(stream))) {
        const auto pos = static_cast<std::uint64_t>(packet.pos);
        if (packet.pos < 0 || pos + packet.size > end || pos + packet.size > file.size()) continue;
        found.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(pos),
            file.begin() + static_cast<std::ptrdiff_t>(pos + packet.size));
    }
    return found;
}

std::size_t picturesBefore(const std::string& movie, std::uint64_t end)
{
    std::size_t count = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, "v:0"))
        if (packet.pos >= 0 && static_cast<std::uint64_t>(packet.pos) + packet.size <= end) ++count;
    return count;
}

Bytes joined(const std::vector<Bytes>& packets)
{
    Bytes all;
    for (const Bytes& packet : packets) all.insert(all.end(), packet.begin(), packet.end());
    return all;
}

int audioStreams(const std::string& movie)
{
    int count = 0;
    while (!ffprobe::stream(movie, "a:" + std::to_string(count)).text("codec_name").empty()) ++count;
    return count;
}

class PcmTracksRepair : public testing::TestWithParam<Case> {};

TEST_P(PcmTracksRepair, EveryFrameInItsOwnTrack)
{
    REQUIRE_FFMPEG();
    const Case& c = GetParam();
    const std::string recording = testdata::fixture(c.name, "rec");
    const Bytes recFile = readFile(recording);
    Bytes broken = withoutIndex(recFile);
    if (c.cutInsidePicture) broken.resize(insidePictureHalfway(recording, broken.size()));
    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> arguments{"-i", dir.write("broken.mov", broken), "-ref", testdata::fixture(c.name, "ref"),
        "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    EXPECT_EQ(decodeErrors(out), "");
    std::vector<VideoPacket> pictures = videoPackets(recording);
    pictures.resize(picturesBefore(recording, broken.size()));
    EXPECT_EQ(videoPackets(out), pictures);
    const Bytes outFile = readFile(out);
    const int streams = audioStreams(recording);
    ASSERT_EQ(audioStreams(out), streams);
    for (int k = 0; k < streams; ++k) {
        SCOPED_TRACE("audio stream " + std::to_string(k));
        const std::string codec = ffprobe::stream(recording, "a:" + std::to_string(k)).text("codec_name");
        ASSERT_EQ(ffprobe::stream(out, "a:" + std::to_string(k)).text("codec_name"), codec);
        const std::vector<Bytes> wanted = audioPackets(recording, recFile, k, broken.size());
        const std::vector<Bytes> found = audioPackets(out, outFile, k, outFile.size());
        ASSERT_FALSE(wanted.empty());
        if (codec.rfind("pcm_", 0) == 0) {
            EXPECT_TRUE(joined(found) == joined(wanted)) << joined(found).size() << " bytes of " << joined(wanted).size();
            continue;
        }
        // Compressed sound: each sample is one of the recording's, never another track's chunk.
        for (const Bytes& packet : found)
            EXPECT_NE(std::find(wanted.begin(), wanted.end(), packet), wanted.end()) << packet.size() << " bytes";
    }
}

const Case kCases[] = {
    // Two field pictures a sample, 1601 and 1602 PCM frames after each: each
    // gap whole, and with the PCM walk.
    {"pictureorder/data/paff_poc0_twos.mov", "FieldPicturesPocType0", {"-single"}, false},
    {"pictureorder/data/paff_poc0_twos.mov", "FieldPicturesPocType0Cut", {"-single"}, true},
    {"pictureorder/data/paff_poc1_twos.mov", "FieldPicturesPocType1", {"-single"}, false},
    {"pictureorder/data/paff_poc1_twos.mov", "FieldPicturesPocType1Cut", {"-single"}, true},
    {"pictureorder/data/paff_poc0_twos.mov", "FieldPicturesPocType0WithPcmOption", {"-single", "-pcm"}, false},
    {"pictureorder/data/paff_poc0_twos.mov", "FieldPicturesPocType0WithPcmOptionCut", {"-single", "-pcm"}, true},
    {"pictureorder/data/paff_poc1_twos.mov", "FieldPicturesPocType1WithPcmOption", {"-single", "-pcm"}, false},
    {"pictureorder/data/paff_poc1_twos.mov", "FieldPicturesPocType1WithPcmOptionCut", {"-single", "-pcm"}, true},
    // 16-bit stereo little-endian beside 24-bit mono big-endian, ffmpeg's interleave.
    {"audiotracks/data/sowt_in24.mov", "TwoFormats", {"-single"}, false},
    {"audiotracks/data/sowt_in24.mov", "TwoFormatsCut", {"-single"}, true},
    {"audiotracks/data/sowt_in24.mov", "TwoFormatsWithPcmOption", {"-single", "-pcm"}, false},
    {"audiotracks/data/sowt_in24.mov", "TwoFormatsWithPcmOptionCut", {"-single", "-pcm"}, true},
    // The same behind an AAC track.
    {"audiotracks/data/aac_sowt_in24.mov", "AacAndTwoFormats", {"-single"}, false},
    {"audiotracks/data/aac_sowt_in24.mov", "AacAndTwoFormatsCut", {"-single"}, true},
    {"audiotracks/data/aac_sowt_in24.mov", "AacAndTwoFormatsWithAacOption", {"-single", "-aac"}, false},
    {"audiotracks/data/aac_sowt_in24.mov", "AacAndTwoFormatsWithAacOptionCut", {"-single", "-aac"}, true},
};

INSTANTIATE_TEST_SUITE_P(Recordings, PcmTracksRepair, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
