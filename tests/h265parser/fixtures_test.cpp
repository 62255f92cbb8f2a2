// Every unit of the libx265 fixtures, parsed by HevcReader, against the
// values that ffmpeg's trace_headers printed for the same bytes.
#include "h265/HevcParser.h"
#include "h265/HevcReader.h"

#include "fixture_stream.h"
#include "trace_compare.h"
#include "support/fixture_path.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

namespace {

using namespace h265test;

class HevcFixtureStream : public testing::TestWithParam<const char*> {};

// Feeds the units one by one to HevcReader, with no start codes involved. Parameter sets and
// slices are stored in statefulParser as they go by, in stream order, so an SEI message is parsed
// with the state that held at its place in the stream.
TEST_P(HevcFixtureStream, EveryUnitMatchesTraceHeaders)
{
    const std::string name = GetParam();
    const auto units = splitAnnexB(readFile(testdata::fixture("h265parser/data/" + name + ".hevc")));
    const auto expected = readExpected(testdata::fixture("h265parser/data/" + name + ".expected"));
    ASSERT_FALSE(units.empty());
    ASSERT_EQ(units.size(), expected.size());

    HevcReader reader;
    // The same SEI messages parsed again with the stream's parameter sets and
    // last slice, as the byte-stream parser sees them.
    HEVC::HevcParser statefulParser;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::string where = name + " unit " + std::to_string(i);
        const auto type = nalUnitType(units[i]);
        ASSERT_EQ(type, expected[i].type) << where;
        const auto unit = reader.processNALUnit(units[i].data(), units[i].size(), type, false);
        // Fatal, because the pointer is dereferenced from here on.
        ASSERT_TRUE(unit) << where;
        EXPECT_FALSE(unit->m_processFailed) << where << ": " << reader.m_errors;

        TraceFields fields;
        if (auto vps = std::dynamic_pointer_cast<HEVC::VPS>(unit)) {
            collect(fields, *vps);
        } else if (auto sps = std::dynamic_pointer_cast<HEVC::SPS>(unit)) {
            collect(fields, *sps);
            // Filed under its own id; a later SPS with the same id replaces it, as in the
            // byte-stream parser.
            statefulParser.m_spsMap[sps->sps_seq_parameter_set_id] = sps;
        } else if (auto pps = std::dynamic_pointer_cast<HEVC::PPS>(unit)) {
            collect(fields, *pps);
            statefulParser.m_ppsMap[pps->pps_pic_parameter_set_id] = pps;
        } else if (auto slice = std::dynamic_pointer_cast<HEVC::Slice>(unit)) {
            collect(fields, *slice);
            statefulParser.m_lastSlice = slice;
        } else if (auto sei = std::dynamic_pointer_cast<HEVC::SEI>(unit)) {
            // The reader's own parse supplies only the message types and sizes. The payload fields
            // come from the second parse below, so none is collected twice.
            ASSERT_EQ(sei->sei_message.size(), expected[i].seiMessages.size()) << where;
            for (std::size_t m = 0; m < sei->sei_message.size(); ++m) {
                EXPECT_EQ(payloadType(sei->sei_message[m]), expected[i].seiMessages[m].first) << where;
                EXPECT_EQ(payloadSize(sei->sei_message[m]), expected[i].seiMessages[m].second) << where;
            }
            HEVC::SEI withState(type);
            // Skips the two-byte unit header, because parseSeiMessages starts at the first
            // message.
            BitstreamReader bits(units[i].data() + 2, units[i].size() - 2);
            // FAIL leaves only the lambda: a warning marks the test as failed, but the messages
            // are still parsed and compared.
            statefulParser.parseSeiMessages(withState, bits, [](const std::string& text) { FAIL() << text; });
            for (const auto& message : withState.sei_message) {
                if (message.sei_payload)
                    collect(fields, *message.sei_payload);
            }
        } else {
            FAIL() << where << ": unexpected unit type " << type;
        }
        compareFields(expected[i], fields, where);
    }
    // One reader serves the whole stream, so this covers the errors of all its units.
    EXPECT_EQ(reader.m_errors, "");
}

INSTANTIATE_TEST_SUITE_P(X265, HevcFixtureStream,
                         testing::Values("x265_p_only", "x265_bframes", "x265_slices", "x265_hash", "x265_hrd",
                                         "x265_hdr10"), ReadableParamName());

}
