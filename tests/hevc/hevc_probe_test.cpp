// The H.265 analyser's cheap tests: which length fields and unit headers its
// probe lets through, and its candidate search, which must never pass over a
// position the probe accepts.

#include "analysers/video/HEVCAnalyser.h"
#include "analysers/ScanInfo.h"
#include "hevc_fixtures.h"
#include "movie/OutputMovie.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace hevctest;

namespace {

// Two tests hold the probe and the candidate search against each other. The first feeds the probe
// short hand-made units and compares its answer with the table; the second walks a real file
// followed by random bytes, position by position. In both, a position the probe accepts must also
// be one the search stops at, since a scan that skips ahead by the search would otherwise lose it.
struct ProbeCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool accepted;
};

TEST(HevcProbe, LengthFieldsAndHeaders)
{
    // Each row is a zero byte, a four-byte big-endian length and the two header bytes. The unit
    // type is the first header byte shifted right by one: 0x26 gives 19, an IDR slice, and 0x2C
    // gives 22. In the second byte, 0x09 is layer 1 with a TemporalId + 1 of 1.
    const ProbeCase cases[] = {
        {"IDR slice of 28 bytes", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x26, 0x01}, true},
        {"VPS", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x40, 0x01}, true},
        {"end of sequence", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x48, 0x01}, false},
        {"reserved type 22", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x2C, 0x01}, false},
        {"slice of 4 bytes", {0x00, 0x00, 0x00, 0x00, 0x04, 0x02, 0x01}, false},
        {"slice of 5 bytes", {0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x01}, true},
        {"SEI of 4 bytes", {0x00, 0x00, 0x00, 0x00, 0x04, 0x4E, 0x01}, true},
        {"AUD of 3 bytes", {0x00, 0x00, 0x00, 0x00, 0x03, 0x46, 0x01}, true},
        {"length 0", {0x00, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x01}, false},
        {"length 00 1F FF FF", {0x00, 0x00, 0x1F, 0xFF, 0xFF, 0x02, 0x01}, true},
        {"length 00 20 00 00", {0x00, 0x00, 0x20, 0x00, 0x00, 0x02, 0x01}, false},
        {"length 01 00 00 00", {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01}, false},
        {"length FF FF FF FF", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01}, false},
        {"layer 1", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x26, 0x09}, false},
        {"TemporalId + 1 of 0", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x26, 0x00}, false},
        {"forbidden bit", {0x00, 0x00, 0x00, 0x00, 0x1C, 0xA6, 0x01}, false},
        {"six bytes only", {0x00, 0x00, 0x00, 0x00, 0x1C, 0x26}, false},
    };
    OutputMovie movie;
    ScanInfo info;
    for (const ProbeCase& c : cases) {
        // A new analyser for each row keeps one answer from influencing the next.
        HEVCAnalyser analyser(&movie, info.view());
        const auto count = static_cast<std::uint32_t>(c.bytes.size());
        EXPECT_EQ(analyser.probe(1000, c.bytes.data(), count), c.accepted) << c.what;
        // The search never passes over a position the probe accepts.
        if (c.accepted) { EXPECT_EQ(analyser.nextCandidate(1000, c.bytes.data(), 1, count), 0u) << c.what; }
    }
}

TEST(HevcProbe, CandidateSearchPassesOverNoAcceptedPosition)
{
    std::vector<std::uint8_t> bytes = readFile(testdata::fixture("hevc/data/hevc_sei_aac.mov", "broken"));
    // Random bytes too, with the units' zero bytes made common.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) bytes.push_back(random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random()));
    OutputMovie movie;
    ScanInfo info;
    // Separate analysers, so that searching cannot change what the probe answers.
    HEVCAnalyser searcher(&movie, info.view());
    HEVCAnalyser prober(&movie, info.view());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t accepted = 0;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        // The search returns a distance, and runs again only once i has passed the last candidate.
        // If it returns 5 at position 10, next stays 15 up to there, and a probe accepting
        // position 12 fails the comparison below.
        if (next < i) next = i + searcher.nextCandidate(i, bytes.data() + i, size - i, size - i);
        if (!prober.probe(i, bytes.data() + i, size - i)) continue;
        ++accepted;
        EXPECT_EQ(next, i) << "position " << i;
    }
    // Guards against a loop that passes because the probe accepted next to nothing.
    EXPECT_GT(accepted, 30u);
}

} // namespace
