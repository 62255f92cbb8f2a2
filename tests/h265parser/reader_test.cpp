// HevcReader::processNALUnit: dispatch by type, the parameter-set maps and
// the error text.
#include "h265/HevcReader.h"

#include "reader_setup.h"

#include <gtest/gtest.h>

namespace {

using namespace h265test;

TEST(HevcReaderDispatch, TypesWithoutSyntaxGivePlainUnitsAndReadNothing)
{
    // A fresh reader per type keeps one result from affecting the next.
    for (std::uint32_t type : {10u, 15u, 22u, 31u, 36u, 38u, 41u, 63u}) {
        HevcReader reader;
        // The type sits above the lowest bit of the first header byte, hence the shift. These two
        // bytes are the whole unit, so a read beyond the header would fail.
        const std::uint8_t twoBytes[] = {static_cast<std::uint8_t>(type << 1), 1};
        const auto unit = reader.processNALUnit(twoBytes, sizeof twoBytes, type, false);
        ASSERT_TRUE(unit) << type;
        EXPECT_EQ(unit->getType(), type);
        // typeid compares the exact dynamic type, so a unit of a derived class fails here, where a
        // dynamic cast would accept it.
        EXPECT_EQ(typeid(*unit), typeid(HEVC::NALUnit)) << type;
        EXPECT_FALSE(unit->m_processFailed);
    }
}

TEST(HevcReaderDispatch, EachSyntaxTypeGetsItsClass)
{
    HevcReader reader;
    // The slice below refers to PPS 0 and through it to SPS 0, so both must be loaded first.
    loadParameterSets(reader, {}, {});
    UnitBuilder aud;
    aud.u(2, 3).trailing();
    EXPECT_EQ(parseAs<HEVC::AUD>(reader, aud, 35)->pic_type, 2);
    UnitBuilder sei;
    sei.bytes({6, 1}).u(0x80, 8).trailing();
    EXPECT_EQ(parseAs<HEVC::SEI>(reader, sei, 40)->getType(), 40u);
    UnitBuilder idr;
    // An IDR slice has an extra flag after the first and no POC LSB, unlike the type 1 headers in
    // these tests.
    idr.flag(true).flag(false).ue(0).ue(2).se(0).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, idr, 19);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->slice_type, 2u);
    EXPECT_FALSE(slice->m_processFailed) << reader.m_errors;
}

TEST(HevcReaderDispatch, UnitsTooShortForTheirSyntaxAreDroppedWithEndOfData)
{
    HevcReader reader;
    // The first unit is a bare header without the picture type; the second does not even hold a
    // full header. Both add their text to the same m_errors, hence the repeated message.
    const std::uint8_t aud[] = {35 << 1, 1};
    EXPECT_FALSE(reader.processNALUnit(aud, sizeof aud, 35, false));
    const std::uint8_t oneByte[] = {33 << 1};
    EXPECT_FALSE(reader.processNALUnit(oneByte, sizeof oneByte, 33, false));
    EXPECT_EQ(reader.m_errors, "BitstreamReader: not enought data; BitstreamReader: not enought data; ");
    EXPECT_TRUE(reader.m_spsMap.empty());
}

TEST(HevcReaderDispatch, NeverReadsPastTheSizeGiven)
{
    HevcReader reader;
    // A whole PPS in memory, but the size given stops halfway through it.
    const auto unit = ppsPayload({}).unit(34);
    // Four bytes are the 2-byte header and 16 payload bits, which end between the two chroma QP
    // offsets. The bytes after them are valid memory, so an over-read would parse happily instead
    // of crashing.
    EXPECT_FALSE(reader.processNALUnit(unit.data(), 4, 34, false)) << "a cut PPS parsed";
    EXPECT_EQ(reader.m_errors, "BitstreamReader: not enought data; ");
    EXPECT_TRUE(reader.m_ppsMap.empty());
}

TEST(HevcReaderMaps, ALaterSetReplacesTheOneWithItsId)
{
    HevcReader reader;
    SpsOptions first;
    first.width = 64;
    parseUnit(reader, spsPayload(first), 33);
    SpsOptions second;
    second.width = 256;
    second.scaling_list_enabled = true;
    // The second SPS is parsed partially and replaces the full one as a whole. Fields after the
    // stopping point hold their defaults and are not carried over from the first set.
    parseUnit(reader, spsPayload(second), 33, true);
    ASSERT_EQ(reader.m_spsMap.size(), 1u);
    const auto& stored = *reader.m_spsMap.at(0);
    EXPECT_EQ(stored.pic_width_in_luma_samples, 256u);
    // Partial: nothing after scaling_list_enabled_flag was read.
    EXPECT_EQ(stored.scaling_list_enabled_flag, 1);
    EXPECT_EQ(stored.sps_scaling_list_data_present_flag, 0);
    EXPECT_EQ(stored.sps_temporal_mvp_enabled_flag, 0);
    EXPECT_EQ(stored.vui_parameters.video_format, 5);
}

TEST(HevcReaderMaps, AFailedSetIsStoredAndMarked)
{
    HevcReader reader;
    SpsOptions options;
    // A broken limit is recorded and the parse goes on, so the set is stored under its id with
    // m_processFailed set. Running out of data is different: it drops the unit and leaves the map
    // alone.
    options.shortTermSets = [](UnitBuilder& b) { b.ue(1).ue(5).ue(0); }; // 5 > limit 4
    const auto sps = parseAs<HEVC::SPS>(reader, spsPayload(options), 33);
    ASSERT_TRUE(sps);
    EXPECT_TRUE(sps->m_processFailed);
    EXPECT_EQ(reader.m_spsMap.at(0), sps);
    EXPECT_EQ(reader.m_errors, "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; ");
}

TEST(HevcReaderMaps, APpsWhoseParseFailsLeavesThePreviousOne)
{
    HevcReader reader;
    PpsOptions options;
    options.init_qp_minus26 = 3;
    const auto stored = parseAs<HEVC::PPS>(reader, ppsPayload(options), 34);
    const auto cut = ppsPayload({}).unit(34);
    // Five bytes leave 24 payload bits, too few for the default PPS, so the map entry must still
    // be the earlier object with its QP of 3.
    EXPECT_FALSE(reader.processNALUnit(cut.data(), 5, 34, false));
    EXPECT_EQ(reader.m_errors, "BitstreamReader: not enought data; ");
    ASSERT_EQ(reader.m_ppsMap.size(), 1u);
    EXPECT_EQ(reader.m_ppsMap.at(0), stored);
    EXPECT_EQ(stored->init_qp_minus26, 3);
}

TEST(HevcReaderMaps, ADroppedSetKeepsTheTextItsParseRecorded)
{
    HevcReader reader;
    const auto stored = parseAs<HEVC::SPS>(reader, spsPayload({}), 33);
    SpsOptions options;
    // A set over the limit, then 2^32-2 long-term pictures.
    options.shortTermSets = [](UnitBuilder& b) { b.ue(1).ue(5).ue(0).flag(true).ue(4294967294u); };
    EXPECT_FALSE(parseUnit(reader, spsPayload(options), 33));
    EXPECT_EQ(reader.m_errors, "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; "
                               "BitstreamReader: not enought data; ");
    ASSERT_EQ(reader.m_spsMap.size(), 1u);
    EXPECT_EQ(reader.m_spsMap.at(0), stored);
}

TEST(HevcReaderErrors, MessagesOfSeveralUnitsFollowEachOther)
{
    HevcReader reader;
    UnitBuilder slice;
    // The header stops at the PPS id because no PPS is loaded and the failed look-up ends the
    // parse there.
    slice.flag(true).ue(7).trailing();
    parseUnit(reader, slice, 1);
    UnitBuilder other;
    other.flag(true).ue(9).trailing();
    parseUnit(reader, other, 1);
    EXPECT_EQ(reader.m_errors,
              "Slice: slice_pic_parameter_set_id=7, but PPS with this id not exists; "
              "Slice: slice_pic_parameter_set_id=9, but PPS with this id not exists; ");
    // The look-ups added nothing.
    EXPECT_TRUE(reader.m_ppsMap.empty());
}

TEST(HevcReaderErrors, StringFormatFollowsPrintf)
{
    EXPECT_EQ(HevcReader::string_format("%s=%d (%d-%d)", "x", -1, 0, 7), "x=-1 (0-7)");
    // The smallest int has no positive counterpart, so formatting that negates the number first
    // would overflow.
    EXPECT_EQ(HevcReader::string_format("%d", static_cast<int>(static_cast<std::int32_t>(0x80000000u))),
              "-2147483648");
    // Longer than the first try holds.
    const std::string name(300, 'n');
    // The result has 300 + 2 = 302 characters, so the text must be formatted again into a buffer
    // of the reported length, with its arguments intact for the second pass.
    EXPECT_EQ(HevcReader::string_format("%s=%d", name.c_str(), 7), name + "=7");
}

}
