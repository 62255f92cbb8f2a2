// SEI units: the message framing with its size check, and the payload
// parsers with and without the parameter sets they depend on.
#include "h265/HevcParser.h"
#include "h265/HevcReader.h"

#include "reader_setup.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace h265test;

// Feeds hand-made SEI bytes to the H.265 parser on two levels. The framing tests wrap the bytes in
// a NAL unit header, send them through HevcReader and check which messages survive and what text
// is recorded. The payload tests skip the framing: a fixture owns a HevcParser, the test fills its
// SPS and PPS maps or last slice as needed, and a process method then runs on a bit reader. That
// state has to be in place before the call, since it decides how many bits a field takes and
// whether it is read at all.
constexpr std::uint32_t kPrefixSei = 39;
constexpr std::uint32_t kSuffixSei = 40;

// Puts two header bytes before the payload: the type shifted left by one, 78 for type 39, then 1
// for temporal id 0. The result is null both when processNALUnit gives no unit and when the unit
// is not an SEI.
std::shared_ptr<HEVC::SEI> parseSeiBytes(HevcReader& reader, const std::vector<std::uint8_t>& payload,
                                         std::uint32_t type = kPrefixSei)
{
    std::vector<std::uint8_t> unit{static_cast<std::uint8_t>(type << 1), 1};
    unit.insert(unit.end(), payload.begin(), payload.end());
    return std::dynamic_pointer_cast<HEVC::SEI>(reader.processNALUnit(unit.data(), unit.size(), type, true));
}

// Undoes the 0xFF extension of the type code: FF FF 05 is 2 * 255 + 5 = 515. The ull factor keeps
// the sum in 64 bits.
std::uint64_t typeOf(const HEVC::SeiMessage& message)
{
    return 255ull * message.num_payload_type_ff_bytes + message.last_payload_type_byte;
}

struct FramingCase {
    const char* name;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint64_t> types;  // of the messages kept
    // Exact text expected in m_errors, closing separator included; empty when nothing may be
    // recorded.
    const char* errors;
};

void PrintTo(const FramingCase& c, std::ostream* out)
{
    *out << c.name;
}

class HevcSeiFraming : public testing::TestWithParam<FramingCase> {};

// The error text and the failed flag are separate: a size that does not fit is recorded and ends
// the loop, yet the messages before it are kept and m_processFailed stays false.
TEST_P(HevcSeiFraming, KeepsTheMessagesThatFit)
{
    const auto& c = GetParam();
    HevcReader reader;
    const auto sei = parseSeiBytes(reader, c.payload);
    ASSERT_TRUE(sei);
    std::vector<std::uint64_t> types;
    for (const auto& message : sei->sei_message)
        types.push_back(typeOf(message));
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(reader.m_errors, c.errors);
    EXPECT_FALSE(sei->m_processFailed);
}

// The bytes are type, size and payload in turn, and a later type byte of 0x80 ends the list, so
// type 128 is lost there. SizeOneByteTooLong has two bytes left for a size of 3. LongSizeCode asks
// for 255 + 1 = 256 bytes. In StartCodeEndsTheUnit seven raw bytes follow the size of 6, which
// would fit but for the 00 00 01 that leaves two of them in the unit.
const FramingCase kFramingCases[] = {
    {"OneMessageThenTrailingBits", {6, 1, 0x80, 0x80}, {6}, ""},
    {"TwoMessages", {6, 1, 0x80, 0x8F, 2, 0xAA, 0xBB, 0x80}, {6, 143}, ""},
    {"LongTypeCode", {0xFF, 0xFF, 5, 1, 0x11, 0x80}, {515}, ""},
    {"UnknownTypesAreSkippedBySize", {2, 2, 1, 2, 130, 1, 9, 0x80}, {2, 130}, ""},
    {"SopAfterAnotherMessageLooksLikeTrailingBits", {6, 1, 0x80, 128, 1, 0x80}, {6}, ""},
    {"SizeOneByteTooLong", {6, 1, 0x80, 6, 3, 0x80, 0x80}, {6},
     "SEI: sei message payload size more then nal unit size (payloadSize=3); "},
    {"LongSizeCode", {5, 0xFF, 0x01, 0x80}, {},
     "SEI: sei message payload size more then nal unit size (payloadSize=256); "},
    {"EndsRightAfterAPayload", {6, 1, 0x80}, {6}, ""},
    {"StartCodeEndsTheUnit", {6, 1, 0x80, 4, 6, 1, 2, 0, 0, 1, 5, 5}, {6},
     "SEI: sei message payload size more then nal unit size (payloadSize=6); "},
    {"StopsBeforeAStartCode", {6, 1, 0x80, 0x99, 0, 0, 0, 1, 5}, {6}, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, HevcSeiFraming, testing::ValuesIn(kFramingCases),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(HevcSeiFramingEdges, FramingCountsAndEmptyPayloads)
{
    HevcReader reader;
    const auto sei = parseSeiBytes(reader, {0xFF, 0xFF, 5, 0xFF, 2, 0x80});
    ASSERT_EQ(sei->sei_message.size(), 0u);  // 257 bytes do not fit
    const auto kept = parseSeiBytes(reader, {0xFF, 0xFF, 5, 0, 0x80, 0x80});
    ASSERT_EQ(kept->sei_message.size(), 1u);
    const auto& message = kept->sei_message[0];
    EXPECT_EQ(message.num_payload_type_ff_bytes, 2u);
    EXPECT_EQ(message.last_payload_type_byte, 5);
    EXPECT_EQ(message.num_payload_size_ff_bytes, 0u);
    // Type 515 has no payload parser, so the message is kept with its framing counts and a null
    // payload.
    EXPECT_FALSE(message.sei_payload);
}

TEST(HevcSeiFramingEdges, PayloadOfSizeZeroIsParsedFromWhatFollows)
{
    HevcReader reader;
    // Recovery point of size 0; its parser reads the next message's bytes on
    // its own copy, and the loop goes on right after the size byte.
    const auto sei = parseSeiBytes(reader, {6, 0, 6, 1, 0xE0, 0x80});
    ASSERT_EQ(sei->sei_message.size(), 2u);
    const auto first = std::dynamic_pointer_cast<HEVC::RecoveryPoint>(sei->sei_message[0].sei_payload);
    ASSERT_TRUE(first);
    // Five zeros, a one and the suffix 10000 give 31 + 16 = 47, and the signed mapping turns the
    // odd 47 into (47 + 1) / 2 = 24.
    EXPECT_EQ(first->recovery_poc_cnt, 24);  // ue 47 from the bits of 06 01
    const auto second = std::dynamic_pointer_cast<HEVC::RecoveryPoint>(sei->sei_message[1].sei_payload);
    EXPECT_EQ(second->exact_match_flag, 1);
}

TEST(HevcSeiFramingEdges, UnitsEndingInsideTheFramingAreDropped)
{
    HevcReader reader;
    EXPECT_FALSE(parseSeiBytes(reader, {}));
    EXPECT_FALSE(parseSeiBytes(reader, {5, 0xFF}));
    // The text comes twice because m_errors grows over the units given to one reader.
    EXPECT_EQ(reader.m_errors, "BitstreamReader: not enought data; BitstreamReader: not enought data; ");
}

TEST(HevcSeiFramingEdges, PayloadWithEmulationPreventionNeverReadsPastTheUnit)
{
    HevcReader reader;
    // Five payload bytes counted with the 03 that the unit carries; the skip
    // stops at the end of the data.
    const auto sei = parseSeiBytes(reader, {5, 5, 0, 0, 3, 1, 2});
    EXPECT_EQ(sei->sei_message.size(), 1u);
}

TEST(HevcSeiPayloadsOnTheReadersParser, StateDependentPayloadsReadLittle)
{
    HevcReader reader;
    loadParameterSets(reader, {}, {});
    // Types 0, 1 and 132 in one unit. The FF bytes would make a field that is read by mistake come
    // out non-zero.
    const auto sei = parseSeiBytes(reader, {0, 2, 0x40, 0xFF, 1, 1, 0xFF, 132, 1, 0x00, 0x80}, kSuffixSei);
    ASSERT_EQ(sei->sei_message.size(), 3u);
    const auto period = std::dynamic_pointer_cast<HEVC::BufferingPeriod>(sei->sei_message[0].sei_payload);
    EXPECT_EQ(period->bp_seq_parameter_set_id, 1u);  // ue "010"
    EXPECT_TRUE(period->nal_initial_cpb_removal_delay.empty());
    const auto timing = std::dynamic_pointer_cast<HEVC::PicTiming>(sei->sei_message[1].sei_payload);
    EXPECT_EQ(timing->pic_struct, 0);
    const auto hash = std::dynamic_pointer_cast<HEVC::DecodedPictureHash>(sei->sei_message[2].sei_payload);
    EXPECT_EQ(hash->hash_type, 0);
    EXPECT_TRUE(hash->picture_md5.empty());
}

// Payload parsers called directly on a parser that holds parameter sets.
class HevcSeiPayloadParse : public testing::Test {
protected:
    // Keeps the bytes in m_bytes because the reader is given a pointer to them. The next call
    // replaces them, so a test has to be done with one reader, and with the size of m_bytes,
    // before it asks for another. The added zero byte counts in bitsAvailable.
    BitstreamReader readerOver(const UnitBuilder& b)
    {
        m_bytes = b.rbsp();
        m_bytes.push_back(0);
        return BitstreamReader(m_bytes.data(), m_bytes.size());
    }

    // The map and the caller share the SPS, so changes made through the returned pointer reach the
    // parser. Format 1 means three colour components, which matters to the hash parser.
    std::shared_ptr<HEVC::SPS> addSps(std::uint32_t id)
    {
        auto sps = std::make_shared<HEVC::SPS>();
        sps->sps_seq_parameter_set_id = id;
        sps->chroma_format_idc = 1;
        m_parser.m_spsMap[id] = sps;
        return sps;
    }

    HEVC::HevcParser m_parser;
    std::vector<std::uint8_t> m_bytes;
};

// The number of hashes depends on the colour components, found from the last slice through its PPS
// to the SPS. Without a last slice that number is unknown and the lists stay empty.
TEST_F(HevcSeiPayloadParse, DecodedPictureHashNeedsTheLastSlicesParameterSets)
{
    UnitBuilder b;
    b.u(0, 8);
    for (int i = 0; i < 48; ++i)
        b.u(i, 8);
    auto reader = readerOver(b);
    auto hash = std::make_shared<HEVC::DecodedPictureHash>();
    m_parser.processDecodedPictureHash(hash, reader);
    EXPECT_TRUE(hash->picture_md5.empty());

    addSps(2);
    auto pps = std::make_shared<HEVC::PPS>();
    pps->pps_seq_parameter_set_id = 2;
    m_parser.m_ppsMap[4] = pps;
    m_parser.m_lastSlice = std::make_shared<HEVC::Slice>(1);
    m_parser.m_lastSlice->slice_pic_parameter_set_id = 4;
    // The first call left the reader at the start. Had it taken the type byte, the 48 hash bytes
    // would begin one byte later and end with the added zero instead of 47.
    m_parser.processDecodedPictureHash(hash, reader);
    ASSERT_EQ(hash->picture_md5.size(), 3u);
    EXPECT_EQ(hash->picture_md5[2][15], 47);

    // Format 0 is monochrome, so a single 16-bit CRC is read instead of three.
    m_parser.m_spsMap[2]->chroma_format_idc = 0;
    UnitBuilder crc;
    crc.u(1, 8).u(0xBEEF, 16);
    auto crcReader = readerOver(crc);
    auto crcHash = std::make_shared<HEVC::DecodedPictureHash>();
    m_parser.processDecodedPictureHash(crcHash, crcReader);
    EXPECT_EQ(crcHash->picture_crc, (std::vector<std::uint16_t>{0xBEEF}));
}

// Lengths are stored minus one, so the two offsets take 4 and 5 bits and the initial delays 8. The
// variable hrd refers into the SPS held by the parser, so the later changes to it act on
// processPicTiming without a new SPS.
TEST_F(HevcSeiPayloadParse, BufferingPeriodAndPicTimingFollowTheHrd)
{
    auto sps = addSps(0);
    auto& hrd = sps->vui_parameters.hrd_parameters;
    hrd.nal_hrd_parameters_present_flag = 1;
    hrd.vcl_hrd_parameters_present_flag = 1;
    hrd.cpb_cnt_minus1 = {1};
    hrd.au_cpb_removal_delay_length_minus1 = 3;
    hrd.dpb_output_delay_length_minus1 = 4;
    hrd.initial_cpb_removal_delay_length_minus1 = 7;
    UnitBuilder b;
    // The flag after the SPS id is coded only while sub-picture HRD parameters are absent, so
    // these are switched on after this payload is parsed.
    b.ue(0).flag(true).u(9, 4).u(17, 5).flag(false).u(2, 4);
    for (int i = 0; i < 16; ++i)  // NAL then VCL: 2 CPBs of 4 values
        b.u(i, 8);
    auto reader = readerOver(b);
    auto period = std::make_shared<HEVC::BufferingPeriod>();
    period->toDefault();
    m_parser.processBufferingPeriod(period, reader);
    EXPECT_EQ(period->cpb_delay_offset, 9u);
    EXPECT_EQ(period->dpb_delay_offset, 17u);
    // A CPB takes delay, offset, alternative delay and alternative offset, so the last of the four
    // are values 3 and 7 for NAL, and VCL starts at 8.
    EXPECT_EQ(period->nal_initial_alt_cpb_removal_offset, (std::vector<std::uint32_t>{3, 7}));
    EXPECT_EQ(period->vcl_initial_cpb_removal_delay, (std::vector<std::uint32_t>{8, 12}));
    // The parser took exactly the coded bits; a wrong field length would show here even if the
    // values matched.
    EXPECT_EQ(reader.bitsAvailable(), m_bytes.size() * 8 - b.bitCount());

    hrd.sub_pic_hrd_params_present_flag = 1;
    hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = 1;
    hrd.du_cpb_removal_delay_increment_length_minus1 = 0;
    hrd.dpb_output_delay_du_length_minus1 = 1;
    UnitBuilder t;
    // Delays on 4, 5 and 2 bits, then a count of 2 for three decoding units. The common delay flag
    // is off, so the increments are coded unit by unit.
    t.u(5, 4).u(6, 5).u(2, 2).ue(2).flag(false).ue(0).flag(true).ue(1).flag(false).ue(2);
    auto timingReader = readerOver(t);
    auto timing = std::make_shared<HEVC::PicTiming>();
    timing->toDefault();
    m_parser.processPicTiming(timing, timingReader);
    EXPECT_EQ(timing->pic_dpb_output_delay, 6u);
    EXPECT_EQ(timing->num_nalus_in_du_minus1, (std::vector<std::uint32_t>{0, 1, 2}));
    // 1-bit increments, none for the last unit.
    EXPECT_EQ(timing->du_cpb_removal_delay_increment_minus1, (std::vector<std::uint32_t>{1, 0, 0}));
}

// Without a slice to follow, the parser has to choose an SPS itself. SPS 3 serves while it is
// alone; once SPS 0 joins it, the lower id decides, though it was added later.
TEST_F(HevcSeiPayloadParse, PicTimingUsesTheLowestSpsId)
{
    addSps(3)->vui_parameters.frame_field_info_present_flag = 1;
    UnitBuilder b;
    b.u(0xF, 4).u(0, 4);
    auto reader = readerOver(b);
    auto timing = std::make_shared<HEVC::PicTiming>();
    m_parser.processPicTiming(timing, reader);
    EXPECT_EQ(timing->pic_struct, 15);
    addSps(0);  // without frame field information
    auto again = readerOver(b);
    auto second = std::make_shared<HEVC::PicTiming>();
    m_parser.processPicTiming(second, again);
    EXPECT_EQ(second->pic_struct, 0);
}

// The uuid takes 16 bytes of the given size and the rest is user data, so size 20 leaves 4. The -1
// marks a size too small for the uuid, where nothing is stored. The buffer holds 24 bytes, so the
// size argument sets the limit here, not the end of the data.
TEST_F(HevcSeiPayloadParse, UserDataSizes)
{
    for (const auto& [size, dataBytes] : {std::pair{15u, -1}, std::pair{16u, 0}, std::pair{20u, 4}}) {
        UnitBuilder b;
        for (int i = 0; i < 24; ++i)
            b.u(i + 1, 8);
        auto reader = readerOver(b);
        auto data = std::make_shared<HEVC::UserDataUnregistered>();
        m_parser.processUserDataUnregistered(data, reader, size);
        EXPECT_EQ(data->uuid_iso_iec_11578[0], dataBytes < 0 ? 0 : 1) << size;
        EXPECT_EQ(data->user_data_payload_byte.size(), static_cast<std::size_t>(std::max(dataBytes, 0))) << size;
    }
}

TEST_F(HevcSeiPayloadParse, TimeCodeOffsetsAreSigned)
{
    UnitBuilder b;
    b.u(2, 2);
    // A full timestamp codes seconds, minutes and hours without presence flags, so seconds_flag
    // stays 0 although the seconds are 59.
    b.flag(true).flag(false).u(4, 5).flag(true).flag(false).flag(false).u(24, 9).u(59, 6).u(58, 6).u(23, 5);
    b.u(3, 5).u(7, 3);                                         // offset -1 on 3 bits
    b.flag(true).flag(false).u(0, 5).flag(false).flags({0, 0}).u(1, 9);
    b.flag(true).u(10, 6).flag(false).u(0, 5);                 // seconds only, no offset
    auto reader = readerOver(b);
    auto code = std::make_shared<HEVC::TimeCode>();
    m_parser.processTimeCode(code, reader);
    // An offset length of 0 codes no offset, and the entry is 0 so that the list keeps one slot
    // per timestamp.
    EXPECT_EQ(code->time_offset_value, (std::vector<std::int32_t>{-1, 0}));
    EXPECT_EQ(code->hours_value, (std::vector<std::uint8_t>{23, 0}));
    EXPECT_EQ(code->seconds_value, (std::vector<std::uint8_t>{59, 10}));
    EXPECT_EQ(code->seconds_flag, (std::vector<std::uint8_t>{0, 1}));

    UnitBuilder none;
    none.u(0, 2);
    auto noneReader = readerOver(none);
    auto empty = std::make_shared<HEVC::TimeCode>();
    m_parser.processTimeCode(empty, noneReader);
    EXPECT_TRUE(empty->n_frames.empty());
}

TEST_F(HevcSeiPayloadParse, ToneMappingPivotWidthsRoundToBytes)
{
    UnitBuilder b;
    // Bit depths 8 and 10, model 3, two pivots. Widths round up to whole bytes: 8 bits stay 8 for
    // the coded value, 10 bits become 16 for the target.
    b.ue(0).flag(false).flag(false).u(8, 8).u(10, 8).ue(3).u(2, 16);
    b.u(0x12, 8).u(0x3456, 16).u(0x78, 8).u(0x9ABC, 16);
    auto reader = readerOver(b);
    auto mapping = std::make_shared<HEVC::ToneMapping>();
    m_parser.processToneMapping(mapping, reader);
    EXPECT_EQ(mapping->coded_pivot_value, (std::vector<std::uint32_t>{0x12, 0x78}));
    EXPECT_EQ(mapping->target_pivot_value, (std::vector<std::uint32_t>{0x3456, 0x9ABC}));
}

TEST_F(HevcSeiPayloadParse, StructureOfPicturesSkipsIdrIndices)
{
    UnitBuilder b;
    // Type 19 is an IDR picture, so no set index follows it, and a first entry has no POC delta
    // either. The second entry therefore starts right after the first one's temporal id, and both
    // lists hold 0 in the first slot.
    b.ue(0).ue(1).u(19, 6).u(0, 3).u(1, 6).u(2, 3).ue(5).se(-3);
    auto reader = readerOver(b);
    auto sop = std::make_shared<HEVC::SOPDescription>();
    m_parser.processSOPDescription(sop, reader);
    EXPECT_EQ(sop->sop_short_term_rps_idx, (std::vector<std::uint32_t>{0, 5}));
    EXPECT_EQ(sop->sop_poc_delta, (std::vector<std::int32_t>{0, -3}));
}

TEST_F(HevcSeiPayloadParse, ColourRemappingLutsOnlyWhereCoded)
{
    UnitBuilder b;
    // Input depth 10 and output depth 8, so coded values take 16 bits and target values 8.
    b.ue(1).flag(false).flag(false).flag(false).u(10, 8).u(8, 8);
    b.u(1, 8).u(0x100, 16).u(0x10, 8).u(0x200, 16).u(0x20, 8);  // component 0: 2 values
    b.u(0, 8).u(0, 8);                                           // components 1, 2: none
    b.flag(true).u(3, 4);
    // The matrix is filled row by row from -4, so the last coefficient is 8 - 4 = 4.
    for (int i = 0; i < 9; ++i)
        b.se(i - 4);
    b.u(0, 8).u(0, 8).u(0, 8);
    auto reader = readerOver(b);
    auto remap = std::make_shared<HEVC::ColourRemappingInfo>();
    m_parser.processColourRemappingInfo(remap, reader);
    EXPECT_EQ(remap->pre_lut_coded_value[0], (std::vector<std::uint32_t>{0x100, 0x200}));
    EXPECT_EQ(remap->pre_lut_target_value[0], (std::vector<std::uint32_t>{0x10, 0x20}));
    EXPECT_TRUE(remap->pre_lut_coded_value[1].empty());
    EXPECT_EQ(remap->colour_remap_coeffs[2][2], 4);
    EXPECT_EQ(reader.bitsAvailable(), m_bytes.size() * 8 - b.bitCount());
}

// A process method called directly lets the reader's exception out, whereas through processNALUnit
// running out of data ends as text in m_errors and a null unit. One coded byte and the added zero
// give 16 bits, too few for the display values.
TEST_F(HevcSeiPayloadParse, ReadingPastTheDataThrows)
{
    UnitBuilder b;
    b.u(0, 8);
    auto reader = readerOver(b);
    auto display = std::make_shared<HEVC::MasteringDisplayInfo>();
    EXPECT_THROW(m_parser.processMasteringDisplayInfo(display, reader), std::runtime_error);
}

}
