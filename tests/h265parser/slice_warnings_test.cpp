// Slice headers on the byte-stream path: the five warnings with their texts,
// kinds and effect, the rules this path leaves untested, and the counts that
// still end a unit before a list is sized from them.
#include "h265/HevcParser.h"

#include "allocation_probe.h"
#include "parameter_sets.h"
#include "slice_starts.h"
#include "stream_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace h265test;

// Read as a signed 32-bit number this is -2, the id that the MissingPpsIdPrintsSigned row expects
// in the text.
constexpr std::uint64_t kHuge = 4294967294u;  // the largest ue(v) value
// Far below what a list of kHuge entries would take (about 4 GB at one byte each).
constexpr std::size_t kModestAllocation = 64 * 1024;

// One row of either table. A null setup, adjust or check is skipped. The hostile suite reads just
// name, type, setup, adjust and header; kind counts only when warning is set.
struct SliceCase {
    const char* name;
    std::uint32_t type;
    std::function<void(SpsOptions&, PpsOptions&)> setup;
    // After the parameter sets are stored, before the slice.
    std::function<void(HevcParser&)> adjust;
    std::function<void(UnitBuilder&)> header;
    const char* warning;  // null for none
    HevcParser::WarningKind kind;
    bool failed;
    std::function<void(const HEVC::Slice&)> check;
};

// gtest finds this by argument-dependent lookup, so a failure shows the row's name and not the raw
// bytes of the struct.
void PrintTo(const SliceCase& c, std::ostream* out)
{
    *out << c.name;
}

// The parameter sets in one call, the slice in a second one at position 0.
Walk walkSlice(HevcParser& parser, const SliceCase& c)
{
    SpsOptions sps;
    PpsOptions pps;
    if (c.setup)
        c.setup(sps, pps);
    // Both sets have to be stored before adjust edits them. This walk's recorder is dropped, so
    // whatever the parameter sets cause is not counted in the result.
    walk(parser, annexB({spsPayload(sps).unit(33), ppsPayload(pps).unit(34)}));
    if (c.adjust)
        c.adjust(parser);
    UnitBuilder b;
    c.header(b);
    // Bits that a parse going on past a stop would take.
    b.u(0xFFFFFFFF, 32).trailing();
    // A fresh recorder sees just this unit, whose start code is at offset 0 of the call and so at
    // stream position kBase.
    return walk(parser, annexB({b.unit(c.type)}));
}

// Type 5 is neither B nor P, so the test expects no reference count or merge candidate field
// between the picture set and slice_qp_delta, here 1.
void sliceOfTypeFive(UnitBuilder& b)
{
    interStart(b, 5);
    b.se(1);
}

class HevcParserSliceHeader : public testing::TestWithParam<SliceCase> {};

TEST_P(HevcParserSliceHeader, WarnsAsTheTableSays)
{
    const auto& c = GetParam();
    HevcParser parser;
    const Walk w = walkSlice(parser, c);
    // Warnings go to the consumer and not to the error stream. A slice that failed is still handed
    // over and still becomes m_lastSlice.
    EXPECT_EQ(w.errors, "");
    ASSERT_EQ(w.recorder.units.size(), 1u);
    const auto slice = std::dynamic_pointer_cast<HEVC::Slice>(w.recorder.units[0]);
    ASSERT_TRUE(slice);
    EXPECT_EQ(parser.m_lastSlice, slice);
    if (c.warning) {
        ASSERT_EQ(w.recorder.warnings.size(), 1u);
        EXPECT_EQ(w.recorder.warnings[0].text, c.warning);
        EXPECT_EQ(w.recorder.warnings[0].kind, c.kind);
        EXPECT_EQ(w.recorder.warnings[0].position, kBase);
    } else {
        // The message is built only when the check fails, so front() has a warning to read.
        EXPECT_TRUE(w.recorder.warnings.empty()) << w.recorder.warnings.front().text;
    }
    // A warning alone does not mean failure: WeightDenominatorGoesOn warns with failed false.
    EXPECT_EQ(slice->m_processFailed, c.failed);
    if (c.check)
        c.check(*slice);
}

// 28 + 4 = 32 bits. The stored SPS is changed in place, so at(0) needs the first walk to have
// stored it under id 0.
const auto kPocLsbOf32Bits = [](HevcParser& parser) { parser.m_spsMap.at(0)->log2_max_pic_order_cnt_lsb_minus4 = 28; };

// MissingPps has to stay first: the repeat test below takes row 0.
const SliceCase kWarningCases[] = {
    {"MissingPps", kTrail, nullptr, nullptr, [](UnitBuilder& b) { b.flag(true).ue(5); },
     "Slice: slice_pic_parameter_set_id = 5, but PPS with this id not exists", HevcParser::MissingParameterSet, true,
     [](const HEVC::Slice& s) { EXPECT_EQ(s.slice_type, 0u); }},
    {"MissingPpsIdPrintsSigned", kTrail, nullptr, nullptr, [](UnitBuilder& b) { b.flag(true).ue(kHuge); },
     "Slice: slice_pic_parameter_set_id = -2, but PPS with this id not exists", HevcParser::MissingParameterSet, true,
     nullptr},
    {"MissingSps", kTrail, [](SpsOptions&, PpsOptions& p) { p.sps_id = 3; }, nullptr,
     [](UnitBuilder& b) { b.flag(true).ue(0); },
     "Slice: pps_seq_parameter_set_id = 3, but SPS with this id not exists", HevcParser::MissingParameterSet, true,
     nullptr},
    {"PocLsbOf32Bits", kTrail, nullptr, kPocLsbOf32Bits, [](UnitBuilder& b) { b.flag(true).ue(0).ue(1); },
     "Slice: pic_order_cnt_lsb size more then 32 bits", HevcParser::OutOfRange, true,
     [](const HEVC::Slice& s) {
         // slice_type was read before the stop. The POC lsb stays 0 although the filler's one bits
         // follow it in the stream.
         EXPECT_EQ(s.slice_type, 1u);
         EXPECT_EQ(s.slice_pic_order_cnt_lsb, 0u);
     }},
    {"WeightDenominatorGoesOn", kTrail, [](SpsOptions&, PpsOptions& p) { p.weighted_pred = true; }, nullptr,
     [](UnitBuilder& b) {
         interStart(b, kSliceP);
         // No override, denominator 9, chroma delta 0, two clear weight flags, then 2 and 3.
         // Reading 2 and 3 back shows that the parse stayed in step after the warning.
         b.flag(false).ue(9).se(0).flag(false).flag(false).ue(2).se(3);
     },
     "pred_weight_table.luma_log2_weight_denom = 9, but must be in range (0-7)", HevcParser::OutOfRange, false,
     [](const HEVC::Slice& s) {
         EXPECT_EQ(s.five_minus_max_num_merge_cand, 2u);
         EXPECT_EQ(s.slice_qp_delta, 3);
     }},
    {"OffsetLength", kIdr, [](SpsOptions&, PpsOptions& p) { p.entropy_sync = true; }, nullptr,
     [](UnitBuilder& b) {
         idrStart(b);
         // Two entry points with offsets of 32 + 1 = 33 bits. The list has its two zero entries by
         // the time the length is refused.
         b.se(0).ue(2).ue(32);
     },
     "offset_len_minus1 = 32, but must be in range (0-31)", HevcParser::OutOfRange, true,
     [](const HEVC::Slice& s) { EXPECT_EQ(s.entry_point_offset_minus1, (std::vector<std::uint32_t>{0, 0})); }},
    // The header's other rules are not tested here: values stay as read.
    {"SliceTypeFiveReadLikeI", kTrail, nullptr, nullptr, sliceOfTypeFive, nullptr, HevcParser::OutOfRange, false,
     [](const HEVC::Slice& s) {
         EXPECT_EQ(s.slice_type, 5u);
         EXPECT_EQ(s.slice_qp_delta, 1);
     }},
    {"TwentyReferencePictures", kTrail, nullptr, nullptr,
     [](UnitBuilder& b) {
         interStart(b, kSliceP);
         b.flag(true).ue(20).ue(1).se(0);
     },
     nullptr, HevcParser::OutOfRange, false,
     [](const HEVC::Slice& s) {
         EXPECT_EQ(s.num_ref_idx_l0_active_minus1, 20u);
         EXPECT_EQ(s.five_minus_max_num_merge_cand, 1u);
     }},
    {"MergeCandidates", kTrail, nullptr, nullptr,
     [](UnitBuilder& b) {
         interStart(b, kSliceP);
         b.flag(false).ue(7).se(0);
     },
     nullptr, HevcParser::OutOfRange, false,
     [](const HEVC::Slice& s) { EXPECT_EQ(s.five_minus_max_num_merge_cand, 7u); }},
    {"QpDelta", kIdr, nullptr, nullptr,
     [](UnitBuilder& b) {
         idrStart(b);
         b.se(60);
     },
     nullptr, HevcParser::OutOfRange, false, [](const HEVC::Slice& s) { EXPECT_EQ(s.slice_qp_delta, 60); }},
    {"IdrHasNoPictureOrderCount", kIdr, nullptr, kPocLsbOf32Bits,
     [](UnitBuilder& b) {
         idrStart(b);
         // The SPS asks for a 32-bit POC lsb, but an IDR slice has no such field, so there is no
         // warning and -2 is read as the QP delta.
         b.se(-2);
     },
     nullptr, HevcParser::OutOfRange, false, [](const HEVC::Slice& s) { EXPECT_EQ(s.slice_qp_delta, -2); }},
};

// Row names become test names, so they must be unique within the table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HevcParserSliceHeader, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<SliceCase>& info) { return info.param.name; });

TEST(HevcParserSliceHeader, MissingPpsIsWarnedForEverySliceAndAddsNoEntry)
{
    const SliceCase c = kWarningCases[0];
    HevcParser parser;
    walkSlice(parser, c);
    // The same parser gets the parameter sets and the slice again; the count below covers just the
    // second slice.
    const Walk again = walkSlice(parser, c);
    EXPECT_EQ(again.recorder.warnings.size(), 1u);
    // The failed lookup must not leave a null PPS under id 5, as operator[] on the map would.
    EXPECT_EQ(parser.m_ppsMap.count(5), 0u);
}

class HevcParserHostileSlice : public testing::TestWithParam<SliceCase> {};

// Counts this path does not test still end the unit with the reader's error
// before a list is sized from them.
TEST_P(HevcParserHostileSlice, EndsWithTheReadersErrorBeforeSizingAList)
{
    HevcParser parser;
    // Reset after the parser is built; the peak then covers the whole of walkSlice, parameter sets
    // included.
    g_largestAllocation = 0;
    const Walk w = walkSlice(parser, GetParam());
    EXPECT_LT(g_largestAllocation.load(), kModestAllocation);
    EXPECT_EQ(w.errors, "0 BitstreamReader: not enought data\n");
    // Unlike the slices that warn, a unit ended by the reader is neither delivered nor remembered.
    EXPECT_TRUE(w.recorder.units.empty());
    EXPECT_FALSE(parser.m_lastSlice);
}

const SliceCase kHostileCases[] = {
    {"WeightsForFourBillionPictures", kTrail, [](SpsOptions&, PpsOptions& p) { p.weighted_pred = true; }, nullptr,
     [](UnitBuilder& b) {
         interStart(b, kSliceP);
         // The override count 4294967294 is a minus1 value and asks for 4294967295 weight entries,
         // with little more than the filler behind it.
         b.flag(true).ue(kHuge).ue(0).se(0);
     },
     nullptr, HevcParser::OutOfRange, false, nullptr},
    {"ListEntriesForSixteenPictures", kTrail, [](SpsOptions&, PpsOptions& p) { p.lists_modification = true; },
     nullptr,
     [](UnitBuilder& b) {
         // Two used negative pictures in place of interStart's one, as list modification is coded
         // only with more than one picture to choose from. The 15 below means 16 entries.
         b.flag(true).ue(0).ue(kSliceP).u(3, 8).flag(false).ue(2).ue(0).ue(0).flag(true).ue(0).flag(true);
         b.flag(true).ue(15).flag(true);
     },
     nullptr, HevcParser::OutOfRange, false, nullptr},
    {"EntryPointsBeyondThePicture", kIdr, [](SpsOptions&, PpsOptions& p) { p.entropy_sync = true; }, nullptr,
     [](UnitBuilder& b) {
         idrStart(b);
         // 4294967294 entry points with offsets of 0 + 1 = 1 bit each.
         b.se(0).ue(kHuge).ue(0);
     },
     nullptr, HevcParser::OutOfRange, false, nullptr},
    {"ExtensionOf257Bytes", kIdr, [](SpsOptions&, PpsOptions& p) { p.slice_header_extension = true; }, nullptr,
     [](UnitBuilder& b) {
         idrStart(b);
         b.se(0).ue(257);
         // All 257 bytes are written, so the error comes from the length itself and not from a
         // stream that runs short.
         for (int i = 0; i < 257; ++i)
             b.u(0x55, 8);
     },
     nullptr, HevcParser::OutOfRange, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, HevcParserHostileSlice, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<SliceCase>& info) { return info.param.name; });

}
