// The macroblock layer read against real streams: in ffmpeg's MPEG-4 Part 2
// streams every VOP reads to exactly where the next start code begins, with
// the stuffing after its last macroblock; a layer with tools the reader
// leaves alone tells why, and no end.

#include "mpeg2/PictureEnd.h"
#include "mpeg4/VideoObjectLayer.h"
#include "mpeg4/VopEnd.h"
#include "mpeg4/VopHeader.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kVopStartCode = 0xB6;

struct StreamCase {
    const char* file;
    const char* what;
    // Whether the reader reads its VOPs (else why not).
    const char* failure;
    bool hasBidirectional;
};

// Made by tests/mpeg4/data/make-streams.sh.
const StreamCase kStreams[] = {
    {"simple.m4v", "I and P VOPs", nullptr, false},
    {"bframes.m4v", "B-VOPs, skipped macroblocks", nullptr, true},
    {"motion.m4v", "B-VOPs whose forward and backward fcodes differ", nullptr, true},
    {"fine.m4v", "quantiser 1: escape codes", nullptr, true},
    {"coarse.m4v", "quantiser 31: mostly skipped", nullptr, true},
    {"mv4_matrices.m4v", "four vectors, quantiser matrices", nullptr, true},
    {"packets.m4v", "video packets after resync markers", nullptr, true},
    {"qpel.m4v", "quarter samples", "quarter samples", true},
    {"partitioned.m4v", "data partitioning", "data partitioning", false},
};

class VopReaderStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VopReaderStreams, EveryVopReadsToTheNextStartCode)
{
    const StreamCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = readFile(testdata::fixture("mpeg4/data/" + std::string(c.file)));
    const Bytes stream(bytes);
    ASSERT_FALSE(stream.empty());
    const mpeg4::VideoObjectLayer layer = mpeg4::findVideoObjectLayer(stream);
    ASSERT_TRUE(layer.sizeRead);
    EXPECT_EQ(layer.video_object_layer_width, 176u);
    mpeg4::VopReader reader;
    const char* unread = reader.setLayer(layer);
    if (c.failure != nullptr) {
        ASSERT_NE(unread, nullptr);
        EXPECT_STREQ(unread, c.failure);
        return;
    }
    ASSERT_EQ(unread, nullptr);
    int vops = 0;
    bool bidirectionalSeen = false;
    for (std::size_t at = mpeg2::nextStartCode(stream, 0); at < stream.size(); at = mpeg2::nextStartCode(stream, at + 4)) {
        if (stream[at + 3] != kVopStartCode) continue;
        const std::size_t next = mpeg2::nextStartCode(stream, at + 4);
        const mpeg4::VopEnd end = reader.read(stream.subspan(at, next - at));
        ASSERT_EQ(end.end, next - at) << c.what << ": VOP " << vops << " type " << end.vop_coding_type << " at " << at << ": " << (end.failure ? end.failure : "ends early");
        bidirectionalSeen |= end.vop_coding_type == mpeg4::kBidirectionalVop;
        ++vops;
    }
    EXPECT_GE(vops, 6);
    EXPECT_EQ(bidirectionalSeen, c.hasBidirectional);
}

INSTANTIATE_TEST_SUITE_P(FfmpegStreams, VopReaderStreams, ::testing::ValuesIn(kStreams));
}
