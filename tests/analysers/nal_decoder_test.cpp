// The NAL decoder on hand-built units: picture-order-count type 1 and the
// edges of the access-unit rule and of the parameter-set reader.

#include "h264/NalDecoder.h"
#include "h264_bits.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace h264test;

// Sends hand-built NAL units through NalDecoder and compares its return code and public fields
// with values worked out by hand. In these tests decode gives 1 when a unit opens an access unit,
// 0 when it belongs to the one already open and -1 when it is refused. A decoder carries its
// parameter sets, the last slice's header and the order-count history from one call to the next,
// so the order of calls within a test matters. A parameter set goes in before the slices that
// depend on it, and the Slice must be filled to match, because makeSlice sees nothing of the set.
std::int32_t decode(NalDecoder& decoder, const Bytes& unit)
{
    return decoder.decode(unit.data(), static_cast<std::uint32_t>(unit.size()));
}

// The cycle {2, 4} adds 6 per two reference frames. The bottom field lies 1 after the top, so with
// no further delta the top count is the smaller one and becomes the frame's count.
Bytes pocType1Sps()
{
    Sps sps;
    sps.pocType = 1;
    sps.offsetForNonRefPic = -3;
    sps.offsetForTopToBottomField = 1;
    sps.offsetForRefFrame = {2, 4};
    return makeSps(sps);
}

// pocType has to repeat the SPS's value: it decides which order-count fields the slice header
// holds, and a mismatch would make the decoder read the wrong bits.
Slice pocType1Slice(std::uint32_t type, std::uint32_t refIdc, std::uint32_t frameNum, std::int32_t delta0)
{
    Slice slice;
    slice.type = type;
    slice.refIdc = refIdc;
    slice.frameNum = frameNum;
    slice.pocType = 1;
    slice.delta0 = delta0;
    return slice;
}

TEST(NalDecoderPicOrderCount, Type1FollowsTheExpectedDeltasOfTheCycle)
{
    NalDecoder decoder;
    decode(decoder, pocType1Sps());
    decode(decoder, makePps(false));
    // Asserted, since the counts below mean nothing if the set was refused.
    ASSERT_EQ(decoder.pic_order_cnt_type, 1u);
    ASSERT_EQ(decoder.num_ref_frames_in_pic_order_cnt_cycle, 2u);

    // poc is the expected PicOrderCnt once the slice has been decoded; the other members are the
    // arguments of pocType1Slice.
    struct Step {
        std::uint32_t type, refIdc, frameNum;
        std::int32_t delta0, poc;
    };
    // Expected deltas 2, 4 per cycle of two reference frames; a non-reference
    // picture adds -3; a frame takes the smaller of top and bottom (+1).
    const Step steps[] = {
        {5, 3, 0, 0, 0},
        {1, 2, 1, 0, 2},
        {1, 2, 2, 0, 6},
        {1, 0, 3, 0, 3},
        {1, 2, 3, 1, 9},
        {1, 2, 15, 0, 44},
        {1, 2, 0, 0, 48}, // frame_num wrapped: FrameNumOffset 16
    };
    for (const Step& step : steps) {
        // Comparing addresses works because step is a reference into the array; a copy would never
        // equal the first element. Two neighbouring steps share frame_num 3, yet the second still
        // opens a picture, as nal_ref_idc goes from 0 to 2.
        const std::int32_t opens = &step == steps ? 0 : 1; // the first follows the PPS
        EXPECT_EQ(decode(decoder, makeSlice(pocType1Slice(step.type, step.refIdc, step.frameNum, step.delta0))), opens);
        EXPECT_EQ(decoder.PicOrderCnt, step.poc) << "frame_num " << step.frameNum;
    }
    // The offset stays after the wrap; it is what a following frame_num would be added to.
    EXPECT_EQ(decoder.FrameNumOffset, 16u);
}

TEST(NalDecoderPicOrderCount, Type1WithDeltasAlwaysZeroAndAnEmptyCycle)
{
    NalDecoder decoder;
    Sps sps;
    sps.pocType = 1;
    // The flag must be set in the set and in the slice alike: with it the slice header has no
    // delta fields, and the decoder takes them as 0.
    sps.deltaAlwaysZero = true;
    sps.offsetForNonRefPic = -5;
    decode(decoder, makeSps(sps));
    Slice slice = pocType1Slice(1, 0, 7, 0);
    slice.deltaAlwaysZero = true;
    decode(decoder, makeSlice(slice));
    // No cycle: absFrameNum is 0, only the non-reference offset counts.
    EXPECT_EQ(decoder.PicOrderCnt, -5);
}

// Picture order count type 0, worked by hand from H.264 clause 8.2.1.1: with
// MaxPicOrderCntLsb M, PicOrderCntMsb rises by M when the LSB falls by M/2 or
// more below the previous reference picture's, and falls by M when it rises
// by more than M/2; only reference pictures become the previous one; an IDR
// picture starts again at 0.
struct PocType0Step {
    // msb is checked apart from poc so that a failure shows whether the wrap decision or the final
    // sum went wrong. For these frames poc is msb + lsb.
    std::uint32_t type, refIdc, lsb;
    std::int32_t msb, poc;
};

// The steps of a sequence share one decoder, so the expected values of a step depend on the
// reference pictures before it and steps can't be reordered freely.
struct PocType0Sequence {
    const char* what;
    std::uint32_t log2MaxLsbMinus4;
    std::vector<PocType0Step> steps;
};

TEST(NalDecoderPicOrderCount, Type0LsbWrapMovesTheMsb)
{
    // The first two sequences use M = 16 and the last M = 65536, to meet both sides of the M/2
    // limit. In the second, LSB 13 after a reference at 4 rises by 9, more than 8, so the MSB
    // drops to -16 and the count is -3; LSB 3 then falls by 10 against that picture and brings the
    // MSB back to 0.
    const PocType0Sequence sequences[] = {
        {"MaxPicOrderCntLsb 16", 0,
            {
                {5, 3, 0, 0, 0},
                {1, 2, 6, 0, 6},
                {1, 2, 14, 0, 14},    // a rise of exactly M/2 keeps the MSB
                {1, 2, 0, 16, 16},    // a fall of 14: wrapped up
                {1, 0, 14, 0, 14},    // non-reference, a rise of 14: back down
                {1, 2, 8, 16, 24},    // still against the reference at LSB 0
                {1, 2, 0, 32, 32},    // a fall of exactly M/2 wraps
                {1, 0, 9, 16, 25},
                {1, 2, 4, 32, 36},
                {1, 2, 12, 32, 44},
                {1, 2, 2, 48, 50},
            }},
        {"below the IDR picture", 0,
            {
                {5, 3, 0, 0, 0},
                {1, 0, 12, -16, -4},
                {1, 2, 4, 0, 4},
                {1, 2, 13, -16, -3},  // a reference picture below zero
                {1, 2, 3, 0, 3},
            }},
        {"MaxPicOrderCntLsb 65536", 12,
            {
                {5, 3, 0, 0, 0},
                {1, 2, 30000, 0, 30000},
                {1, 2, 62000, 0, 62000},
                {1, 2, 29231, 65536, 94767},   // a fall of 32769
                {1, 0, 62000, 0, 62000},       // a rise of 32769
                {1, 2, 61999, 65536, 127535},  // a rise of exactly 32768
                {1, 2, 29231, 131072, 160303}, // a fall of exactly 32768
            }},
    };
    for (const PocType0Sequence& sequence : sequences) {
        // A fresh decoder per sequence, so that no previous reference picture leaks from one into
        // the next.
        NalDecoder decoder;
        Sps sps;
        sps.log2MaxPocLsbMinus4 = sequence.log2MaxLsbMinus4;
        decode(decoder, makeSps(sps));
        std::uint32_t frameNum = 0;
        for (const PocType0Step& step : sequence.steps) {
            Slice slice;
            slice.type = step.type;
            slice.refIdc = step.refIdc;
            // frame_num rises with each slice after the IDR picture, so neighbouring steps are
            // separate pictures whatever their LSBs are. The modulo keeps it within four bits.
            slice.frameNum = step.type == 5 ? 0 : ++frameNum % 16;
            slice.pocLsb = step.lsb;
            // The width of the LSB field comes from the SPS, 4 bits for M = 16 and 16 bits for M =
            // 65536. Written with another width, the fields behind it would shift.
            slice.pocLsbBits = sequence.log2MaxLsbMinus4 + 4;
            const std::int32_t opens = &step == sequence.steps.data() ? 0 : 1; // the first follows the SPS
            EXPECT_EQ(decode(decoder, makeSlice(slice)), opens) << sequence.what << ", lsb " << step.lsb;
            EXPECT_EQ(decoder.PicOrderCntMsb, step.msb) << sequence.what << ", lsb " << step.lsb;
            EXPECT_EQ(decoder.PicOrderCnt, step.poc) << sequence.what << ", lsb " << step.lsb;
        }
    }
}

// Offsets at the ends of their ranges (clause 8.2.1.2, non-reference frames,
// MaxFrameNum 16, 255 expected deltas of 32767) give sums beyond 32 bits; the
// counters wrap in 32 bits, and a frame takes the smaller of its wrapped top
// and bottom counts. Worked by hand, e.g. frame_num 15: absFrameNum 14,
// expected 14 * 32767 - 2147483647, top 458740 after the wrap, bottom
// expected + 0 = -2147024909.
TEST(NalDecoderPicOrderCount, HugeValuesWrapInThirtyTwoBits)
{
    NalDecoder decoder;
    Sps sps;
    sps.pocType = 1;
    sps.offsetForNonRefPic = -2147483647;
    sps.offsetForTopToBottomField = 2147483647;
    // 255 entries is the longest cycle accepted. The largest absFrameNum here is 31, so no cycle
    // completes and the sum is simply absFrameNum * 32767.
    sps.offsetForRefFrame = std::vector<std::int32_t>(255, 32767);
    decode(decoder, makeSps(sps));
    Slice slice = pocType1Slice(1, 0, 15, -2147483647);
    // This makes the slice carry the second delta, which must agree with the PPS built by
    // makePps(true) below. The delta itself keeps its default of 0, so the huge top-to-bottom
    // offset cancels delta0 in the bottom count.
    slice.bottomFieldPicOrder = true;
    decode(decoder, makePps(true));
    struct Step {
        std::uint32_t frameNum, frameNumOffset;
        std::int32_t poc;
    };
    // The wrap of frame_num from 15 to 3 adds 16 to the offset, and the one from 15 to 0 adds 16
    // again. For frame_num 3 absFrameNum is 16 + 3 - 1 = 18, and 18 * 32767 - 2147483647 =
    // -2146893841.
    const Step steps[] = {
        {15, 0, -2147024909},
        {3, 16, -2146893841},
        {15, 16, -2146500637},
        {0, 32, -2146467870},
    };
    for (const Step& step : steps) {
        // One Slice is reused, so the steps differ in frame_num alone.
        slice.frameNum = step.frameNum;
        decode(decoder, makeSlice(slice));
        EXPECT_EQ(decoder.FrameNumOffset, step.frameNumOffset) << "frame_num " << step.frameNum;
        EXPECT_EQ(decoder.PicOrderCnt, step.poc) << "frame_num " << step.frameNum;
    }
}

// result is what decode must return for the second slice: 1 if it starts a new picture, 0 if it
// goes on with the first one's access unit.
struct RulePair {
    const char* what;
    Slice first;
    Slice second;
    std::int32_t result;
};

// The other fields keep their defaults, so two calls with the same argument describe slices of one
// picture.
Slice withRef(std::uint32_t refIdc)
{
    Slice s;
    s.refIdc = refIdc;
    return s;
}

// Two such slices differ in idr_pic_id alone, which is what tells back-to-back IDR pictures apart
// when frame_num and the order count are equal.
Slice idrWithId(std::uint64_t id)
{
    Slice s;
    s.type = 5;
    s.refIdc = 3;
    s.idrPicId = id;
    return s;
}

TEST(NalDecoderAccessUnits, NewPictureRuleBetweenTwoSlices)
{
    // With order-count type 2 the slice header has no order-count fields, so the two fields of the
    // frame differ in bottom_field_flag alone. The expected 0 pins that this difference does not
    // open an access unit.
    Slice fieldTop;
    fieldTop.frameMbsOnly = false;
    fieldTop.fieldPic = true;
    fieldTop.pocType = 2;
    Slice fieldBottom = fieldTop;
    fieldBottom.bottomField = true;
    Slice otherFrame = withRef(2);
    otherFrame.frameNum = 1;
    Slice otherLsb = withRef(2);
    otherLsb.pocLsb = 2;

    // For nal_ref_idc it matters whether one of the two is zero, not whether they differ: 3 then 2
    // stays in the picture, 3 then 0 leaves it.
    const RulePair pairs[] = {
        {"same picture, second slice", withRef(2), withRef(2), 0},
        {"nal_ref_idc 3 then 2", withRef(3), withRef(2), 0},
        {"nal_ref_idc 3 then 0", withRef(3), withRef(0), 1},
        {"frame_num differs", withRef(2), otherFrame, 1},
        {"pic_order_cnt_lsb differs", withRef(2), otherLsb, 1},
        {"two IDR pictures", idrWithId(0), idrWithId(1), 1},
        {"two fields, POC type 2", fieldTop, fieldBottom, 0},
    };
    for (const RulePair& pair : pairs) {
        // The set is built from the first slice, so both slices of a pair must agree in pocType
        // and frameMbsOnly.
        Sps sps;
        sps.pocType = pair.first.pocType;
        sps.frameMbsOnly = pair.first.frameMbsOnly;
        NalDecoder decoder;
        decode(decoder, makeSps(sps));
        decode(decoder, makeSlice(pair.first));
        EXPECT_EQ(decode(decoder, makeSlice(pair.second)), pair.result) << pair.what;
    }
}

TEST(NalDecoderAccessUnits, NonSliceUnitsOpenAnAccessUnitOnlyAfterASlice)
{
    NalDecoder decoder;
    EXPECT_EQ(decode(decoder, makeSps({})), 1); // a fresh decoder counts as after a slice
    EXPECT_EQ(decode(decoder, makePps(false)), 0);
    EXPECT_EQ(decode(decoder, makeSlice(idrWithId(0))), 0);
    const Bytes sei = {0x06, 0x05, 0x01, 0x00, 0x80};
    EXPECT_EQ(decode(decoder, sei), 1);
    // The first SEI has already opened the access unit, and no slice has come since.
    EXPECT_EQ(decode(decoder, sei), 0);
    const Bytes delimiter = {0x09, 0xF0};
    EXPECT_EQ(decode(decoder, delimiter), 1);
    // Unlike the SEI, a delimiter opens an access unit even when no slice came between.
    EXPECT_EQ(decode(decoder, delimiter), 1);
    Slice next = withRef(2);
    next.frameNum = 1;
    // frame_num differs from the previous slice's, which would normally open an access unit, but
    // the delimiter has already done so and one picture must not be counted twice.
    EXPECT_EQ(decode(decoder, makeSlice(next)), 0);
    EXPECT_EQ(decode(decoder, makeSps({})), 1);
}

TEST(NalDecoderAccessUnits, UnsupportedUnitsAreRefusedAndLeaveTheStateAlone)
{
    NalDecoder decoder;
    decode(decoder, makeSps({}));
    decode(decoder, makeSlice(idrWithId(0)));
    // A full copy, taken while the decoder still holds the IDR slice's type 5 and nal_ref_idc 3.
    const NalDecoder before = decoder;

    const Bytes filler = {0x0C, 0xFF, 0xFF, 0x80};
    // The low five bits of the first byte are the unit type: 12 here and 24 below, neither of
    // which the decoder takes.
    EXPECT_EQ(decode(decoder, filler), -1);
    const Bytes unspecified = {0x18, 0x80};
    EXPECT_EQ(decode(decoder, unspecified), -1);
    EXPECT_EQ(decoder.decode(nullptr, 0), -1);
    // The low bits read as type 5, a supported type, so it is the set top bit, which must be zero
    // in a NAL header, that gets the unit refused.
    const Bytes forbidden = {0x85, 0x88};
    EXPECT_EQ(decode(decoder, forbidden), -1);
    EXPECT_EQ(decoder.nal_unit_type, before.nal_unit_type);
    EXPECT_EQ(decoder.nal_ref_idc, before.nal_ref_idc);

    // The slice after the filler still sees the slice before it.
    Slice next = withRef(2);
    next.frameNum = 1;
    // Had a refused unit been noted as opening an access unit, this slice would return 0 and the
    // new picture would be missed.
    EXPECT_EQ(decode(decoder, makeSlice(next)), 1);
}

// A prefix unit opens its access unit, as an SEI does; one that carries the
// access unit's units behind start codes (a phone's slow motion) gives the
// order count of the slice it carries.
TEST(NalDecoderAccessUnits, APrefixUnitOpensItsAccessUnitAndTimesTheSliceItCarries)
{
    const Bytes prefixHeader = {0x6E, 0xC0, 0x80, 0x0F};
    // Builds the prefix header, then an SEI and the given slice, each behind a four-byte start
    // code, all handed to decode as a single unit.
    const auto carrying = [&](const Bytes& slice) {
        Bytes unit = prefixHeader;
        for (const Bytes& carried : {Bytes {0x06, 0x05, 0x01, 0x00, 0x80}, slice}) {
            unit.insert(unit.end(), {0x00, 0x00, 0x00, 0x01});
            unit.insert(unit.end(), carried.begin(), carried.end());
        }
        return unit;
    };
    Slice first = idrWithId(0);
    Slice next = withRef(2);
    next.frameNum = 1;
    next.pocLsb = 6;
    NalDecoder decoder;
    EXPECT_EQ(decode(decoder, makeSps({})), 1);
    EXPECT_EQ(decode(decoder, makePps(false)), 0);
    // 0, because the SPS opened this access unit and the PPS and the prefix merely continue it.
    EXPECT_EQ(decode(decoder, carrying(makeSlice(first))), 0);
    EXPECT_EQ(decoder.PicOrderCnt, 0);
    // The type left behind is that of the carried slice, not the prefix's 14, so callers that look
    // at nal_unit_type see an IDR picture.
    EXPECT_EQ(decoder.nal_unit_type, 5);
    // One call both opens the access unit and brings the order count up to date.
    EXPECT_EQ(decode(decoder, carrying(makeSlice(next))), 1);
    EXPECT_EQ(decoder.PicOrderCnt, 6);
    // A prefix of its own, before the slice it belongs to.
    next.frameNum = 2;
    next.pocLsb = 2;
    // A prefix with nothing inside still opens the access unit, so the slice after it returns 0
    // despite its new frame_num.
    EXPECT_EQ(decode(decoder, prefixHeader), 1);
    EXPECT_EQ(decode(decoder, makeSlice(next)), 0);
    EXPECT_EQ(decoder.PicOrderCnt, 2);
}

TEST(NalDecoderSliceHeader, EmulationPreventionBytesAreRemoved)
{
    NalDecoder decoder;
    decode(decoder, makeSps({}));
    Slice slice;
    slice.firstMb = 0x3FFFFF; // 22 leading zero bits: the header starts 00 00 02
    slice.frameNum = 9;
    slice.pocLsb = 11;
    const Bytes unit = makeSlice(slice);
    // Byte 0 is the NAL header and bytes 1 and 2 are zero, so the inserted 3 is at index 3.
    // Without it the test would pass without touching the removal.
    ASSERT_EQ(unit[3], 3) << "the unit must carry an emulation-prevention byte";

    decode(decoder, unit);
    // Both fields come after the inserted byte. Were it left in, they would be read eight bits
    // off.
    EXPECT_EQ(decoder.frame_num, 9u);
    EXPECT_EQ(decoder.pic_order_cnt_lsb, 11u);
    SliceHeaderInfo info;
    // The check gets the raw unit as well and removes the inserted bytes for itself.
    ASSERT_TRUE(decoder.checkSliceHeader(unit.data(), static_cast<std::uint32_t>(unit.size()), &info));
    EXPECT_EQ(info.first_mb_in_slice, 0x3FFFFFu);
    EXPECT_EQ(info.frame_num, 9u);
}

TEST(NalDecoderSliceHeader, CheckRefusesWhatIsNoUsableSlice)
{
    NalDecoder decoder;
    decode(decoder, makeSps({}));
    const NalDecoder before = decoder;
    SliceHeaderInfo info;
    Slice badType;
    // slice_type runs from 0 to 9.
    badType.sliceType = 11;
    const Bytes bad = makeSlice(badType);
    EXPECT_FALSE(decoder.checkSliceHeader(bad.data(), static_cast<std::uint32_t>(bad.size()), &info));
    const Bytes sps = makeSps({});
    EXPECT_FALSE(decoder.checkSliceHeader(sps.data(), static_cast<std::uint32_t>(sps.size()), &info));
    const Bytes good = makeSlice({});
    // The NAL header and one more byte can't hold the fields that the check has to read.
    EXPECT_FALSE(decoder.checkSliceHeader(good.data(), 2, &info)) << "cut short";
    EXPECT_FALSE(decoder.checkSliceHeader(good.data(), 0, &info));
    EXPECT_TRUE(decoder.checkSliceHeader(good.data(), static_cast<std::uint32_t>(good.size()), &info));
    // The check leaves the decoder as the SPS set it, though it has just read slices.
    EXPECT_EQ(decoder.nal_unit_type, before.nal_unit_type);
}

TEST(NalDecoderParameterSets, ConstraintSet4And5AreAcceptedReservedBitsAreNot)
{
    NalDecoder decoder;
    Sps sps;
    sps.profile = 100;
    // Sets the last two constraint flags, just above the two reserved bits.
    sps.constraintFlags = 0x03;
    sps.log2MaxFrameNumMinus4 = 5;
    decode(decoder, makeSps(sps));
    EXPECT_EQ(decoder.log2_max_frame_num_minus4, 5u);

    // The second set differs in profile and in frame_num width, so it shows which values a refused
    // set still gets through: profile_idc becomes 77, while the width stays at 5, not 2.
    sps.reservedBits = 1;
    sps.profile = 77;
    sps.log2MaxFrameNumMinus4 = 2;
    decode(decoder, makeSps(sps));
    EXPECT_EQ(decoder.profile_idc, 77) << "the profile is replaced before the reserved bits";
    EXPECT_EQ(decoder.log2_max_frame_num_minus4, 5u);
}

TEST(NalDecoderParameterSets, FourFourFourReadsTwelveScalingLists)
{
    for (std::uint32_t profile : {244u, 44u, 122u, 100u}) {
        NalDecoder decoder;
        Sps sps;
        sps.profile = profile;
        // chroma_format_idc 3 brings twelve scaling lists, the other formats eight. The two log2
        // values checked below come after the lists, so they read correctly just when the right
        // number of lists was consumed.
        sps.chromaFormat = profile == 244 || profile == 44 ? 3 : 2;
        sps.scalingLists = sps.chromaFormat == 3 ? 12 : 8;
        sps.log2MaxFrameNumMinus4 = 3;
        sps.log2MaxPocLsbMinus4 = 6;
        decode(decoder, makeSps(sps));
        EXPECT_EQ(decoder.chroma_format_idc, sps.chromaFormat) << profile;
        EXPECT_EQ(decoder.log2_max_frame_num_minus4, 3u) << profile;
        EXPECT_EQ(decoder.log2_max_pic_order_cnt_lsb_minus4, 6u) << profile;
    }
}

TEST(NalDecoderParameterSets, ValuesBeyondTheLimitsRefuseTheWholeSet)
{
    struct Case {
        const char* what;
        Sps sps;
        bool taken;
    };
    // Starts from profile 100 because chroma_format_idc is present in the high profiles alone;
    // under a lower profile that case would test nothing.
    auto with = [](auto change) {
        Sps sps;
        sps.profile = 100;
        change(sps);
        return sps;
    };
    // The limits are met from both sides, 12 and 13 for the frame_num width, 255 and 256 for the
    // cycle. The last case writes a huge count, which has to be refused by its value before it is
    // used as a length.
    const Case cases[] = {
        {"log2_max_frame_num_minus4 12", with([](Sps& s) { s.log2MaxFrameNumMinus4 = 12; }), true},
        {"log2_max_frame_num_minus4 13", with([](Sps& s) { s.log2MaxFrameNumMinus4 = 13; }), false},
        {"log2_max_frame_num_minus4 huge", with([](Sps& s) { s.log2MaxFrameNumMinus4 = 0xFFFFFFF0; }), false},
        {"log2_max_pic_order_cnt_lsb_minus4 13", with([](Sps& s) { s.log2MaxPocLsbMinus4 = 13; }), false},
        {"pic_order_cnt_type 3", with([](Sps& s) { s.pocType = 3; }), false},
        {"chroma_format_idc 4", with([](Sps& s) { s.chromaFormat = 4; }), false},
        {"255 reference offsets", with([](Sps& s) { s.pocType = 1; s.offsetForRefFrame.assign(255, 1); }), true},
        {"256 reference offsets", with([](Sps& s) { s.pocType = 1; s.offsetForRefFrame.assign(256, 1); }), false},
        {"a count of 4 billion", with([](Sps& s) { s.pocType = 1; s.refFramesInCycle = 0xFFFFFFFE; }), false},
    };
    for (const Case& c : cases) {
        NalDecoder decoder;
        decode(decoder, makeSps(c.sps));
        EXPECT_EQ(decoder.hasSPS(), c.taken) << c.what;
        // A fresh decoder starts these at 0, so any other value would come from a set that was
        // refused halfway.
        if (!c.taken) {
            EXPECT_EQ(decoder.log2_max_frame_num_minus4, 0u) << c.what;
            EXPECT_EQ(decoder.num_ref_frames_in_pic_order_cnt_cycle, 0u) << c.what;
        }
    }
}

TEST(NalDecoderParameterSets, ACutSetIsRefusedAndKeepsThePreviousOne)
{
    NalDecoder decoder;
    Sps sps;
    sps.log2MaxFrameNumMinus4 = 4;
    decode(decoder, makeSps(sps));
    sps.log2MaxFrameNumMinus4 = 2;
    const Bytes cut = makeSps(sps);
    // Five bytes end inside the set. The return is 0 and not -1: the unit type is supported and no
    // slice came before, so the result says nothing of whether the set was taken.
    EXPECT_EQ(decoder.decode(cut.data(), 5), 0);
    EXPECT_EQ(decoder.log2_max_frame_num_minus4, 4u);
    EXPECT_TRUE(decoder.hasSPS());
}

TEST(NalDecoderParameterSets, RemoveEmulationPrevention)
{
    struct Case {
        Bytes in, out;
    };
    // A 3 is dropped when two zeros stand before it and a byte follows. After a drop the zeros are
    // counted anew, so the second case loses both of its 3s. A 3 at the very end stays, as does
    // one after a single zero.
    const Case cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}},
        {{5, 0, 0, 3}, {5, 0, 0, 3}},
        {{0, 0, 4, 0, 3, 0}, {0, 0, 4, 0, 3, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // One byte larger than the input, so that the output pointer is valid for the empty case
        // too; the 0xEE filling exposes bytes that were counted but never written.
        Bytes out(c.in.size() + 1, 0xEE);
        const auto count = static_cast<std::int32_t>(c.in.size());
        const std::int32_t n = removeEmulationPrevention(out.data(), c.in.data(), count);
        out.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(out, c.out);
    }
}

TEST(NalDecoderHostile, RandomUnitsNeverReadOutsideThemselves)
{
    // The fixed seed makes a failing run repeatable. One decoder takes all the units, so a random
    // set that gets accepted shapes how later slices are read.
    std::mt19937 random(8);
    NalDecoder decoder;
    for (int i = 0; i < 20000; ++i) {
        // Exact-size heap copies, so that ASan sees every read past the end.
        Bytes unit(random() % 40);
        for (auto& byte : unit) byte = static_cast<std::uint8_t>(random());
        // Purely random headers would often be refused at once. Every third unit therefore gets a
        // clear top bit and a type from 1 to 8, for instance 7 at i = 6, while its nal_ref_idc
        // bits stay random.
        if (!unit.empty() && i % 3 == 0) unit[0] = static_cast<std::uint8_t>((unit[0] & 0x60) | (1 + i % 8));
        decoder.decode(unit.data(), static_cast<std::uint32_t>(unit.size()));
        SliceHeaderInfo info;
        decoder.checkSliceHeader(unit.data(), static_cast<std::uint32_t>(unit.size()), &info);
    }
    // Whatever sets were taken on the way, the values held must be within the limits that later
    // shifts and array accesses depend on.
    EXPECT_LE(decoder.log2_max_frame_num_minus4, 12u);
    EXPECT_LE(decoder.log2_max_pic_order_cnt_lsb_minus4, 12u);
    EXPECT_LE(decoder.num_ref_frames_in_pic_order_cnt_cycle, 255u);
}

} // namespace

// readsSPS gives a verdict on a set without taking it. The held set uses profile 100 and a width
// value of 5, the judged ones 77 and mostly 2, so a value leaking into the decoder would show.
// This is stricter than decode, which replaces profile_idc even when the reserved bits then refuse
// the set.
TEST(NalDecoderParameterSets, ASetIsJudgedWithoutChangingTheDecoder)
{
    struct Case {
        const char* what;
        Sps sps;
        bool reads;
    };
    auto with = [](auto change) {
        Sps sps;
        sps.profile = 77;
        sps.log2MaxFrameNumMinus4 = 2;
        change(sps);
        return sps;
    };
    const Case cases[] = {
        {"a plain set", with([](Sps&) {}), true},
        {"reserved bits set", with([](Sps& s) { s.reservedBits = 1; }), false},
        {"pic_order_cnt_type 3", with([](Sps& s) { s.pocType = 3; }), false},
        {"log2_max_frame_num_minus4 13", with([](Sps& s) { s.log2MaxFrameNumMinus4 = 13; }), false},
    };
    for (const Case& c : cases) {
        NalDecoder decoder;
        Sps held;
        held.profile = 100;
        held.log2MaxFrameNumMinus4 = 5;
        decode(decoder, makeSps(held));
        const Bytes unit = makeSps(c.sps);
        EXPECT_EQ(decoder.readsSPS(unit.data(), static_cast<std::uint32_t>(unit.size())), c.reads) << c.what;
        EXPECT_EQ(decoder.profile_idc, 100) << c.what;
        EXPECT_EQ(decoder.log2_max_frame_num_minus4, 5u) << c.what;
    }
}
