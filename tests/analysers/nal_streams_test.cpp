// The NAL decoder against x264 streams: every header value that ffmpeg's
// trace_headers reads, the access-unit cuts of ffmpeg's parser, and the
// presentation order that ffprobe's decoder gives (see data/make-nal-streams.sh).

#include "h264/NalDecoder.h"
#include "support/file_bytes.h"
#include "support/param_names.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The NAL units of an Annex B byte stream, without start codes.
std::vector<Bytes> splitAnnexB(const Bytes& stream)
{
    // start is the first byte after the latest start code, and a unit is stored when the next
    // start code shows where it ends. Bytes before the first start code are dropped.
    std::vector<Bytes> units;
    std::size_t start = 0;
    bool inUnit = false;
    // Written as an addition because size() - 3 would wrap around for a stream shorter than three
    // bytes.
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        if (inUnit) {
            // Zeros before a start code belong to no unit: they are padding or the first byte of a
            // four-byte start code. A NAL unit itself never ends in a zero byte.
            std::size_t end = i;
            while (end > start && stream[end - 1] == 0) --end;
            units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                stream.begin() + static_cast<std::ptrdiff_t>(end));
        }
        start = i + 3;
        inUnit = true;
        // Together with the loop's own increment this moves past the three bytes of the start
        // code.
        i += 2;
    }
    // The last unit has no start code behind it and runs to the end of the stream.
    if (inUnit) units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.end());
    return units;
}

// fields holds the header values by the names the trace uses, and just those that were present in
// that unit.
struct ExpectedNal {
    bool opensPacket = false;
    int type = 0;
    int refIdc = 0;
    std::map<std::string, long long> fields;
};

struct Expected {
    std::vector<ExpectedNal> nals;
    std::vector<int> presentationOrder; // coded picture numbers
};

// Reads one record per line. A "packet" line marks the next unit as the opening one; "nal 5 3
// frame_num=0" gives type 5, nal_ref_idc 3 and one field; "order" lists picture numbers. A file
// that can't be opened yields an empty result, which the caller's size check turns into a failure.
Expected readExpected(const std::string& path)
{
    Expected expected;
    std::ifstream file(path);
    std::string line;
    bool packetOpen = false;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "packet") {
            packetOpen = true;
        } else if (kind == "nal") {
            ExpectedNal nal;
            nal.opensPacket = packetOpen;
            // Cleared at once, so that one unit per packet carries the mark.
            packetOpen = false;
            words >> nal.type >> nal.refIdc;
            std::string field;
            while (words >> field) {
                const auto equals = field.find('=');
                nal.fields[field.substr(0, equals)] = std::stoll(field.substr(equals + 1));
            }
            expected.nals.push_back(nal);
        } else if (kind == "order") {
            int coded = 0;
            while (words >> coded) expected.presentationOrder.push_back(coded);
        }
    }
    return expected;
}

// A name missing from the trace is skipped, because many fields are present under certain
// conditions only. The name therefore has to be spelled exactly as in the trace, or nothing is
// compared.
void expectField(const ExpectedNal& nal, const std::string& name, long long actual, const std::string& where)
{
    const auto found = nal.fields.find(name);
    if (found == nal.fields.end()) return;
    EXPECT_EQ(found->second, actual) << name << " at " << where;
}

// Some values come from the check's result and others from the decoder's state after decode, so
// decode must have run on this same unit. frame_num is in both, and they have to agree.
void expectSlice(const NalDecoder& decoder, const SliceHeaderInfo& info, const ExpectedNal& nal,
    const std::string& where)
{
    expectField(nal, "first_mb_in_slice", info.first_mb_in_slice, where);
    expectField(nal, "slice_type", info.slice_type, where);
    expectField(nal, "pic_parameter_set_id", info.pic_parameter_set_id, where);
    expectField(nal, "frame_num", decoder.frame_num, where);
    EXPECT_EQ(info.frame_num, decoder.frame_num) << where;
    expectField(nal, "field_pic_flag", decoder.field_pic_flag, where);
    expectField(nal, "bottom_field_flag", decoder.bottom_field_flag, where);
    expectField(nal, "idr_pic_id", decoder.idr_pic_id, where);
    expectField(nal, "pic_order_cnt_lsb", decoder.pic_order_cnt_lsb, where);
    expectField(nal, "delta_pic_order_cnt_bottom", decoder.delta_pic_order_cnt_bottom, where);
    expectField(nal, "delta_pic_order_cnt[0]", decoder.delta_pic_order_cnt[0], where);
    expectField(nal, "delta_pic_order_cnt[1]", decoder.delta_pic_order_cnt[1], where);
}

void expectSps(const NalDecoder& decoder, const ExpectedNal& nal, const std::string& where)
{
    expectField(nal, "profile_idc", decoder.profile_idc, where);
    expectField(nal, "level_idc", decoder.level_idc, where);
    expectField(nal, "chroma_format_idc", decoder.chroma_format_idc, where);
    expectField(nal, "log2_max_frame_num_minus4", decoder.log2_max_frame_num_minus4, where);
    expectField(nal, "pic_order_cnt_type", decoder.pic_order_cnt_type, where);
    expectField(nal, "log2_max_pic_order_cnt_lsb_minus4", decoder.log2_max_pic_order_cnt_lsb_minus4, where);
    expectField(nal, "frame_mbs_only_flag", decoder.frame_mbs_only_flag, where);
}

// One access unit as the decoder saw it.
struct Picture {
    // The order count starts again at each IDR picture, so poc is comparable within one idrPeriod
    // only; the period is filled in after all units are read.
    bool idr = false;
    std::int32_t poc = 0;
    int idrPeriod = 0;
};

class NalStreams : public testing::TestWithParam<const char*> {};

TEST_P(NalStreams, HeadersAccessUnitsAndPresentationOrderMatchFfmpeg)
{
    const std::string name = GetParam();
    const std::vector<Bytes> units = splitAnnexB(readFile(testdata::fixture("analysers/data/" + name + ".h264")));
    const Expected expected = readExpected(testdata::fixture("analysers/data/" + name + ".expected"));
    ASSERT_FALSE(units.empty());
    // Units and expected records are paired by index from here on, so the counts must be equal.
    ASSERT_EQ(units.size(), expected.nals.size());

    NalDecoder decoder;
    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Bytes& unit = units[i];
        const ExpectedNal& nal = expected.nals[i];
        const std::string where = name + " unit " + std::to_string(i);
        ASSERT_EQ(nalUnitType(unit[0]), nal.type) << where;

        const std::int32_t result = decoder.decode(unit.data(), static_cast<std::uint32_t>(unit.size()));
        // Filler units, type 12, are refused with -1. Otherwise the result must be 1 exactly where
        // ffmpeg's parser starts a packet.
        const std::int32_t wanted = nal.type == 12 ? -1 : (nal.opensPacket ? 1 : 0);
        EXPECT_EQ(result, wanted) << where << " type " << nal.type;
        // Follows the expected cut and not the decoder's answer, so one wrong result doesn't shift
        // the numbering of the later pictures.
        if (nal.opensPacket) pictures.push_back({});
        // A refused unit leaves the decoder's fields at those of the unit before, so there is
        // nothing to compare.
        if (nal.type == 12) continue;
        EXPECT_EQ(decoder.nal_ref_idc, nal.refIdc) << where;

        if (nal.type == 1 || nal.type == 5) {
            SliceHeaderInfo info;
            ASSERT_TRUE(decoder.checkSliceHeader(unit.data(), static_cast<std::uint32_t>(unit.size()), &info)) << where;
            expectSlice(decoder, info, nal, where);
            pictures.back().idr = pictures.back().idr || nal.type == 5;
            // Overwritten by each slice, so a picture ends up with the count of its last slice.
            pictures.back().poc = decoder.PicOrderCnt;
        } else if (nal.type == 7) {
            expectSps(decoder, nal, where);
        } else if (nal.type == 8) {
            expectField(nal, "bottom_field_pic_order_in_frame_present_flag",
                decoder.bottom_field_pic_order_in_frame_present_flag, where);
        }
    }

    ASSERT_EQ(expected.presentationOrder.size(), pictures.size());
    int idrPeriod = 0;
    // An IDR picture starts a new period and the pictures coded after it share its number: the
    // flags yes, no, no, yes give 1, 1, 1, 2.
    for (Picture& picture : pictures) picture.idrPeriod = picture.idr ? ++idrPeriod : idrPeriod;
    // Comparing neighbours is enough: if each picture comes before the next, the whole order
    // holds.
    for (std::size_t k = 1; k < expected.presentationOrder.size(); ++k) {
        const Picture& before = pictures[static_cast<std::size_t>(expected.presentationOrder[k - 1])];
        const Picture& after = pictures[static_cast<std::size_t>(expected.presentationOrder[k])];
        // The period decides first and the order count within it. The comparison is strict, so two
        // pictures with equal counts in one period fail as well.
        const bool ordered = before.idrPeriod < after.idrPeriod
            || (before.idrPeriod == after.idrPeriod && before.poc < after.poc);
        EXPECT_TRUE(ordered) << name << ": picture " << expected.presentationOrder[k - 1] << " (poc " << before.poc
                             << ") is shown before picture " << expected.presentationOrder[k] << " (poc "
                             << after.poc << ")";
    }
}

// Each name stands for a pair of fixture files, the .h264 stream and its .expected record.
INSTANTIATE_TEST_SUITE_P(X264, NalStreams,
    testing::Values("bpyramid", "slices", "interlaced", "hrd_filler", "high444", "high422_10bit"), ReadableParamName());

} // namespace
