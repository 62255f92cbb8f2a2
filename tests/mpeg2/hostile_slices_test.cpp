// Slices that do not read to the end: hostile bits end the read early (in
// time linear in their size), and a picture cut or damaged in its last row
// has no end, so that the analyser keeps to the next start code.

#include "mpeg2/PictureEnd.h"
#include "mpeg2/SliceReader.h"
#include "support/bit_string.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

using Bits = BitString;

// A 4:2:0 progressive I picture of 2 x 2 macroblocks, frame DCT.
mpeg2::PictureLayout smallIntraPicture()
{
    mpeg2::PictureLayout layout;
    layout.mb_width = 2;
    layout.mb_height = 2;
    layout.picture.picture_coding_type = 1;
    layout.coding.picture_structure = mpeg2::kFramePicture;
    layout.coding.frame_pred_frame_dct = true;
    for (auto& direction : layout.coding.f_code)
        for (unsigned& code : direction) code = 15;
    return layout;
}

// Start code of the slice in row `row` (from 0), quantiser_scale_code 1, no extra information.
Bits sliceHeader(int row)
{
    Bits bits;
    bits.put("0000 0000 0000 0000 0000 0001");
    for (int bit = 7; bit >= 0; --bit) bits.put(((row + 1) >> bit & 1) != 0 ? "1" : "0");
    return bits.put("00001 0");
}

// An intra macroblock whose six blocks hold a DC of size 0 and nothing else:
// macroblock_type Intra, then per block the DC size 0 and end of block.
const char* kEmptyIntraMacroblock = "1  100 10  100 10  100 10  100 10  00 10  00 10";

TEST(HostileSlices, AWellFormedSliceReadsToThePictureEnd)
{
    // The control for the cases below: row 1 holds the picture's last macroblock.
    Bits bits = sliceHeader(1);
    bits.put("1").put(kEmptyIntraMacroblock).put("1").put(kEmptyIntraMacroblock);
    const mpeg2::SliceRead read = mpeg2::readSlice(bits.bytes(), smallIntraPicture());
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.endsPicture);
}

// Each after the slice header of row 1.
using HostileCase = HostileBits;

const HostileCase kHostile[] = {
    // macroblock_escape after escape: more macroblocks than the row holds.
    {"endless_macroblock_escapes", "", "0000 0001 000", 200000},
    // An increment past the row's end.
    {"address_past_the_row", "", "0000 0011 000", 1},
    // A DCT coefficient escape with run 0, again and again: past the 64
    // coefficients of a block.
    {"endless_coefficient_escapes", "1 1 100", "000001 000000 000000000001", 100000},
    // Ones: intra macroblocks with the largest DC and coefficients of run 0
    // until the block overflows.
    {"all_ones", "", "1111 1111", 100000},
    // Zeros after the header: no macroblock_address_increment.
    {"no_macroblock", "", "0000 0000", 1000},
    // A slice that stops inside its first macroblock's blocks.
    {"cut_inside_a_block", "1 1 100", "0100", 1},
};

class HostileSlice : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSlice, ReadEndsWithoutAnEnd)
{
    const HostileCase& c = GetParam();
    Bits bits = sliceHeader(1);
    bits.put(c.prefix).put(c.repeated, c.times);
    const mpeg2::SliceRead read = mpeg2::readSlice(bits.bytes(), smallIntraPicture());
    EXPECT_FALSE(read.ok && read.endsPicture);
}

INSTANTIATE_TEST_SUITE_P(Bits, HostileSlice, testing::ValuesIn(kHostile),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HostileSlices, ASliceStartCodeBeyondThePictureOpensNoRow)
{
    const Bits bits = sliceHeader(2);
    EXPECT_EQ(mpeg2::sliceRow(bits.bytes(), smallIntraPicture()), -1);
}

// The first picture of a real stream (an I picture), up to the next picture.
struct FirstPicture {
    Bytes bytes;
    mpeg2::SequenceHeaders sequence;
    std::size_t lastSlice = 0;
};

FirstPicture firstPicture()
{
    const Bytes stream = readFile(testdata::fixture("mpeg2/data/p420.m2v"));
    FirstPicture first;
    EXPECT_TRUE(mpeg2::readSequenceHeaders(stream, first.sequence));
    std::size_t picture = 0;
    std::size_t at = 0;
    for (at = mpeg2::nextStartCode(stream, 0); at < stream.size(); at = mpeg2::nextStartCode(stream, at + 4)) {
        const int code = mpeg2::startCodeAt(stream, at);
        if (code != mpeg2::kPictureStartCode) continue;
        if (picture != 0) break;
        picture = at;
    }
    first.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(picture), stream.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t s = mpeg2::nextStartCode(first.bytes, 4); s < first.bytes.size(); s = mpeg2::nextStartCode(first.bytes, s + 4))
        first.lastSlice = s;
    return first;
}

TEST(PictureEnds, AWholePictureEndsWhereItsLastSliceEnds)
{
    const FirstPicture first = firstPicture();
    const mpeg2::PictureEnd end = mpeg2::pictureEnd(first.bytes, first.sequence);
    EXPECT_EQ(end.end, first.bytes.size());
    // Sound after the picture is not read as part of it.
    Bytes withSound = first.bytes;
    withSound.insert(withSound.end(), 3000, 0x5A);
    EXPECT_EQ(mpeg2::pictureEnd(withSound, first.sequence).end, first.bytes.size());
}

TEST(PictureEnds, APictureCutOrDamagedInItsLastSliceHasNoEnd)
{
    const FirstPicture first = firstPicture();
    ASSERT_GT(first.bytes.size() - first.lastSlice, 40u);
    Bytes cut(first.bytes.begin(), first.bytes.begin() + static_cast<std::ptrdiff_t>(first.lastSlice + 20));
    EXPECT_EQ(mpeg2::pictureEnd(cut, first.sequence).end, 0u);
    Bytes damaged = first.bytes;
    std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(first.lastSlice + 8), damaged.end(), 0xFF);
    const mpeg2::PictureEnd end = mpeg2::pictureEnd(damaged, first.sequence);
    EXPECT_EQ(end.end, 0u);
    EXPECT_STREQ(end.failure, "slices end before the last macroblock");
}

}  // namespace
