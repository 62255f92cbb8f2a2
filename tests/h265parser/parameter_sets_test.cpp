// VPS, SPS and PPS parses: sub-structure bit counts, values taken when an
// element is absent, and the short-term reference picture set rules.
#include "h265/HevcReader.h"

#include "reader_setup.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

namespace {

using namespace h265test;

// The reader must have been opened on the rbsp() of this same payload. Padding in the last byte
// appears in both terms and cancels out: 13 bits in 2 bytes leave 3 available, and 16 - 3 = 13.
std::uint64_t bitsRead(const UnitBuilder& payload, const BitstreamReader& reader)
{
    return payload.rbsp().size() * 8 - reader.bitsAvailable();
}

TEST(HevcProfileTierLevelParse, ReadsNinetySixBitsWithoutSubLayers)
{
    UnitBuilder b;
    writeProfileTierLevel(b);
    // The extra byte gives an over-long read something to consume, so it would show up as a count
    // above 96 and not as an end of data.
    b.u(0xAB, 8);
    const auto bytes = b.rbsp();
    BitstreamReader reader(bytes.data(), bytes.size());
    const auto ptl = HevcReader::processProfileTierLevel(0, reader);
    EXPECT_EQ(bitsRead(b, reader), 96u);
    EXPECT_EQ(ptl.general_level_idc, 60);
    EXPECT_EQ(ptl.general_profile_compatibility_flag[1], 1);
    EXPECT_TRUE(ptl.sub_layer_level_idc.empty());
}

TEST(HevcProfileTierLevelParse, SubLayersReadReservedBitsAndDefaultLevelOne)
{
    UnitBuilder b;
    writeProfileTierLevel(b);
    b.flags({1, 0, 0, 1});  // sub-layer 0: profile, no level; sub-layer 1: level only
    b.u(0, 12);             // reserved_zero_2bits for i = 2 to 7
    // Sub-layer 0 has its 88 profile bits but no level byte, so its level falls back to 1.
    // Sub-layer 1 has the level byte alone, so its compatibility flags stay an empty list. In all,
    // 96 + 4 + 12 + 88 + 8 = 208 bits.
    b.u(1, 2).u(1, 1).u(2, 5).u(0xFFFFFFFF, 32).flags({1, 1, 1, 1}).u(0, 32).u(0, 12);
    b.u(93, 8);
    const auto bytes = b.rbsp();
    BitstreamReader reader(bytes.data(), bytes.size());
    const auto ptl = HevcReader::processProfileTierLevel(2, reader);
    EXPECT_EQ(bitsRead(b, reader), b.bitCount());
    EXPECT_EQ(ptl.sub_layer_profile_idc[0], 2);
    EXPECT_EQ(ptl.sub_layer_profile_compatibility_flag[0].size(), 32u);
    EXPECT_EQ(ptl.sub_layer_level_idc[0], 1);
    EXPECT_TRUE(ptl.sub_layer_profile_compatibility_flag[1].empty());
    EXPECT_EQ(ptl.sub_layer_level_idc[1], 93);
}

// Writes a VPS with id 3 up to and including the ordering info flag; the caller adds the ordering
// triples, one per sub-layer or a single one if the flag is off.
UnitBuilder vpsStart(unsigned maxSubLayersMinus1, bool orderingInfo)
{
    UnitBuilder b;
    b.u(3, 4).u(3, 2).u(0, 6).u(maxSubLayersMinus1, 3).u(1, 1).u(0xFFFF, 16);
    writeProfileTierLevel(b);
    // With sub-layers present, presence flags and reserved pairs together fill 16 bits: for 2 they
    // are 4 + 12. The presence flags are zero, so no sub-layer data follows.
    if (maxSubLayersMinus1 > 0)
        b.u(0, 2 * maxSubLayersMinus1).u(0, 2 * (8 - maxSubLayersMinus1));
    b.flag(orderingInfo);
    return b;
}

TEST(HevcVpsParse, OrderingInfoOfTheHighestSubLayerOnly)
{
    HevcReader reader;
    auto b = vpsStart(2, false);
    b.ue(4).ue(2).ue(5);         // the one triple, for sub-layer 2
    b.u(0, 6).ue(0).flag(false);  // vps_max_layer_id, vps_num_layer_sets_minus1, no timing
    b.flag(true).trailing();      // vps_extension_flag
    const auto vps = parseAs<HEVC::VPS>(reader, b, 32);
    ASSERT_TRUE(vps);
    // The single triple lands at the index of the highest sub-layer, and the lower entries are
    // kept as 0 instead of being filled with a copy.
    EXPECT_EQ(vps->vps_max_dec_pic_buffering_minus1, (std::vector<std::uint32_t>{0, 0, 4}));
    EXPECT_EQ(vps->vps_max_latency_increase_plus1, (std::vector<std::uint32_t>{0, 0, 5}));
    EXPECT_EQ(vps->vps_extension_flag, 1);
    EXPECT_EQ(reader.m_vpsMap.at(3), vps);
}

TEST(HevcVpsParse, TimingAndHrdEntries)
{
    HevcReader reader;
    auto b = vpsStart(0, true);
    b.ue(1).ue(0).ue(0);
    b.u(1, 6).ue(1).flags({1, 0});            // two layer sets; row 1 has 2 flags
    b.flag(true).u(1001, 32).u(60000, 32);    // timing
    // The code 00101 has two leading zeros, then binary 101 = 5, and 5 - 1 = 4. Writing the bits
    // out checks the reader without relying on the builder's ue.
    b.flag(true).u(0b00101, 5);               // poc proportional: ue 4
    b.ue(2);                                  // two hrd_parameters( )
    b.ue(0);                                  // entry 0: common part implied
    b.flags({0, 0});                          // no NAL, no VCL parameters
    // A generally fixed rate implies a fixed rate within the sequence, so that flag is not coded
    // and the duration follows at once.
    b.flag(true).ue(7);                       // fixed rate, elemental duration; cpb_cnt
    b.ue(0);
    b.ue(1).flag(false);                      // entry 1 without its common part
    b.flag(false).flag(true).ue(3).ue(0);     // within-cvs fixed rate
    b.flag(false).trailing();
    const auto vps = parseAs<HEVC::VPS>(reader, b, 32);
    ASSERT_TRUE(vps);
    EXPECT_EQ(vps->layer_id_included_flag.size(), 2u);
    // Layer set 0 is implied and has no flags in the stream, so its row stays empty while keeping
    // its place in the outer list.
    EXPECT_TRUE(vps->layer_id_included_flag[0].empty());
    EXPECT_EQ(vps->layer_id_included_flag[1], (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(vps->vps_time_scale, 60000u);
    EXPECT_EQ(vps->vps_num_ticks_poc_diff_one_minus1, 4u);
    EXPECT_EQ(vps->cprms_present_flag, (std::vector<std::uint8_t>{1, 0}));
    ASSERT_EQ(vps->hrd_parameters.size(), 2u);
    EXPECT_EQ(vps->hrd_parameters[0].elemental_duration_in_tc_minus1[0], 7u);
    // Entry 0 has neither NAL nor VCL parameters, so the length fields are not coded and 23 is the
    // value kept for an absent element.
    EXPECT_EQ(vps->hrd_parameters[0].initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(vps->hrd_parameters[1].fixed_pic_rate_within_cvs_flag[0], 1);
    EXPECT_EQ(vps->hrd_parameters[1].elemental_duration_in_tc_minus1[0], 3u);
    EXPECT_EQ(vps->vps_extension_flag, 0);
}

TEST(HevcVpsParse, PartialStopsAfterTheLayerSets)
{
    HevcReader reader;
    auto b = vpsStart(0, true);
    b.ue(1).ue(0).ue(0).u(0, 6).ue(0);
    const auto vps = parseAs<HEVC::VPS>(reader, b, 32, true);  // no timing bit at all
    ASSERT_TRUE(vps);
    EXPECT_EQ(vps->vps_timing_info_present_flag, 0);
}

TEST(HevcHrdParse, SubLayerParametersPerCpb)
{
    UnitBuilder b;
    b.flags({1, 0, 1});                     // NAL only, sub-picture parameters
    b.u(5, 8).u(2, 5).flag(true).u(3, 5);   // tick divisor .. dpb du length
    b.u(1, 4).u(2, 4).u(3, 4);              // three scales
    b.u(20, 5).u(11, 5).u(6, 5);
    // Without a coded cpb_cnt the count is taken as 0, which means one CPB, so one group of values
    // follows.
    b.flag(false).flag(false).flag(true);   // not fixed, low delay: no cpb_cnt
    // With sub-picture parameters on, a CPB has four values in the order bit rate, CPB size, CPB
    // size per decoding unit, bit rate per decoding unit. The last is therefore 40, and a reader
    // that swapped the final pair would report 30.
    b.ue(10).ue(20).ue(30).ue(40).flag(true);
    const auto bytes = b.rbsp();
    BitstreamReader reader(bytes.data(), bytes.size());
    const auto hrd = HevcReader::processHrdParameters(true, 0, reader);
    EXPECT_EQ(bitsRead(b, reader), b.bitCount());
    EXPECT_EQ(hrd.cpb_size_du_scale, 3);
    EXPECT_EQ(hrd.dpb_output_delay_length_minus1, 6);
    ASSERT_EQ(hrd.nal_sub_layer_hrd_parameters.size(), 1u);
    EXPECT_TRUE(hrd.vcl_sub_layer_hrd_parameters.empty());
    const auto& cpb = hrd.nal_sub_layer_hrd_parameters[0];
    EXPECT_EQ(cpb.bit_rate_du_value_minus1, (std::vector<std::uint32_t>{40}));
    EXPECT_EQ(cpb.cbr_flag, (std::vector<std::uint8_t>{1}));
}

TEST(HevcSpsParse, PartialStopsAfterScalingListEnabledFlag)
{
    HevcReader reader;
    SpsOptions options;
    options.scaling_list_enabled = true;
    options.sao = true;
    const auto sps = parseAs<HEVC::SPS>(reader, spsPayload(options), 33, true);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->scaling_list_enabled_flag, 1);
    // The payload does set this flag, so a 0 here proves that the partial parse stopped before
    // reaching it.
    EXPECT_EQ(sps->sample_adaptive_offset_enabled_flag, 0);
    EXPECT_EQ(sps->pic_height_in_luma_samples, 96u);
}

TEST(HevcSpsParse, ChromaFormatThreeReadsTheSeparatePlaneFlag)
{
    HevcReader reader;
    SpsOptions options;
    options.chroma_format_idc = 3;
    const auto sps = parseAs<HEVC::SPS>(reader, spsPayload(options), 33);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->chroma_format_idc, 3u);
    // The extra flag sits right before the width. A reader that skipped it would take its 0 as one
    // more leading zero of the width code and get 257 instead of 128.
    EXPECT_EQ(sps->pic_width_in_luma_samples, 128u);
}

TEST(HevcSpsParse, LongTermCandidatesUseThePocLsbWidth)
{
    HevcReader reader;
    SpsOptions options;
    options.long_term_present = true;
    options.num_long_term_ref_pics_sps = 3;
    options.temporal_mvp = true;
    const auto sps = parseAs<HEVC::SPS>(reader, spsPayload(options), 33);
    ASSERT_TRUE(sps);
    // Each candidate is 8 + 1 bits. A wrong POC LSB width would spoil the later candidates and
    // also the temporal flag checked below.
    EXPECT_EQ(sps->lt_ref_pic_poc_lsb_sps, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(sps->used_by_curr_pic_lt_sps_flag, (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_EQ(sps->sps_temporal_mvp_enabled_flag, 1);
}

TEST(HevcShortTermRefPicSetParse, PredictedSetsReadOneFlagPairPerReferenceEntry)
{
    HevcReader reader;
    SpsOptions options;
    options.shortTermSets = [](UnitBuilder& b) {
        b.ue(3);
        // The first set has nothing to be predicted from, so no prediction flag is written for it.
        b.ue(1).ue(1).ue(0).flag(1).ue(0).flag(1);  // set 0: 1 negative, 1 positive
        b.flag(true).flag(false).ue(0);            // set 1 from set 0: 3 entries
        // The reference set has two pictures, and a predicted set codes one entry more than that,
        // so 3. The second flag of an entry is present only if the first is 0; otherwise it counts
        // as 1. This gives used 1, 0, 0 and use_delta 1, 1, 0.
        b.flag(1).flag(0).flag(1).flag(0).flag(0); // 1 | 0,1 | 0,0
        b.flag(true).flag(true).ue(1);             // set 2 from set 1, which has 2 in use
        // Set 1 keeps the two entries whose use_delta is 1, so set 2 again has 3 entries. Counting
        // its used flags instead would give 1 and lose a pair.
        b.flag(0).flag(0).flag(1).flag(0).flag(1); // 0,0 | 1 | 0,1
    };
    const auto sps = parseAs<HEVC::SPS>(reader, spsPayload(options), 33);
    ASSERT_TRUE(sps);
    EXPECT_FALSE(sps->m_processFailed) << reader.m_errors;
    ASSERT_EQ(sps->short_term_ref_pic_set.size(), 3u);
    const auto& set1 = sps->short_term_ref_pic_set[1];
    EXPECT_EQ(set1.used_by_curr_pic_flag, (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(set1.use_delta_flag, (std::vector<std::uint8_t>{1, 1, 0}));
    // The parser keeps the flags of a predicted set as coded and does not derive its picture
    // counts, so this stays 0.
    EXPECT_EQ(set1.num_negative_pics, 0u);
    const auto& set2 = sps->short_term_ref_pic_set[2];
    EXPECT_EQ(set2.used_by_curr_pic_flag, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(set2.use_delta_flag, (std::vector<std::uint8_t>{0, 1, 1}));
    // What follows the sets is read where it belongs.
    EXPECT_EQ(sps->sps_extension_flag, 0);
}

// errors is the whole expected text; an empty one means that the set is accepted.
struct SetLimitCase {
    std::uint32_t negative;
    std::uint32_t positive;
    const char* errors;
};

void PrintTo(const SetLimitCase& c, std::ostream* out)
{
    *out << c.negative << " negative, " << c.positive << " positive";
}

class HevcShortTermRefPicSetLimit : public testing::TestWithParam<SetLimitCase> {};

// The limit is the default max_dec_pic_buffering_minus1 of 4, applied to each count separately: 4
// and 4 pass although they make 8 pictures. The case of 4294967294 must end with the same text and
// not with a list of that size.
TEST_P(HevcShortTermRefPicSetLimit, CountsAboveTheDpbSizeAreRecorded)
{
    const auto& c = GetParam();
    HevcReader reader;
    SpsOptions options;
    options.shortTermSets = [&c](UnitBuilder& b) {
        b.ue(1).ue(c.negative).ue(c.positive);
        // After a refused count the reader goes on with the element that follows the set, so
        // entries written here would be misread as later SPS fields.
        if (c.negative <= 4 && c.positive <= 4) {
            for (std::uint32_t i = 0; i < c.negative + c.positive; ++i)
                b.ue(0).flag(true);
        }
    };
    const auto sps = parseAs<HEVC::SPS>(reader, spsPayload(options), 33);
    ASSERT_TRUE(sps);
    EXPECT_EQ(reader.m_errors, c.errors);
    EXPECT_EQ(sps->m_processFailed, std::string(c.errors).size() > 0);
    // The refused count is stored as coded, so code that uses the set has to look at
    // m_processFailed first.
    EXPECT_EQ(sps->short_term_ref_pic_set[0].num_negative_pics, c.negative);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HevcShortTermRefPicSetLimit,
    testing::Values(SetLimitCase{3, 3, ""}, SetLimitCase{4, 4, ""},
                    SetLimitCase{5, 0, "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; "},
                    SetLimitCase{0, 5, "ShortTermRefPicSet: num_positive_pics > sps_max_dec_pic_buffering_minus1; "},
                    SetLimitCase{4294967294u, 0,
                                 "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1; "}), ReadableParamName());

TEST(HevcScalingListParse, PredictedMatricesReadOnlyTheirDeltas)
{
    UnitBuilder b;
    // Sizes 0 to 2 have 6 matrices and size 3 has 2, together 20. A predicted one takes a 0 flag
    // and a one-bit ue(0), so 40 bits.
    for (int i = 0; i < 20; ++i)
        b.flag(false).ue(0);
    const auto bytes = b.rbsp();
    BitstreamReader reader(bytes.data(), bytes.size());
    const auto data = HevcReader::processScalingListData(reader);
    EXPECT_EQ(bitsRead(b, reader), 40u);
    EXPECT_EQ(data.scaling_list_pred_mode_flag[3].size(), 2u);
    EXPECT_TRUE(data.scaling_list_delta_coef[0][0].empty());
}

TEST(HevcScalingListParse, CodedMatricesReadDcForLargeSizes)
{
    UnitBuilder b;
    b.flag(true);
    for (int i = 0; i < 16; ++i)
        b.se(i % 3 - 1);
    // The 11 predicted matrices are the other 5 of size 0 and the 6 of size 1, so the next coded
    // one is the first of size 2.
    for (int i = 1; i < 12; ++i)
        b.flag(false).ue(0);
    b.flag(true).se(-5);  // sizeId 2, matrix 0: DC, then 64 values
    for (int i = 0; i < 64; ++i)
        b.se(1);
    // Seven remain: 5 of size 2 and 2 of size 3.
    for (int i = 1; i < 8; ++i)
        b.flag(false).ue(0);
    const auto bytes = b.rbsp();
    BitstreamReader reader(bytes.data(), bytes.size());
    const auto data = HevcReader::processScalingListData(reader);
    EXPECT_EQ(bitsRead(b, reader), b.bitCount());
    EXPECT_EQ(data.scaling_list_delta_coef[0][0].size(), 16u);
    EXPECT_EQ(data.scaling_list_delta_coef[0][0][0], -1);
    // DC values exist from size 2 upwards, so index 0 of this list belongs to size 2. The value is
    // kept as coded, without adding 8.
    EXPECT_EQ(data.scaling_list_dc_coef_minus8[0][0], -5);
    EXPECT_EQ(data.scaling_list_delta_coef[2][0].size(), 64u);
}

TEST(HevcVuiParse, AbsentPartsKeepTheValuesH265Infers)
{
    UnitBuilder b;
    // Only idc 255 is followed by an explicit width and height, so 254 must leave the SAR fields
    // at 0 and read no further bits for them.
    b.flag(true).u(254, 8);                 // aspect ratio without SAR
    b.flag(false).flag(false).flag(false);  // overscan, video signal, chroma loc
    b.flags({0, 0, 0, 0}).flag(false).flag(false);
    const auto bytes = b.rbsp();
    BitstreamReader reader(bytes.data(), bytes.size());
    const auto vui = HevcReader::processVuiParameters(0, reader);
    EXPECT_EQ(bitsRead(b, reader), b.bitCount());
    EXPECT_EQ(vui.aspect_ratio_idc, 254);
    EXPECT_EQ(vui.sar_width, 0);
    EXPECT_EQ(vui.video_format, 5);
    EXPECT_EQ(vui.colour_primaries, 2);
    EXPECT_EQ(vui.matrix_coeffs, 2);
    EXPECT_EQ(vui.max_bytes_per_pic_denom, 2u);
    EXPECT_EQ(vui.log2_max_mv_length_vertical, 15u);
    EXPECT_EQ(vui.hrd_parameters.au_cpb_removal_delay_length_minus1, 23);
}

TEST(HevcPpsParse, InferredValuesWhenPartsAreAbsent)
{
    HevcReader reader;
    const auto pps = parseAs<HEVC::PPS>(reader, ppsPayload({}), 34);
    ASSERT_TRUE(pps);
    EXPECT_EQ(pps->num_tile_columns_minus1, 0u);
    EXPECT_EQ(pps->uniform_spacing_flag, 1);
    EXPECT_EQ(pps->loop_filter_across_tiles_enabled_flag, 1);
    EXPECT_EQ(pps->deblocking_filter_override_enabled_flag, 0);
    EXPECT_EQ(pps->pps_deblocking_filter_disabled_flag, 0);
    EXPECT_EQ(pps->diff_cu_qp_delta_depth, 0u);
}

TEST(HevcPpsParse, ExplicitTileSizesAndSignedOffsets)
{
    UnitBuilder b;
    b.ue(2).ue(0).flag(false).flag(false).u(0, 3).flag(false).flag(false).ue(0).ue(0);
    // Signed values are written as their raw codes to check the reader's mapping: an even code k
    // means -k / 2, an odd one (k + 1) / 2. So 52 is -26 and 51 is +26.
    b.ue(52);                              // init_qp_minus26 code 52: -26
    b.flag(false).flag(false).flag(true).ue(3);
    b.ue(51).ue(1);                        // cb +26, cr +1
    b.flags({0, 0, 0, 0}).flag(true).flag(false);
    // Four columns and two rows, but the last of each is left out because it takes what remains of
    // the picture: three widths and one height are coded.
    b.ue(3).ue(1).flag(false).ue(4).ue(5).ue(6).ue(7).flag(false);
    b.flag(true).flag(true).flag(true).flag(true);  // deblocking disabled: no offsets
    b.flag(false).flag(false).ue(2).flag(false).flag(true).trailing();
    HevcReader reader;
    const auto pps = parseAs<HEVC::PPS>(reader, b, 34);
    ASSERT_TRUE(pps);
    EXPECT_EQ(pps->init_qp_minus26, -26);
    EXPECT_EQ(pps->pps_cb_qp_offset, 26);
    EXPECT_EQ(pps->diff_cu_qp_delta_depth, 3u);
    EXPECT_EQ(pps->column_width_minus1, (std::vector<std::uint32_t>{4, 5, 6}));
    EXPECT_EQ(pps->row_height_minus1, (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(pps->loop_filter_across_tiles_enabled_flag, 0);
    EXPECT_EQ(pps->pps_deblocking_filter_disabled_flag, 1);
    EXPECT_EQ(pps->pps_beta_offset_div2, 0);
    EXPECT_EQ(pps->log2_parallel_merge_level_minus2, 2u);
    EXPECT_EQ(pps->pps_extension_flag, 1);
    // Stored under its own id, 2, although no SPS was loaded: parsing a PPS does not need the SPS
    // it names.
    EXPECT_EQ(reader.m_ppsMap.at(2), pps);
}

}
