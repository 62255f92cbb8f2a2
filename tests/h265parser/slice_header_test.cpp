// The slice segment header parse: the rules a plausible slice must meet, with
// their exact texts, and the lengths and counts taken from the parameter sets.
#include "h265/HevcReader.h"
#include "h265/HevcSliceHelpers.h"

#include "reader_setup.h"
#include "slice_starts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace h265test;

// Builds slice segment headers bit by bit, parses them with HevcReader and checks either the
// fields or the one rule that fails. The table cases share a flow: change the parameter set
// options, load them, write a header with an offending value, parse, compare the text. Parameter
// sets normally go into the reader before the slice, because they decide which fields exist, how
// long they are and what their limits are. Other tests probe those limits from the passing side,
// or call the helpers for bit lengths, picture counts and entry points directly.
struct CheckCase {
    const char* name;
    std::uint32_t type;
    // May be null, which keeps the default parameter sets.
    std::function<void(SpsOptions&, PpsOptions&)> setup;
    std::function<void(UnitBuilder&)> header;
    // Held without the separator that follows a text in m_errors; the test adds it.
    const char* error;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class HevcSliceHeaderCheck : public testing::TestWithParam<CheckCase> {};

// The exact match on m_errors shows both that the text is right and that no second rule was
// reported. A failed parse still returns the slice, marked as failed.
TEST_P(HevcSliceHeaderCheck, RecordsItsTextMarksTheSliceAndStops)
{
    const auto& c = GetParam();
    SpsOptions sps;
    PpsOptions pps;
    if (c.setup)
        c.setup(sps, pps);
    HevcReader reader;
    loadParameterSets(reader, sps, pps);
    UnitBuilder b;
    c.header(b);
    // Bits that a parse going on past the failed rule would take.
    b.u(0xFFFFFFFF, 32).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, b, c.type);
    ASSERT_TRUE(slice);
    EXPECT_EQ(reader.m_errors, std::string(c.error) + "; ");
    EXPECT_TRUE(slice->m_processFailed);
}

// Limits follow the options. With 10-bit luma the QP delta may go down to -(26 + 6 * 2) = -38, and
// with wavefronts a picture of 3 CTB rows allows 3 - 1 = 2 entry points. NumRefIdxL1 codes
// 4294967294, which is held as the signed value -2 and must still be refused. CbOffsetFirst breaks
// two rules, and the field that comes first is the one reported.
const CheckCase kCheckCases[] = {
    {"MissingPps", kTrail, nullptr, [](UnitBuilder& b) { b.flag(true).ue(5); },
     "Slice: slice_pic_parameter_set_id=5, but PPS with this id not exists"},
    {"MissingSps", kTrail, [](SpsOptions&, PpsOptions& p) { p.sps_id = 3; }, [](UnitBuilder& b) { b.flag(true).ue(0); },
     "Slice: pps_seq_parameter_set_id=3, but SPS with this id not exists"},
    {"SliceType", kTrail, nullptr, [](UnitBuilder& b) { b.flag(true).ue(0).ue(3); },
     "Slice: slice_type=3, but must be in range (0-2)"},
    {"OwnSetAboveDpb", kTrail, nullptr, [](UnitBuilder& b) { b.flag(true).ue(0).ue(1).u(3, 8).flag(false).ue(5); },
     "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1"},
    {"NumLongTermSps",
     kTrail,
     [](SpsOptions& s, PpsOptions&) {
         s.long_term_present = true;
         // This count is the upper limit in the expected text; the slice codes 3 against it.
         s.num_long_term_ref_pics_sps = 2;
     },
     [](UnitBuilder& b) { interStart(b, kSliceP); b.ue(3).ue(0); },
     "Slice: num_long_term_sps=3, but must be in range (0-2)"},
    {"NumRefIdxL0", kTrail, nullptr, [](UnitBuilder& b) { interStart(b, kSliceP); b.flag(true).ue(15); },
     "Slice: num_ref_idx_l0_active_minus1=15, but must be in range (0-14)"},
    {"NumRefIdxL1", kTrail, nullptr, [](UnitBuilder& b) { interStart(b, kSliceB); b.flag(true).ue(0).ue(4294967294u); },
     "Slice: num_ref_idx_l1_active_minus1=-2, but must be in range (0-14)"},
    {"CollocatedRefIdx",
     kTrail,
     [](SpsOptions& s, PpsOptions&) { s.temporal_mvp = true; },
     [](UnitBuilder& b) { interStart(b, kSliceP); b.flag(true).flag(true).ue(2).ue(3); },
     "Slice: max_collocated_ref_idx=3, but must be in range (0-2)"},
    {"LumaLog2WeightDenom",
     kTrail,
     [](SpsOptions&, PpsOptions& p) { p.weighted_pred = true; },
     [](UnitBuilder& b) { interStart(b, kSliceP); b.flag(false).ue(8).se(0).flag(false).flag(false); },
     "pred_weight_table.luma_log2_weight_denom=8, but must be in range (0-7)"},
    {"MergeCandidates", kTrail, nullptr, [](UnitBuilder& b) { interStart(b, kSliceP); b.flag(false).ue(5); },
     "Slice: five_minus_max_num_merge_cand=5, but must be in range (0-4)"},
    {"QpDeltaAbove",
     kIdr,
     [](SpsOptions& s, PpsOptions&) { s.bit_depth_luma_minus8 = 2; },
     [](UnitBuilder& b) { idrStart(b); b.se(26); },
     "Slice: slice_qp_delta=26, but must be in range (-38 25)"},
    {"QpDeltaBelow",
     kIdr,
     [](SpsOptions& s, PpsOptions&) { s.bit_depth_luma_minus8 = 2; },
     [](UnitBuilder& b) { idrStart(b); b.se(-39); },
     "Slice: slice_qp_delta=-39, but must be in range (-38 25)"},
    {"CbOffsetFirst",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.chroma_qp_offsets_present = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).se(13).se(-20); },
     "Slice: slice_cb_qp_offset=13, but must be in range (-12 +12)"},
    {"CrOffset",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.chroma_qp_offsets_present = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).se(-12).se(-13); },
     "Slice: slice_cr_qp_offset=-13, but must be in range (-12 +12)"},
    {"BetaOffset",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.deblocking_control = p.deblocking_override_enabled = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).flag(true).flag(false).se(7).se(0); },
     "Slice: slice_beta_offset_div2=7, but must be in range (-6 +6)"},
    {"TcOffset",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.deblocking_control = p.deblocking_override_enabled = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).flag(true).flag(false).se(-6).se(-7); },
     "Slice: slice_tc_offset_div2=-7, but must be in range (-6 +6)"},
    {"EntryPoints",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.entropy_sync = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).ue(3); },
     "num_entry_point_offsets=3, but must be in range (0-2)"},
    {"OffsetLength",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.entropy_sync = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).ue(2).ue(32); },
     "offset_len_minus1=32, but must be in range (0-31)"},
    {"ExtensionLength",
     kIdr,
     [](SpsOptions&, PpsOptions& p) { p.slice_header_extension = true; },
     [](UnitBuilder& b) { idrStart(b); b.se(0).ue(257); },
     "slice_segment_header_extension_length=257, but must be in range (0-256)"},
};

INSTANTIATE_TEST_SUITE_P(Table, HevcSliceHeaderCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// A value of 28 + 4 gives a 32-bit POC field, which is refused; 27 + 4 gives 31 bits, the width
// written in the second slice. An IDR slice codes no POC field, so the same SPS does not make it
// fail.
TEST(HevcSliceHeaderCheckEdges, PocLsbOfThirtyTwoBitsFailsButNotForIdr)
{
    HevcReader reader;
    loadParameterSets(reader, {}, {});
    // An SPS that the parse itself would refuse, put in place by hand.
    reader.m_spsMap.at(0)->log2_max_pic_order_cnt_lsb_minus4 = 28;
    UnitBuilder idr;
    idrStart(idr);
    idr.se(0).trailing();
    EXPECT_FALSE(parseAs<HEVC::Slice>(reader, idr, kIdr)->m_processFailed);
    UnitBuilder trail;
    trail.flag(true).ue(0).ue(2).u(0, 31).flag(false).ue(0).ue(0).se(0).trailing();
    EXPECT_TRUE(parseAs<HEVC::Slice>(reader, trail, kTrail)->m_processFailed);
    // A single text: the IDR slice parsed just before added none.
    EXPECT_EQ(reader.m_errors, "Slice: pic_order_cnt_lsb size more then 32 bits; ");
    reader.m_spsMap.at(0)->log2_max_pic_order_cnt_lsb_minus4 = 27;
    EXPECT_FALSE(parseAs<HEVC::Slice>(reader, trail, kTrail)->m_processFailed);
}

TEST(HevcSliceHeaderCheckEdges, BoundaryValuesPass)
{
    SpsOptions sps;
    sps.bit_depth_luma_minus8 = 2;
    PpsOptions pps;
    pps.entropy_sync = true;
    pps.slice_header_extension = true;
    // Both ends of the range for 10-bit luma: 26 - 38 = -12 and 26 + 25 = 51.
    for (std::int64_t qpDelta : {-38, 25}) {
        HevcReader reader;
        loadParameterSets(reader, sps, pps);
        UnitBuilder b;
        idrStart(b);
        // Two offsets of 31 + 1 = 32 bits, the widest allowed, then the longest extension of 256
        // bytes, numbered so that the last one is 255.
        b.se(qpDelta).ue(2).ue(31).u(1, 32).u(2, 32).ue(256);
        for (int i = 0; i < 256; ++i)
            b.u(i, 8);
        b.trailing();
        const auto slice = parseAs<HEVC::Slice>(reader, b, kIdr);
        EXPECT_FALSE(slice->m_processFailed) << reader.m_errors;
        EXPECT_EQ(slice->entry_point_offset_minus1, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(slice->slice_segment_header_extension_data_byte.size(), 256u);
        EXPECT_EQ(slice->slice_segment_header_extension_data_byte[255], 255);
    }
}

// The count of 2 passes and sizes the list before the length code of 32 is refused, so the failed
// slice still holds as many offsets as it announced, with value 0.
TEST(HevcSliceHeaderCheckEdges, FailedOffsetLengthLeavesZeroOffsets)
{
    HevcReader reader;
    PpsOptions pps;
    pps.entropy_sync = true;
    loadParameterSets(reader, {}, pps);
    UnitBuilder b;
    idrStart(b);
    b.se(0).ue(2).ue(32).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, b, kIdr);
    EXPECT_EQ(slice->entry_point_offset_minus1, (std::vector<std::uint32_t>{0, 0}));
}

// The first flag is off, so a segment address would be due later, but its length depends on the
// picture size in an SPS that cannot be found without the PPS. The id itself is kept.
TEST(HevcSliceHeaderFields, MissingPpsStopsRightAfterItsId)
{
    HevcReader reader;
    UnitBuilder b;
    b.flag(false).ue(4).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, b, kTrail);
    EXPECT_EQ(slice->slice_pic_parameter_set_id, 4u);
    EXPECT_EQ(slice->slice_segment_address, 0u);
    // Looking up an unknown id must not leave an empty entry in the map, as operator[] would.
    EXPECT_TRUE(reader.m_ppsMap.empty());
    EXPECT_TRUE(reader.m_spsMap.empty());
}

// A dependent segment does not code the fields from the slice type on; after its address come the
// entry points. One offset on 7 + 1 = 8 bits holds 0x55, and slice_type stays 0 because it was not
// read.
TEST(HevcSliceHeaderFields, DependentSegmentJumpsToTheEntryPoints)
{
    HevcReader reader;
    PpsOptions pps;
    pps.dependent_slices = true;
    pps.entropy_sync = true;
    loadParameterSets(reader, {}, pps);
    UnitBuilder b;
    // 12 CTBs: a 4-bit address.
    b.flag(false).ue(0).flag(true).u(9, 4).ue(1).ue(7).u(0x55, 8).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, b, kTrail);
    EXPECT_FALSE(slice->m_processFailed) << reader.m_errors;
    EXPECT_EQ(slice->slice_segment_address, 9u);
    EXPECT_EQ(slice->slice_type, 0u);
    EXPECT_EQ(slice->entry_point_offset_minus1, (std::vector<std::uint32_t>{0x55}));
}

TEST(HevcSliceHeaderFields, InterSliceTakesDefaultsAndReadsItsLists)
{
    HevcReader reader;
    SpsOptions sps;
    sps.temporal_mvp = true;
    PpsOptions pps;
    pps.l0_default_minus1 = 1;
    pps.l1_default_minus1 = 2;
    pps.weighted_bipred = true;
    pps.lists_modification = true;
    loadParameterSets(reader, sps, pps);
    UnitBuilder b;
    // Own set: two negative pictures in use, so HevcNumPicTotalCurr is 2 and
    // each list entry takes 1 bit.
    b.flag(true).ue(0).ue(kSliceB).u(9, 8).flag(false).ue(2).ue(0).ue(0).flag(true).ue(0).flag(true);
    b.flag(true);                                      // slice_temporal_mvp_enabled_flag
    // This gives 1 + 1 = 2 entries in l0 and 2 + 1 = 3 in l1, which fixes how many list entries
    // and weight flags follow.
    b.flag(false);                                     // no override: 1 and 2 from the PPS
    b.flag(true).flags({1, 0}).flag(true).flags({0, 1, 1});  // list modification
    // The index is coded because l1, the list chosen here, has more than one entry.
    b.flag(false).flag(false).ue(1);                   // mvd_l1_zero, collocated from l1, idx 1
    b.ue(3).se(-1);                                    // weights: denominators
    // The luma flags of a list come first, then its chroma flags, and then the weights of the
    // flagged entries alone.
    b.flags({1, 0}).flags({0, 0});                     // l0 luma and chroma flags
    b.se(4).se(-4);                                    // l0[0] luma weight and offset
    b.flags({0, 0, 0}).flags({0, 0, 1});               // l1
    // Weight and offset of the first chroma component, then of the second, so the 4 ends up in
    // [2][1].
    b.se(1).se(2).se(3).se(4);                         // l1[2] chroma
    b.ue(2).se(-3).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, b, kTrail);
    ASSERT_FALSE(slice->m_processFailed) << reader.m_errors;
    EXPECT_EQ(slice->num_ref_idx_l1_active_minus1, 2u);
    EXPECT_EQ(slice->ref_pic_lists_modification.list_entry_l0, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(slice->ref_pic_lists_modification.list_entry_l1, (std::vector<std::uint32_t>{0, 1, 1}));
    EXPECT_EQ(slice->collocated_ref_idx, 1u);
    // The second entry has no luma flag and keeps offset 0.
    EXPECT_EQ(slice->pred_weight_table.luma_offset_l0, (std::vector<std::int32_t>{-4, 0}));
    EXPECT_EQ(slice->pred_weight_table.delta_chroma_offset_l1[2][1], 4);
    EXPECT_EQ(slice->five_minus_max_num_merge_cand, 2u);
    EXPECT_EQ(slice->slice_qp_delta, -3);
}

// ceilLog2 gives the bits needed to tell x choices apart: none for a single one, 3 for 5. The
// values around 2^31 guard against overflow in 32-bit steps: 2^31 choices need 31 bits and one
// more needs 32.
TEST(HevcSliceHeaderLengths, IndexLengthsFollowTheSetCounts)
{
    struct Case {
        std::uint32_t x;
        std::uint32_t bits;
    };
    for (const auto& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}, Case{12, 4},
                          Case{0x80000000u, 31}, Case{0x80000001u, 32}, Case{0xFFFFFFFFu, 32}})
        EXPECT_EQ(HEVC::ceilLog2(c.x), c.bits) << c.x;
    // Zero has no logarithm; the helper answers 0.
    EXPECT_EQ(HevcReader::floorLog2(0), 0);
    EXPECT_EQ(HevcReader::floorLog2(255), 7);
    EXPECT_EQ(HevcReader::floorLog2(256), 8);
    EXPECT_EQ(HEVC::floorLog2(0xFFFFFFFFu), 31);
}

TEST(HevcSliceHeaderLengths, SpsSetIndexAndLongTermCandidates)
{
    SpsOptions sps;
    sps.shortTermSets = [](UnitBuilder& b) {
        b.ue(5);
        b.ue(1).ue(0).ue(0).flag(true);
        // Sets after the first begin with a flag for prediction from another set, off here. The
        // last flag marks the picture as used, which holds for sets 2 and 4, so the chosen index 4
        // adds to the picture count below.
        for (int i = 1; i < 5; ++i)
            b.flag(false).ue(1).ue(0).ue(0).flag(i % 2 == 0);
    };
    sps.long_term_present = true;
    sps.num_long_term_ref_pics_sps = 3;
    HevcReader reader;
    loadParameterSets(reader, sps, {});
    UnitBuilder b;
    b.flag(true).ue(0).ue(2).u(1, 8).flag(true).u(4, 3);  // 5 sets: 3-bit index
    // One picture is taken from the SPS candidates and one is coded in the slice itself; three
    // candidates need a 2-bit index.
    b.ue(1).ue(1).u(2, 2).flag(false);                     // lt_idx_sps on 2 bits
    b.u(77, 8).flag(true).flag(true).ue(6);                // one picture of the slice
    b.se(0).trailing();
    const auto slice = parseAs<HEVC::Slice>(reader, b, kTrail);
    ASSERT_FALSE(slice->m_processFailed) << reader.m_errors;
    EXPECT_EQ(slice->short_term_ref_pic_set_idx, 4);
    // SPS candidates come before the slice's own pictures, and the lists share one numbering. A
    // field that an entry does not code is 0, hence {2, 0} here and {0, 77} below.
    EXPECT_EQ(slice->lt_idx_sps, (std::vector<std::uint32_t>{2, 0}));
    EXPECT_EQ(slice->poc_lsb_lt, (std::vector<std::uint32_t>{0, 77}));
    EXPECT_EQ(slice->delta_poc_msb_cycle_lt, (std::vector<std::uint32_t>{0, 6}));
    // Set 4 uses its picture, candidate 2 is used, the slice's own one too.
    EXPECT_EQ(HEVC::calcNumPicTotalCurr(*slice, *reader.m_spsMap.at(0)), 3u);
}

// Counts in a slice can be larger than its lists, for instance after a failed set, so the sum has
// to be bounded by what the lists and the SPS really hold.
TEST(HevcNumPicTotalCurr, CountsOnlyWhatTheListsHold)
{
    HEVC::SPS sps;
    HEVC::Slice slice(kTrail);
    slice.short_term_ref_pic_set_sps_flag = 1;
    slice.short_term_ref_pic_set_idx = 6;  // beyond the SPS's sets
    EXPECT_EQ(HEVC::calcNumPicTotalCurr(slice, sps), 0u);

    slice.short_term_ref_pic_set_sps_flag = 0;
    slice.short_term_ref_pic_set.num_negative_pics = 5;  // a failed set: counts, no lists
    slice.short_term_ref_pic_set.used_by_curr_pic_s0_flag = {1};
    slice.num_long_term_sps = 2;
    slice.num_long_term_pics = 1000;
    slice.lt_idx_sps = {7, 0};
    slice.used_by_curr_pic_lt_flag = {0, 0};
    sps.used_by_curr_pic_lt_sps_flag = {1};
    // The short-term list gives 1, though 5 pictures are announced. Long-term index 7 lies beyond
    // the single SPS flag and adds nothing, while index 0 finds it and adds 1. The 1000 slice
    // pictures add nothing, as no set flag stands behind them: 1 + 1 = 2.
    EXPECT_EQ(HEVC::calcNumPicTotalCurr(slice, sps), 2u);
}

// The bound is the number of substreams minus one, since the first needs no offset. Wavefronts
// give one per CTB row, 17 - 1 = 16; with tiles as well, one per row in each tile column, 4 * 17 -
// 1 = 67; tiles alone give 4 * 2 - 1 = 7. With neither tool the result is -1.
TEST(HevcEntryPointBound, FollowsTilesAndWavefronts)
{
    auto pps = std::make_shared<HEVC::PPS>();
    EXPECT_EQ(HevcReader::maxNumEntryPointOffsets(pps, 17), -1);
    pps->entropy_coding_sync_enabled_flag = 1;
    EXPECT_EQ(HevcReader::maxNumEntryPointOffsets(pps, 17), 16);
    pps->tiles_enabled_flag = 1;
    pps->num_tile_columns_minus1 = 3;
    pps->num_tile_rows_minus1 = 1;
    EXPECT_EQ(HevcReader::maxNumEntryPointOffsets(pps, 17), 4 * 17 - 1);
    pps->entropy_coding_sync_enabled_flag = 0;
    EXPECT_EQ(HevcReader::maxNumEntryPointOffsets(pps, 17), 7);
    // A product beyond 32 bits is clamped, never wrapped.
    pps->num_tile_columns_minus1 = 0xFFFFFFFEu;
    // Each count plus one is 4294967295 and still fits 32 bits, but the product does not, so the
    // result stops at 2^31 - 1, the largest signed 32-bit value.
    pps->num_tile_rows_minus1 = 0xFFFFFFFEu;
    EXPECT_EQ(HevcReader::maxNumEntryPointOffsets(pps, 17), 2147483647);
}

}
