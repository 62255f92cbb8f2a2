// The slice header after the order counts: a field outside what H.264
// allows refuses the slice, what encoders write passes, and a header that
// runs past the bytes held or names another picture parameter set is not
// refused for that.

#include "h264/NalDecoder.h"
#include "h264_bits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using namespace h264test;

// Writes slice headers field by field and checks whether checkSliceHeader accepts them. Each table
// case pairs a picture parameter set with a function that writes the fields after the order
// counts; the test sends an SPS and that PPS to a decoder, builds the slice around the function
// and compares the verdict. The PPS and the written fields must agree, since the PPS decides which
// fields exist. A last test covers headers that can't be judged to the end, which have to pass.
constexpr std::uint64_t kP = 5;
// The values from 5 up state that all slices of the picture have this type; for reading the header
// they equal 0, 1 and 2.
constexpr std::uint64_t kB = 6;
constexpr std::uint64_t kI = 7;

// What x264 writes for a P slice of one reference: override to 1 entry,
// no list change, no marking operation, cabac_init_idc 0, QP +1, filter on.
void plainP(BitWriter& w)
{
    // The calls are the bit order of the header. A field left out or added here shifts all that
    // follow, and the case would then fail or pass for another reason than the one it names.
    w.bit(1).ue(0).bit(0).bit(0).ue(0).se(1).ue(0).se(0).se(0);
}

// tail writes what comes after the order counts. alignWith is the value of the bits that fill up
// to the byte boundary before CABAC data; the standard wants ones, so 0 makes a faulty slice.
struct TailCase {
    const char* what;
    Pps pps;
    std::uint64_t sliceType;
    std::function<void(BitWriter&)> tail;
    bool passes;
    std::uint32_t alignWith = 1;
};

Pps cabacPps()
{
    Pps pps;
    pps.cabac = true;
    // Counted from 26, so the slice QP starts at 23: a delta of 28 gives 51, the highest allowed,
    // and 29 gives 52.
    pps.initQp = -3;
    return pps;
}

Pps weightedPps()
{
    Pps pps = cabacPps();
    // Holds the count minus one, so a P slice that doesn't override it has three references, and
    // its weight table needs three entries.
    pps.refsL0 = 2;
    pps.weightedPred = true;
    return pps;
}

// Refused cases mostly differ from an accepted one in a single field, so the refusal can be put
// down to it. The list-change cases show a limit that depends on the slice: one change passes for
// one reference, two do not, and the weighted slice may have three because it keeps the PPS's
// three references.
const TailCase kTailCases[] = {
    {"P slice as encoders write it", cabacPps(), kP, plainP, true},
    {"I slice with the filter off", cabacPps(), kI, [](BitWriter& w) { w.bit(0).se(-2).ue(1); }, true},
    {"B slice with direct, two lists and filter offsets", cabacPps(), kB,
        [](BitWriter& w) { w.bit(1).bit(1).ue(1).ue(0).bit(0).bit(0).bit(0).ue(2).se(0).ue(2).se(-6).se(6); }, true},
    {"cabac_init_idc 3", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(3).se(1).ue(0).se(0).se(0); }, false},
    {"disable_deblocking_filter_idc 3", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(0).se(1).ue(3); }, false},
    {"slice_beta_offset_div2 7", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(0).se(1).ue(0).se(0).se(7); }, false},
    {"16 references in a frame", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(16).bit(0).bit(0).ue(0).se(1).ue(0).se(0).se(0); }, false},
    {"modification_of_pic_nums_idc 4", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(1).ue(4).ue(0).ue(3).bit(0).ue(0).se(1).ue(1); }, false},
    {"two list changes for one reference", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(1).ue(0).ue(0).ue(1).ue(0).ue(3).bit(0).ue(0).se(1).ue(1); }, false},
    {"one list change for one reference", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(1).ue(0).ue(0).ue(3).bit(0).ue(0).se(1).ue(1); }, true},
    {"memory_management_control_operation 7", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(1).ue(7).ue(0).ue(0).se(1).ue(1); }, false},
    {"marking operations 1 and 6", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(1).ue(1).ue(0).ue(6).ue(0).ue(0).ue(0).se(1).ue(1); }, true},
    {"slice QP 52", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(0).se(29).ue(1); }, false},
    {"slice QP 51", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(0).se(28).ue(1); }, true},
    // Summed with the PPS's initial QP, the largest delta a code holds must not wrap.
    {"largest slice_qp_delta", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(0).se(2147483647).ue(1); }, false},
    {"smallest slice_qp_delta", cabacPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(0).se(-2147483647).ue(1); }, false},
    {"a zero among the CABAC alignment bits", cabacPps(), kP, plainP, false, 0},
    {"x264's weighted P slice", weightedPps(), kP,
        [](BitWriter& w) {
            // Three list changes for the PPS's three references, weights for the second.
            w.bit(0).bit(1).ue(0).ue(0).ue(0).ue(15).ue(0).ue(0).ue(3);
            // Both denominators are 0. The first reference has neither luma nor chroma weights,
            // the second has luma weight 1 with offset -1 and no chroma, the third has none again.
            w.ue(0).ue(0).bit(0).bit(0).bit(1).se(1).se(-1).bit(0).bit(0).bit(0);
            // The rest as in a plain P slice: no marking operation, cabac_init_idc 0, QP +1,
            // filter on with zero offsets.
            w.bit(0).ue(0).se(1).ue(0).se(0).se(0);
        },
        true},
    {"a luma weight of 128", weightedPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).ue(0).ue(0).bit(1).se(128).se(0).bit(0).bit(0).ue(0).se(1).ue(1); },
        false},
    {"luma_log2_weight_denom 8", weightedPps(), kP,
        [](BitWriter& w) { w.bit(1).ue(0).bit(0).ue(8).ue(0).bit(0).bit(0).bit(0).ue(0).se(1).ue(1); }, false},
};

class SliceHeaderTail : public testing::TestWithParam<TailCase> {};

TEST_P(SliceHeaderTail, FieldsOutsideTheirRangeRefuseTheSlice)
{
    const TailCase& c = GetParam();
    NalDecoder decoder;
    // The temporary that data() points into lives until the whole call has ended, and the second
    // makeSps gives a set of the same size.
    decoder.decode(makeSps({}).data(), static_cast<std::uint32_t>(makeSps({}).size()));
    const Bytes pps = makePps(c.pps);
    decoder.decode(pps.data(), static_cast<std::uint32_t>(pps.size()));
    // The layout of the tail depends on the PPS, so a set that was not fully understood should
    // stop the case here, not as a puzzling verdict below.
    ASSERT_TRUE(decoder.ppsTailKnown);
    Slice slice;
    slice.sliceType = c.sliceType;
    slice.tail = c.tail;
    // Copied from the PPS because makeSlice does not see it; without it the alignment bits would
    // not match what the decoder expects.
    slice.cabac = c.pps.cabac;
    slice.alignWith = c.alignWith;
    const Bytes unit = makeSlice(slice);
    SliceHeaderInfo info;
    EXPECT_EQ(decoder.checkSliceHeader(unit.data(), static_cast<std::uint32_t>(unit.size()), &info), c.passes);
}

INSTANTIATE_TEST_SUITE_P(Fields, SliceHeaderTail, testing::ValuesIn(kTailCases),
    [](const testing::TestParamInfo<TailCase>& info) {
        // Test names may hold letters, digits and underscores, so the rest is dropped: "slice QP
        // 52" becomes sliceQP52. Two descriptions must still differ after that.
        std::string name;
        for (const char* p = info.param.what; *p != 0; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST(SliceHeaderTailLimits, WhatCannotBeReadIsNotHeldAgainstTheSlice)
{
    NalDecoder decoder;
    const Bytes sps = makeSps({});
    decoder.decode(sps.data(), static_cast<std::uint32_t>(sps.size()));
    const Bytes pps = makePps(cabacPps());
    decoder.decode(pps.data(), static_cast<std::uint32_t>(pps.size()));
    Slice slice;
    slice.sliceType = kP;
    slice.cabac = true;
    // cabac_init_idc 3 is out of range, the same fault as in the table.
    slice.tail = [](BitWriter& w) { w.bit(1).ue(0).bit(0).bit(0).ue(3).se(1).ue(0).se(0).se(0); };
    const Bytes bad = makeSlice(slice);
    SliceHeaderInfo info;
    // Shows first that the whole unit is refused, so that the two passes below are due to the cut
    // and to the other set's id.
    ASSERT_FALSE(decoder.checkSliceHeader(bad.data(), static_cast<std::uint32_t>(bad.size()), &info));
    // Held up to the order count only (callers often hold a unit's first bytes).
    EXPECT_TRUE(decoder.checkSliceHeader(bad.data(), 3, &info));
    // Another picture parameter set's fields are not known.
    slice.ppsId = 1;
    const Bytes other = makeSlice(slice);
    EXPECT_TRUE(decoder.checkSliceHeader(other.data(), static_cast<std::uint32_t>(other.size()), &info));
}

} // namespace
