// A reference with a second picture track, as a phone's motion photo holds
// one: a still of another size after the pictures, its parameter sets in
// front of it. The still comes back as a track of its own with the
// reference's sample entry; where it is not found it is named, and no track
// is written empty. The recording has no sound: nothing between its
// pictures is taken for a failed sound search.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/frame_md5.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const kName = "hevc/data/hevc_still_track.mp4";
const std::string kNotKept = "[WARNING] picture track 2 'hvc1' (352x288) is not kept: none of its pictures was found";

std::vector<std::string> hashesOf(const std::string& movie, const std::string& stream)
{
    std::vector<std::string> hashes;
    for (const FrameMd5Row& row : frameMd5({"-i", movie, "-map", "0:" + stream})) hashes.push_back(row.hash);
    return hashes;
}

std::vector<std::uint64_t> sizesOf(const std::string& movie, const std::string& stream)
{
    std::vector<std::uint64_t> sizes;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, stream)) sizes.push_back(packet.size);
    return sizes;
}

struct Repair {
    VantrelResult run;
    std::string movie;
};

Repair repair(ScratchDirectory& dir, const std::vector<std::uint8_t>& broken)
{
    const std::string input = dir.write("broken.mp4", broken);
    const std::string out = dir.file("repaired.mov");
    return {runVantrel({"-i", input, "-ref", testdata::fixture(kName, "ref"), "-o", out}, dir.path().string()), out};
}

std::int64_t stillOffset()
{
    const std::vector<ffprobe::Packet> still = ffprobe::packets(testdata::fixture(kName, "rec"), "v:1");
    return still.size() == 1 ? still[0].pos : -1;
}

TEST(HevcPictureTracks, StillComesBackAsATrackOfItsOwn)
{
    REQUIRE_FFMPEG();
    ScratchDirectory dir;
    const Repair made = repair(dir, readFile(testdata::fixture(kName, "broken")));
    ASSERT_EQ(made.run.exitCode, 0) << made.run.output;
    EXPECT_EQ(made.run.output.find("[ERROR]"), std::string::npos) << made.run.output;
    EXPECT_EQ(made.run.output.find("[WARNING] picture track"), std::string::npos) << made.run.output;

    const std::string recording = testdata::fixture(kName, "rec");
    const ffprobe::Stream still = ffprobe::stream(made.movie, "v:1");
    EXPECT_EQ(still.integer("width"), 352);
    EXPECT_EQ(still.integer("height"), 288);
    EXPECT_EQ(sizesOf(made.movie, "v:0"), sizesOf(recording, "v:0"));
    EXPECT_EQ(sizesOf(made.movie, "v:1"), sizesOf(recording, "v:1"));
    EXPECT_EQ(decodeErrors(made.movie), "");
    EXPECT_EQ(hashesOf(made.movie, "v:0"), hashesOf(recording, "v:0"));
    EXPECT_EQ(hashesOf(made.movie, "v:1"), hashesOf(recording, "v:1"));
}

TEST(HevcPictureTracks, StillNotFoundIsNamedAndNoTrackIsWrittenEmpty)
{
    REQUIRE_FFMPEG();
    const std::int64_t at = stillOffset();
    ASSERT_GT(at, 0);
    // The recording stopped before its still was written.
    std::vector<std::uint8_t> broken = readFile(testdata::fixture(kName, "broken"));
    broken.resize(static_cast<std::size_t>(at));
    ScratchDirectory dir;
    const Repair made = repair(dir, broken);
    ASSERT_EQ(made.run.exitCode, 0) << made.run.output;
    EXPECT_NE(made.run.output.find(kNotKept), std::string::npos) << made.run.output;
    const ffprobe::Probe probe = ffprobe::probe(made.movie);
    ASSERT_EQ(probe.streams.size(), 1u);
    EXPECT_EQ(sizesOf(made.movie, "v:0"), sizesOf(testdata::fixture(kName, "rec"), "v:0"));
}

TEST(HevcPictureTracks, DamageBetweenThePicturesIsNoSoundSearchFailure)
{
    REQUIRE_FFMPEG();
    const std::string recording = testdata::fixture(kName, "rec");
    const std::vector<ffprobe::Packet> pictures = ffprobe::packets(recording, "v:0");
    ASSERT_GT(pictures.size(), 11u);
    // Bytes of no track between two pictures, where a reference with sound has its sound.
    std::vector<std::uint8_t> broken = readFile(testdata::fixture(kName, "broken"));
    std::vector<std::uint8_t> damage;
    for (int i = 0; i < 600; ++i) damage.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    broken.insert(broken.begin() + pictures[11].pos, damage.begin(), damage.end());
    ScratchDirectory dir;
    const Repair made = repair(dir, broken);
    ASSERT_EQ(made.run.exitCode, 0) << made.run.output;
    EXPECT_EQ(made.run.output.find("[ERROR]"), std::string::npos) << made.run.output;
    EXPECT_EQ(sizesOf(made.movie, "v:0"), sizesOf(recording, "v:0"));
    EXPECT_EQ(sizesOf(made.movie, "v:1"), sizesOf(recording, "v:1"));
}

} // namespace
