// The scan record of one H.265 NAL unit and the picture order count rule.

#include "core/atom_names.h"
#include "h265/H265Header.h"
#include "h265/HevcReader.h"
#include "h265/HevcUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The two header bytes of a unit, whether readNalHeader must accept them, and the nal_unit_type
// expected. The type is compared only in accepted rows.
struct HeaderCase {
    std::uint8_t first, second;
    bool accepted;
    std::uint32_t type;
};

TEST(H265Header, ReadsAndRefusesNalHeaders)
{
    // H.265 packs the two bytes as one forbidden bit, six type bits, six layer id bits and three
    // bits of temporal id plus one. So 0x40 >> 1 is 32 and 0x26 >> 1 is 19. The low bit of the
    // first byte is the top bit of the layer id, which is why 0x27 gives layer 32.
    const HeaderCase cases[] = {
        {0x40, 0x01, true, 32},   // VPS
        {0x26, 0x01, true, 19},   // IDR_W_RADL
        {0x26, 0x00, false, 19},  // nuh_temporal_id_plus1 0
        {0x26, 0x09, false, 19},  // nuh_layer_id 1
        {0x27, 0x01, false, 19},  // nuh_layer_id 32
        {0x80, 0x01, false, 0},   // forbidden_zero_bit
    };
    for (const HeaderCase& c : cases) {
        // 0xAA stands before the length and must come back as prefixBytes[0]. The length bytes 00
        // 00 01 2C give 1 * 256 + 44 = 300, so 0xAA takes no part in it.
        const std::uint8_t bytes[7] = {0xAA, 0x00, 0x00, 0x01, 0x2C, c.first, c.second};
        H265Header header;
        EXPECT_EQ(header.readNalHeader(bytes, 2, false), c.accepted) << int(c.first) << " " << int(c.second);
        if (c.accepted) {
            EXPECT_EQ(header.nal_unit_type, c.type);
            header.calcNalLength();
            EXPECT_EQ(header.length, 300);
            EXPECT_EQ(header.prefixBytes[0], 0xAA);
        }
    }
    H265Header header;
    const std::uint8_t bytes[7] = {1, 2, 3, 4, 5, 0x40, 0x01};
    EXPECT_FALSE(header.readNalHeader(bytes, 1, false));
    EXPECT_EQ(header.nal_unit_type, 47u);
    EXPECT_TRUE(header.readNalHeader(bytes, 2, true));
    // With the last argument true the prefix byte reads 0, although the second input byte is 2.
    EXPECT_EQ(header.prefixBytes[1], 0);
}

TEST(H265Header, FindsTwoAtomCodes)
{
    const std::string twelve = "xxmoovxxtrak";
    std::int32_t first = -1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(twelve.data());
    EXPECT_TRUE(H265Header::containsAtomCodes(bytes, 12, &first));
    EXPECT_EQ(first, 2);
    first = -1;
    // The first 8 bytes hold moov alone. One code is not enough for true, but its offset is still
    // written, so a false result can come with a position.
    EXPECT_FALSE(H265Header::containsAtomCodes(bytes, 8, &first));
    EXPECT_EQ(first, 2);
    const std::string twice = "moovmoov";
    EXPECT_TRUE(H265Header::containsAtomCodes(reinterpret_cast<const std::uint8_t*>(twice.data()), 8, &first));
    EXPECT_FALSE(H265Header::containsAtomCodes(bytes, 3, &first));
}

// Codes anywhere in a buffer, across the edges of the blocks that the search
// passes over whole, among bytes that begin codes but complete none.
TEST(H265Header, FindsAtomCodesAtEveryPosition)
{
    constexpr std::uint32_t size = 80;
    // The second filler is 11 bytes long, so its repeats start at different offsets within a 16 or
    // 32 byte block, and the letters that begin a code move across the block edges.
    for (const std::string filler : {"x", "mdsthHcoxtr"}) {
        const auto filled = [&filler](std::uint32_t first, std::uint32_t second) {
            std::string bytes;
            while (bytes.size() < size) bytes += filler;
            bytes.resize(size);
            if (first < size) bytes.replace(first, 4, "moov");
            // A position of 77 to 79 makes the string longer than 80 bytes, but the search is told
            // 80, so it sees only the first letters of co64 and must not count them. Position 80
            // leaves the second code out.
            if (second < size) bytes.replace(second, 4, "co64");
            return bytes;
        };
        // The second code starts at first + 4 or later, so it never overwrites the first. At first
        // = 76 only second = 80 remains, the case of a single code in the last four bytes.
        for (std::uint32_t first = 0; first + 4 <= size; ++first) {
            for (std::uint32_t second = first + 4; second <= size; ++second) {
                const std::string bytes = filled(first, second);
                std::int32_t found = -1;
                const bool two = second + 4 <= size;
                EXPECT_EQ(H265Header::containsAtomCodes(reinterpret_cast<const std::uint8_t*>(bytes.data()), size, &found),
                    two) << filler << " " << first << " " << second;
                EXPECT_EQ(found, static_cast<std::int32_t>(first)) << filler << " " << first << " " << second;
            }
        }
    }
}

// Every index atom's name counts, wherever in a block it stands; the names
// of a file's head and of free space are no index.
TEST(H265Header, CountsEveryIndexAtomNameAndNoOther)
{
    constexpr std::uint32_t size = 80;
    const auto holds = [](const char* first, const char* second, std::uint32_t secondAt, std::int32_t* found) {
        std::string bytes(size, 'x');
        bytes.replace(5, 4, first);
        bytes.replace(secondAt, 4, second);
        return H265Header::containsAtomCodes(reinterpret_cast<const std::uint8_t*>(bytes.data()), size, found);
    };
    for (const char* first : atom_names::indexAtoms) {
        for (const char* second : atom_names::indexAtoms) {
            // 9 puts the second name directly after the first, which fills bytes 5 to 8, and 76 is
            // the last offset where four bytes still fit in 80.
            for (const std::uint32_t secondAt : {9u, 31u, 32u, 63u, 76u}) {
                std::int32_t found = -1;
                EXPECT_TRUE(holds(first, second, secondAt, &found)) << first << " " << second << " " << secondAt;
                EXPECT_EQ(found, 5) << first << " " << second << " " << secondAt;
            }
        }
    }
    // Only moov at 40 counts here, so the result is false and the position is 40, not 5. The
    // upper-case row shows that case matters.
    for (const char* other : {"ftyp", "free", "wide", "stss", "stsc", "MOOV"}) {
        std::int32_t found = -1;
        EXPECT_FALSE(holds(other, "moov", 40, &found)) << other;
        EXPECT_EQ(found, 40) << other;
    }
}

TEST(H265Header, NamesAndPredicates)
{
    EXPECT_EQ(H265Header::nalUnitTypeName(22), "Reserved(22)");
    EXPECT_EQ(H265Header::nalUnitTypeName(23), "NAL_IRAP_VCL23");
    EXPECT_EQ(H265Header::nalUnitTypeName(41), "Reserved(41)");
    EXPECT_EQ(H265Header::nalUnitTypeName(47), "Reserved(47)");
    EXPECT_EQ(H265Header::nalUnitTypeName(48), "Unspecified(48)");
    EXPECT_EQ(H265Header::nalUnitTypeName(0xFFFFFFFF), "Unspecified(-1)");
    EXPECT_EQ(H265Header::nalUnitTypeName(39), "NAL_SEI_PREFIX");
    // Type 20 resets the order count in any position, type 21 only when the flag is true, and type
    // 1 not even then.
    EXPECT_TRUE(H265Header::isPocResetType(20, false));
    EXPECT_FALSE(H265Header::isPocResetType(21, false));
    EXPECT_TRUE(H265Header::isPocResetType(21, true));
    EXPECT_FALSE(H265Header::isPocResetType(1, true));
    EXPECT_FALSE(H265Header::isSliceType(22));
    EXPECT_TRUE(H265Header::isSliceType(21));
}

TEST(H265Header, OnlyPicturesOfTemporalIdZeroArePreviousPictures)
{
    HevcReader reader;
    const std::uint8_t sei[] = {0x4E, 0x01, 0x05, 0x01, 0x00, 0x80};
    H265Header record;
    record.nal_unit_type = 39;
    record.nuh_temporal_id_plus1 = 1;
    record.length = sizeof sei;
    // Parsed or not, an SEI unit is no picture.
    record.parseNalUnit(sei, sizeof sei, reader);
    EXPECT_FALSE(record.isPrevTid0Pic());
    record.nal_unit_type = 0;
    EXPECT_FALSE(record.isPrevTid0Pic());
}

TEST(H265Header, AFailedParseIsRecordedAndRetried)
{
    HevcReader reader;
    // A slice whose PPS the reader does not hold.
    const std::uint8_t slice[] = {0x02, 0x01, 0xD0, 0x00, 0x00};
    H265Header record;
    record.nal_unit_type = 1;
    record.nuh_temporal_id_plus1 = 1;
    record.length = sizeof slice;
    EXPECT_EQ(record.parseNalUnit(slice, sizeof slice, reader), nullptr);
    EXPECT_EQ(record.getCachedNalUnit(), nullptr);
    // The reader collects error text. The same text a second time shows that the failed unit was
    // parsed again and not answered from the record.
    const std::string once = reader.m_errors;
    EXPECT_FALSE(once.empty());
    EXPECT_EQ(record.parseNalUnit(slice, sizeof slice, reader), nullptr);
    EXPECT_EQ(reader.m_errors, once + once);
    // A stated length beyond the bytes held reads only those bytes.
    record.length = 0x7FFFFFFF;
    EXPECT_EQ(record.parseNalUnit(slice, sizeof slice, reader), nullptr);
}

std::shared_ptr<HEVC::NALUnit> slice(std::uint32_t type, std::uint32_t lsb, std::int32_t msb = 0)
{
    auto unit = std::make_shared<HEVC::Slice>(type);
    unit->slice_pic_order_cnt_lsb = lsb;
    unit->PicOrderCntMsb = msb;
    return unit;
}

struct PocCase {
    const char* what;
    std::shared_ptr<HEVC::NALUnit> prev;
    std::shared_ptr<HEVC::NALUnit> cur;
    bool first;
    std::int64_t poc;
    std::int32_t msb;
};

TEST(HevcUtils, PictureOrderCount)
{
    // The third argument 8 makes the LSB wrap at 256, with 128 as half. From 250 to 5 the drop is
    // 245, at least 128, so the MSB grows by 256 and the count is 261. A rise must exceed 128 to
    // step down: 0 to 128 stays, while 200 after no previous picture, taken as 0, gives 200 - 256
    // = -56.
    const PocCase cases[] = {
        {"wraps up", slice(1, 250), slice(1, 5), false, 261, 256},
        {"half steps up", slice(1, 128), slice(1, 0), false, 256, 256},
        {"half does not step down", slice(1, 0), slice(1, 128), false, 128, 0},
        {"no previous picture", nullptr, slice(1, 200), false, -56, -256},
        {"SEI as previous", std::make_shared<HEVC::NALUnit>(39), slice(1, 200), false, -56, -256},
        {"negative MSB steps up", slice(1, 250, -512), slice(1, 5), false, -251, -256},
        {"IDR resets", slice(1, 100, 1024), slice(20, 0), false, 0, 0},
        {"CRA inside", slice(1, 250, 256), slice(21, 4), false, 516, 512},
        {"CRA first", slice(1, 250, 256), slice(21, 4), true, 4, 0},
    };
    for (const PocCase& c : cases) {
        EXPECT_EQ(HevcUtils::calc_poc(c.cur, c.prev, 8, c.first), c.poc) << c.what;
        // calc_poc stores the MSB in the current slice, so this check must follow the call. The
        // next picture would take it from there as its previous MSB.
        EXPECT_EQ(std::static_pointer_cast<HEVC::Slice>(c.cur)->PicOrderCntMsb, c.msb) << c.what;
    }
    EXPECT_EQ(HevcUtils::calc_poc(nullptr, slice(1, 3), 8, false), 0);
    EXPECT_EQ(HevcUtils::calc_poc(std::make_shared<HEVC::NALUnit>(39), nullptr, 8, false), 0);
    auto typed = std::make_shared<HEVC::Slice>(1);
    typed->slice_type = 7;
    EXPECT_EQ(HevcUtils::slice_type_str(typed), "+");
    typed->slice_type = 0;
    EXPECT_EQ(HevcUtils::slice_type_str(typed), "B");
}

} // namespace
