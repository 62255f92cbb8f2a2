// Cards that hold several recordings back to back, each with its moov after
// its media, repaired with new-clip detection: one clip per recording, each
// with every picture of it byte for byte, each decoding cleanly. Whatever
// lies in one recording's moov (the hvcC parameter sets, the tables) must
// not be read as video reaching into the next recording.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Card {
    const char* name;
    const char* extension;
    int recordings;
    // The last recording keeps its moov, or stops before it as a camera
    // that lost power leaves it.
    bool lastIndexKept;
};

std::string recording(const Card& card, const char* part)
{
    return testdata::fixture("cards/data/" + std::string(card.name) + "." + card.extension, part);
}

constexpr const char* kParts[] = {"rec", "second", "third"};

class CardRepair : public testing::TestWithParam<Card> {};

TEST_P(CardRepair, EachRecordingBecomesOneWholeClip)
{
    REQUIRE_FFMPEG();
    const Card& card = GetParam();
    ScratchDirectory dir;
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < card.recordings; ++k) {
        std::vector<std::uint8_t> movie = readFile(recording(card, kParts[k]));
        if (k + 1 == card.recordings && !card.lastIndexKept) movie = withoutIndex(movie);
        bytes.insert(bytes.end(), movie.begin(), movie.end());
    }
    const std::string ext = card.extension;
    const std::string input = dir.write("card." + ext, bytes);
    const VantrelResult run = runVantrel(
        {"-i", input, "-ref", recording(card, "ref"), "-o", dir.file("repaired." + ext), "-nfd"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    for (int k = 0; k < card.recordings; ++k) {
        const std::string clip = dir.file(k == 0 ? "repaired." + ext : "repaired_" + std::to_string(k) + "." + ext);
        ASSERT_TRUE(std::filesystem::exists(clip)) << clip;
        EXPECT_EQ(decodeErrors(clip), "") << clip;
        EXPECT_EQ(videoPackets(clip), videoPackets(recording(card, kParts[k]))) << clip;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("repaired_" + std::to_string(card.recordings) + "." + ext)));
}

INSTANTIATE_TEST_SUITE_P(Cards, CardRepair,
    testing::Values(Card {"h264_camera", "mp4", 3, false}, Card {"h264_camera", "mp4", 2, true},
        Card {"hevc_card", "mov", 2, false}, Card {"hevc_card", "mov", 3, true}, Card {"mjpeg_card", "mov", 3, false},
        Card {"mjpeg_card", "mov", 2, true}),
    [](const testing::TestParamInfo<Card>& info) {
        return std::string(info.param.name) + "_" + std::to_string(info.param.recordings)
            + (info.param.lastIndexKept ? "_indexed" : "_cut");
    });

} // namespace
