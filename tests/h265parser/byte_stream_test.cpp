// The byte-stream parser: whole Annex B streams walked start code by start
// code, the units and warnings its consumers receive, and what the walk
// returns for complete, cut and damaged streams.
#include "h265/HevcParser.h"

#include "allocation_probe.h"
#include "fixture_stream.h"
#include "parameter_sets.h"
#include "stream_walk.h"
#include "trace_compare.h"
#include "support/fixture_path.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace h265test;
using HEVC::HevcParser;

// Parsers and consumers may be destroyed through pointers to these classes.
static_assert(std::has_virtual_destructor_v<HevcParser>);
static_assert(std::has_virtual_destructor_v<HevcParser::Consumer>);

// Gathers the parsed values of one unit under the names that compareFields looks up. It returns
// void because ASSERT_EQ and FAIL need that, and they leave this function only: the caller still
// goes on to compare whatever was collected.
void collectUnit(TraceFields& fields, const HEVC::NALUnit& unit, const ExpectedUnit& expected,
                 const std::string& where)
{
    if (auto vps = dynamic_cast<const HEVC::VPS*>(&unit)) {
        collect(fields, *vps);
    } else if (auto sps = dynamic_cast<const HEVC::SPS*>(&unit)) {
        collect(fields, *sps);
    } else if (auto pps = dynamic_cast<const HEVC::PPS*>(&unit)) {
        collect(fields, *pps);
    } else if (auto slice = dynamic_cast<const HEVC::Slice*>(&unit)) {
        collect(fields, *slice);
    } else if (auto sei = dynamic_cast<const HEVC::SEI*>(&unit)) {
        // The loop indexes the expected messages by the same m, so the counts have to agree first.
        ASSERT_EQ(sei->sei_message.size(), expected.seiMessages.size()) << where;
        for (std::size_t m = 0; m < sei->sei_message.size(); ++m) {
            EXPECT_EQ(payloadType(sei->sei_message[m]), expected.seiMessages[m].first) << where;
            EXPECT_EQ(payloadSize(sei->sei_message[m]), expected.seiMessages[m].second) << where;
            // A message without a parsed payload adds no fields; its type and size have been
            // checked already.
            if (sei->sei_message[m].sei_payload)
                collect(fields, *sei->sei_message[m].sei_payload);
        }
    } else {
        FAIL() << where << ": unexpected unit type " << unit.nal_unit_type;
    }
}

class HevcByteStreamFixture : public testing::TestWithParam<const char*> {};

// The SEI payloads that need parameter sets (buffering period, picture
// timing, decoded picture hash) parse in full here, from the stream's own
// sets and last slice.
TEST_P(HevcByteStreamFixture, DeliversEveryUnitThatTraceHeadersShows)
{
    const std::string name = GetParam();
    const auto stream = readFile(testdata::fixture("h265parser/data/" + name + ".hevc"));
    const auto expected = readExpected(testdata::fixture("h265parser/data/" + name + ".expected"));
    // Without this, an empty stream and an empty list of expected units would agree and the test
    // would pass without checking a thing.
    ASSERT_FALSE(stream.empty());

    const Walk w = walk(stream);
    std::vector<std::uint32_t> expectedTypes;
    for (const auto& unit : expected)
        expectedTypes.push_back(unit.type);
    EXPECT_EQ(w.recorder.types(), expectedTypes);
    std::vector<std::uint64_t> expectedPositions;
    // Consumers get positions with the base passed to process() added in, while the walk's return
    // value and the positions in error lines are plain offsets into the buffer. A nonzero base
    // keeps the two from being mixed up.
    for (auto position : startCodePositions(stream))
        expectedPositions.push_back(kBase + position);
    EXPECT_EQ(w.recorder.positions, expectedPositions);
    // The message is evaluated only when the expectation fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(w.recorder.warnings.empty()) << w.recorder.warnings.front().text;
    EXPECT_EQ(w.errors, "");
    EXPECT_EQ(w.result, stream.size());

    ASSERT_EQ(w.recorder.units.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string where = name + " unit " + std::to_string(i);
        // Delivery alone does not prove a full parse, so the failure mark is checked before the
        // values.
        EXPECT_FALSE(w.recorder.units[i]->m_processFailed) << where;
        TraceFields fields;
        collectUnit(fields, *w.recorder.units[i], expected[i], where);
        compareFields(expected[i], fields, where);
    }
}

// Each name stands for a pair of files, name.hevc and name.expected.
INSTANTIATE_TEST_SUITE_P(X265, HevcByteStreamFixture,
                         testing::Values("x265_p_only", "x265_bframes", "x265_slices", "x265_hash", "x265_hrd",
                                         "x265_hdr10"),
                         ReadableParamName());

TEST(HevcByteStream, KeepsParameterSetsAndTheLastSliceAcrossCalls)
{
    const auto stream = readFile(testdata::fixture("h265parser/data/x265_p_only.hevc"));
    const auto starts = startCodePositions(stream);
    ASSERT_GT(starts.size(), 4u);
    // The parameter sets in one call, the rest of the stream in the next.
    const std::vector<std::uint8_t> head(stream.begin(), stream.begin() + starts[3]);
    // The cut falls on the fourth start code, so the first call sees the three parameter sets and
    // the second begins with a start code of its own.
    const std::vector<std::uint8_t> tail(stream.begin() + starts[3], stream.end());
    HevcParser parser;
    walk(parser, head);
    const Walk second = walk(parser, tail);
    // The slices in the second call refer to a PPS from the first. Had the parser dropped it
    // between calls, they would raise warnings.
    EXPECT_TRUE(second.recorder.warnings.empty());
    EXPECT_EQ(second.recorder.units.size(), starts.size() - 3);
    EXPECT_EQ(parser.m_vpsMap.size(), 1u);
    EXPECT_EQ(parser.m_spsMap.size(), 1u);
    EXPECT_EQ(parser.m_ppsMap.size(), 1u);
    // Compares pointers: the parser keeps the very object it delivered. This relies on the fixture
    // ending with a slice.
    EXPECT_EQ(parser.m_lastSlice, second.recorder.units.back());
}

// One row of the table below: the bytes to walk, the offset the walk has to return, and the
// positions at which units are delivered.
struct ReturnCase {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::uint64_t result;
    std::vector<std::uint64_t> positions;
};

// GoogleTest finds this through the argument's namespace and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ReturnCase& c, std::ostream* out)
{
    *out << c.name;
}

class HevcByteStreamReturn : public testing::TestWithParam<ReturnCase> {};

// At most three zeros are taken off the end. Seven bytes ending in two zeros give 7 - 2 = 5, nine
// bytes ending in four give 9 - 3 = 6, and three zeros alone give 0.
TEST_P(HevcByteStreamReturn, IsTheEndLessTrailingZeros)
{
    const auto& c = GetParam();
    const Walk w = walk(c.stream);
    EXPECT_EQ(w.result, c.result);
    EXPECT_EQ(w.recorder.positions, c.positions);
    EXPECT_EQ(w.errors, "");
}

// An end-of-sequence unit (36) is two bytes, 48 01.
const ReturnCase kReturnCases[] = {
    {"Empty", {}, 0, {}},
    {"ThreeZeros", {0, 0, 0}, 0, {}},
    {"OneByte", {7}, 1, {}},
    {"NoStartCode", {1, 2, 3, 4, 5}, 5, {}},
    {"ThreeByteStartCode", {0, 0, 1, 0x48, 1}, 5, {kBase}},
    {"FourByteStartCodeAfterGarbage", {9, 0, 0, 0, 1, 0x48, 1}, 7, {kBase + 1}},
    {"TwoZerosAfterTheUnit", {0, 0, 1, 0x48, 1, 0, 0}, 5, {kBase}},
    {"AtMostThreeZerosCounted", {0, 0, 1, 0x48, 1, 0, 0, 0, 0}, 6, {kBase}},
    // Too short to hold a unit behind it: not a start code.
    {"StartCodeAtTheVeryEnd", {5, 0, 0, 1}, 4, {}},
};

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, HevcByteStreamReturn, testing::ValuesIn(kReturnCases),
                         [](const testing::TestParamInfo<ReturnCase>& info) { return info.param.name; });

// Matched character for character against what the parser writes to stderr, so the spelling has to
// stay the same as in the reader's message.
const std::string kEndOfData = "BitstreamReader: not enought data";

class HevcByteStreamCut : public testing::TestWithParam<const char*> {};

// The last unit keeps its header and one byte: too little for any slice
// header or SEI message of the fixtures.
TEST_P(HevcByteStreamCut, ReportsTheCutUnitAndReturnsTheStartCodeBeforeIt)
{
    const auto stream = readFile(testdata::fixture("h265parser/data/" + std::string(GetParam()) + ".hevc"));
    const auto starts = startCodePositions(stream);
    ASSERT_GE(starts.size(), 2u);
    const std::uint64_t last = starts.back();
    // A start code has three or four bytes. With 00 00 01 the third byte is 1 and the unit begins
    // at last + 3; with 00 00 00 01 it is 0 and the unit begins at last + 4.
    const std::uint64_t lastUnit = stream[last + 2] == 1 ? last + 3 : last + 4;
    const std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + lastUnit + 3);

    const Walk w = walk(cut);
    EXPECT_EQ(w.errors, std::to_string(last) + " " + kEndOfData + "\n");
    // When the last unit fails, the result is the start of the unit before it, not of the failed
    // one.
    EXPECT_EQ(w.result, starts[starts.size() - 2]);
    EXPECT_EQ(w.recorder.units.size(), starts.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(X265, HevcByteStreamCut,
                         testing::Values("x265_p_only", "x265_bframes", "x265_slices", "x265_hash", "x265_hrd",
                                         "x265_hdr10"),
                         ReadableParamName());

TEST(HevcByteStream, FirstUnitCutReturnsZero)
{
    const auto stream = readFile(testdata::fixture("h265parser/data/x265_p_only.hevc"));
    // Ten bytes hold one start code and only the beginning of the first unit. With no earlier
    // start code to return, the walk gives 0.
    const std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + 10);
    const Walk w = walk(cut);
    EXPECT_EQ(w.errors, "0 " + kEndOfData + "\n");
    EXPECT_EQ(w.result, 0u);
    EXPECT_TRUE(w.recorder.units.empty());
}

// A unit in the middle that cannot parse is reported and skipped; the
// slices after a lost PPS still arrive, each with its warning.
TEST(HevcByteStream, GoesOnAfterADamagedUnit)
{
    const auto stream = readFile(testdata::fixture("h265parser/data/x265_p_only.hevc"));
    const auto starts = startCodePositions(stream);
    ASSERT_GT(starts.size(), 4u);
    ASSERT_EQ(stream[starts[2] + 4] >> 1, 34);  // the PPS
    // Keeps seven bytes of the PPS: the four-byte start code, the two-byte header and one byte of
    // payload, too few to parse. Everything before it stays in place, so starts[2] is still the
    // right offset for the error line.
    std::vector<std::uint8_t> damaged(stream.begin(), stream.begin() + starts[2] + 7);
    damaged.insert(damaged.end(), stream.begin() + starts[3], stream.end());

    HevcParser parser;
    const Walk w = walk(parser, damaged);
    EXPECT_EQ(w.errors, std::to_string(starts[2]) + " " + kEndOfData + "\n");
    // A failure in the middle does not hold the result back; only a failed last unit does.
    EXPECT_EQ(w.result, damaged.size());
    EXPECT_EQ(w.recorder.units.size(), starts.size() - 1);
    EXPECT_TRUE(parser.m_ppsMap.empty());
    const auto slices = w.recorder.units.size() - 3;  // VPS, SPS and the SEI come first
    ASSERT_EQ(w.recorder.warnings.size(), slices);
    for (const auto& warning : w.recorder.warnings) {
        EXPECT_EQ(warning.text, "Slice: slice_pic_parameter_set_id = 0, but PPS with this id not exists");
        EXPECT_EQ(warning.kind, HevcParser::MissingParameterSet);
    }
}

// A failed allocation fails its unit like any other error; the walk goes on.
TEST(HevcByteStream, FailedAllocationFailsTheUnit)
{
    const auto stream = annexB({spsPayload({}).unit(33), ppsPayload({}).unit(34)});
    HevcParser parser;
    Recorder recorder;
    parser.addConsumer(&recorder);
    testing::internal::CaptureStderr();
    // Set right before the call, because any allocation in between, such as one made for the
    // stderr capture, would use up the failure. It is cleared afterwards so that it can't leak
    // into later code.
    g_failNextAllocation = true;
    const auto result = parser.process(stream.data(), stream.size(), kBase);
    g_failNextAllocation = false;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, std::string("0 ") + std::bad_alloc().what() + "\n");
    EXPECT_EQ(result, stream.size());
    EXPECT_TRUE(parser.m_spsMap.empty());
    // The PPS is delivered although the SPS before it was lost.
    EXPECT_EQ(recorder.types(), std::vector<std::uint32_t>{34});
}

// An exception from inside a unit's parse, here from a consumer's warning:
// the unit is neither stored nor delivered, and when it is the last, the
// walk returns the start code before it.
TEST(HevcByteStream, AnyExceptionOfTheLastUnitFailsIt)
{
    UnitBuilder slice;
    // The slice names PPS 3, which the stream does not contain. That raises the missing-set
    // warning, and the consumer's hook throws from inside it.
    slice.flag(true).ue(3).trailing();
    const auto sps = spsPayload({}).unit(33);
    const auto stream = annexB({sps, slice.unit(1)});
    const std::uint64_t sliceStart = 4 + sps.size();
    // Runs once with bad_alloc and once with another standard exception, since both must end the
    // same way.
    for (const bool allocation : {true, false}) {
        HevcParser parser;
        Recorder recorder;
        recorder.onEachWarning = [allocation] {
            if (allocation)
                throw std::bad_alloc();
            throw std::invalid_argument("consumer gave up");
        };
        // Walks by hand because the recorder needs its throwing hook before the parse. The
        // recorder inside Walk stays unused, so the checks below read the outer one.
        const Walk w = [&] {
            parser.addConsumer(&recorder);
            testing::internal::CaptureStderr();
            Walk result;
            result.result = parser.process(stream.data(), stream.size(), kBase);
            result.errors = testing::internal::GetCapturedStderr();
            return result;
        }();
        const std::string what = allocation ? std::bad_alloc().what() : "consumer gave up";
        EXPECT_EQ(w.errors, std::to_string(sliceStart) + " " + what + "\n");
        // The failed slice is the last unit, and the start code before it is that of the SPS at
        // offset 0.
        EXPECT_EQ(w.result, 0u);
        EXPECT_EQ(recorder.types(), std::vector<std::uint32_t>{33});
        EXPECT_FALSE(parser.m_lastSlice);
    }
}

TEST(HevcByteStream, UnitsWithoutSyntaxArrivePlainAndChangeNoMap)
{
    std::vector<std::vector<std::uint8_t>> units;
    // The type sits above the lowest bit of the first header byte, so 36 becomes 0x48. The largest
    // value, 63, fills all six bits.
    const std::vector<std::uint32_t> types = {10, 15, 22, 31, 36, 37, 38, 41, 47, 63};
    for (auto type : types)
        units.push_back({static_cast<std::uint8_t>(type << 1), 1, 0xAB});
    HevcParser parser;
    const Walk w = walk(parser, annexB(units));
    EXPECT_EQ(w.recorder.types(), types);
    // typeid on the dereferenced pointer gives the dynamic type, so a unit of a derived class
    // would fail here.
    for (const auto& unit : w.recorder.units)
        EXPECT_EQ(typeid(*unit), typeid(HEVC::NALUnit));
    EXPECT_TRUE(parser.m_vpsMap.empty() && parser.m_spsMap.empty() && parser.m_ppsMap.empty());
    EXPECT_FALSE(parser.m_lastSlice);
}

TEST(HevcByteStream, ALaterParameterSetReplacesOneOfTheSameId)
{
    SpsOptions wider;
    wider.width = 256;
    HevcParser parser;
    const Walk w = walk(parser, annexB({spsPayload({}).unit(33), spsPayload(wider).unit(33)}));
    ASSERT_EQ(w.recorder.units.size(), 2u);
    EXPECT_EQ(parser.m_spsMap.size(), 1u);
    // Both units are delivered, but the map keeps only the later object under id 0.
    EXPECT_EQ(parser.m_spsMap.at(0), w.recorder.units[1]);
    EXPECT_EQ(parser.m_spsMap.at(0)->pic_width_in_luma_samples, 256u);
}

TEST(HevcConsumers, TwiceRegisteredReceivesTwiceUntilRemoved)
{
    SpsOptions sps;
    // num_negative_pics 5 above sps_max_dec_pic_buffering_minus1 4.
    sps.shortTermSets = [](UnitBuilder& b) { b.ue(1).ue(5).ue(0); };
    const auto stream = annexB({spsPayload(sps).unit(33)});
    HevcParser parser;
    Recorder twice;
    Recorder once;
    parser.addConsumer(&twice);
    parser.addConsumer(&once);
    parser.addConsumer(&twice);
    EXPECT_EQ(parser.process(stream.data(), stream.size(), kBase), stream.size());
    ASSERT_EQ(twice.warnings.size(), 2u);
    ASSERT_EQ(once.warnings.size(), 1u);
    EXPECT_EQ(once.warnings[0].text, "ShortTermRefPicSet: num_negative_pics > sps_max_dec_pic_buffering_minus1");
    EXPECT_EQ(once.warnings[0].kind, HevcParser::OutOfRange);
    EXPECT_EQ(once.warnings[0].position, kBase);
    ASSERT_EQ(twice.units.size(), 2u);
    ASSERT_EQ(once.units.size(), 1u);
    EXPECT_FALSE(once.units[0]->m_processFailed);
    // Has to come before the second process() call, which replaces the stored SPS with a new
    // object.
    EXPECT_EQ(once.units[0], parser.m_spsMap.at(0));

    // A single call takes away both registrations: the second walk leaves twice at two units and
    // brings once up to two.
    parser.removeConsumer(&twice);
    parser.process(stream.data(), stream.size(), kBase);
    EXPECT_EQ(twice.units.size(), 2u);
    EXPECT_EQ(once.units.size(), 2u);
}

TEST(HevcConsumers, OversizedSeiMessageIsAWarningAndTheUnitKeepsTheOneBefore)
{
    UnitBuilder sei;
    sei.u(6, 8).u(1, 8).se(0).flag(false).flag(false).u(0, 5);  // recovery point, 1 byte
    // The second message claims 40 bytes but only one follows, besides the trailing bits. The
    // parser stops there and keeps the first message.
    sei.u(6, 8).u(40, 8).u(0, 8).trailing();
    const Walk w = walk(annexB({sei.unit(39)}));
    ASSERT_EQ(w.recorder.warnings.size(), 1u);
    EXPECT_EQ(w.recorder.warnings[0].text, "SEI: sei message payload size more then nal unit size (payloadSize=40)");
    EXPECT_EQ(w.recorder.warnings[0].kind, HevcParser::OutOfRange);
    ASSERT_EQ(w.recorder.units.size(), 1u);
    const auto parsed = std::dynamic_pointer_cast<HEVC::SEI>(w.recorder.units[0]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sei_message.size(), 1u);
    EXPECT_FALSE(parsed->m_processFailed);
}

}
