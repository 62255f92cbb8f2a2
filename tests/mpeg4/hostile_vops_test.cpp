// VOPs that do not read to their end: hostile bits end the read early (in
// time linear in their size) and tell no end, so that the analyser keeps to
// the next start code.

#include "mpeg4/VideoObjectLayer.h"
#include "mpeg4/VopEnd.h"
#include "support/bit_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bits with the stuffing before a start code: a 0, then 1s to the byte boundary.
class Bits : public BitString {
public:
    Bits& put(const std::string& bits, int times = 1)
    {
        BitString::put(bits, times);
        return *this;
    }
    Bits& stuff()
    {
        put("0");
        while (bitCount() % 8 != 0) put("1");
        return *this;
    }
};

// 2 x 2 macroblocks, 25 time increments a second (5 bits), video packets allowed.
mpeg4::VideoObjectLayer smallLayer()
{
    mpeg4::VideoObjectLayer layer;
    layer.vop_time_increment_resolution = 25;
    layer.video_object_layer_width = 32;
    layer.video_object_layer_height = 32;
    layer.resync_marker_disable = false;
    layer.sizeRead = true;
    layer.complete = true;
    return layer;
}

// The start code and header of an I-VOP: DC coded apart, quantiser 6.
Bits intraVopHeader()
{
    Bits bits;
    return bits.put("0000 0000 0000 0000 0000 0001 1011 0110").put("00 0 1 00000 1 1 000 00110");
}

// An intra macroblock with no coefficient: mcbpc, ac_pred_flag, cbpy 0, DC sizes 0.
const char* kEmptyIntraMacroblock = "1 0 0011  011 011 011 011  11 11";

mpeg4::VopEnd readVop(const Bits& bits)
{
    mpeg4::VopReader reader;
    EXPECT_EQ(reader.setLayer(smallLayer()), nullptr);
    return reader.read(bits.bytes());
}

TEST(HostileVops, AWellFormedVopReadsToItsStuffing)
{
    // The control for the cases below.
    Bits bits = intraVopHeader();
    bits.put(kEmptyIntraMacroblock, 4).stuff();
    const std::size_t end = bits.bytes().size();
    bits.put("0101 0101", 64); // sound after the VOP
    EXPECT_EQ(readVop(bits).end, end);
}

// Each after the VOP header.
using HostileCase = HostileBits;

const HostileCase kHostile[] = {
    // A coefficient escape of mode 3 with run 0 and not last, again and
    // again: past the 64 coefficients of a block.
    {"endless_coefficient_escapes", "1 0 1111 011", "0000011 11 0 000000 1 000000000001 1", 100000},
    // More macroblocks than the frame holds: no stuffing after the fourth.
    {"more_macroblocks_than_the_frame", "", kEmptyIntraMacroblock, 100000},
    // mcbpc stuffing that never ends.
    {"endless_mcbpc_stuffing", "", "0000 0000 1", 100000},
    {"all_ones", "", "1111 1111", 100000},
    {"all_zeros", "", "0000 0000", 100000},
    // A VOP that stops inside its first macroblock's blocks.
    {"cut_inside_a_block", "1 0 1111 011", "01", 1},
};

class HostileVop : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileVop, ReadEndsWithoutAnEnd)
{
    const HostileCase& c = GetParam();
    Bits bits = intraVopHeader();
    bits.put(c.prefix).put(c.repeated, c.times);
    const mpeg4::VopEnd end = readVop(bits);
    EXPECT_EQ(end.end, 0u);
    EXPECT_NE(end.failure, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bits, HostileVop, testing::ValuesIn(kHostile),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HostileVops, EndlessModuloTimeBaseEndsAtTheBytes)
{
    Bits bits;
    bits.put("0000 0000 0000 0000 0000 0001 1011 0110").put("00").put("1111 1111", 100000);
    EXPECT_EQ(readVop(bits).end, 0u);
}

TEST(HostileVops, ABVopAfterAnUnreadReferenceTellsNoEnd)
{
    mpeg4::VopReader reader;
    ASSERT_EQ(reader.setLayer(smallLayer()), nullptr);
    Bits bits;
    // B-VOP header: fcodes 1 and 1; every macroblock direct and not coded.
    bits.put("0000 0000 0000 0000 0000 0001 1011 0110").put("10 0 1 00000 1 1 000 00110 001 001").put("1", 4).stuff();
    EXPECT_EQ(reader.read(bits.bytes()).end, 0u);
}

TEST(HostileVops, VideoPacketsThatOpenAtOneMacroblockTellNoEnd)
{
    Bits bits = intraVopHeader();
    bits.put(kEmptyIntraMacroblock).stuff();
    // Resync marker, macroblock_number 1, quant_scale 6, no header extension: again and again.
    for (int i = 0; i < 100000; ++i) bits.put("0000 0000 0000 0000 1  01 00110 0").stuff();
    const mpeg4::VopEnd end = readVop(bits);
    EXPECT_EQ(end.end, 0u);
    EXPECT_STREQ(end.failure, "a video packet out of order");
}

} // namespace
