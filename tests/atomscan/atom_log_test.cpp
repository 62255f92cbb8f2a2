// The atom scanner's probe: which atoms it logs, with which lines, reading
// only the bytes it is given, and the candidate search that must stop at
// every position the probe logs.

#include "analysers/atoms/AtomScanner.h"
#include "analysers/ScanInfo.h"
#include "movie/OutputMovie.h"
#include "qt/atom_bytes.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qttest;

namespace {

// Feeds hand-built atoms and seeded noise to the atom scanner and judges it by the lines it logs,
// the movie start it remembers and the positions it answers. The first tests probe single atoms
// and compare with written-out results. The last two take the slow way, asking at one position
// after another, as the measure for the searches that skip ahead. A scanner keeps its remembered
// start from probe to probe, so the order of probes on one scanner matters, while a fresh log
// capture separates the lines of each.
std::vector<std::uint32_t> counting(std::uint32_t n, std::uint32_t from)
{
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < n; ++i) values.push_back(from + i);
    return values;
}

// The INFO lines of one probe at offset 1000 that may read `available` bytes;
// the bytes are copied to a buffer of exactly that size, so that a read past
// them is a sanitizer finding.
std::vector<std::string> probeLines(const Bytes& bytes, std::size_t available)
{
    LogCapture log;
    OutputMovie movie;
    ScanInfo info;
    AtomScanner scanner(&movie, info.view());
    // `available` may exceed what there is: a case with 5000 gets all its bytes, while 28 cuts the
    // stco of 116 bytes short.
    const Bytes exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(available, bytes.size())));
    // The answer is false even for the atoms that are logged, so it cannot tell the cases apart;
    // the lines do.
    EXPECT_FALSE(scanner.probe(1000, exact.data(), static_cast<std::uint32_t>(exact.size())));
    return log.at(Logger::INFO);
}

// An empty `expected` with `total` 0 demands that the probe logs no INFO line at all.
struct ProbeCase {
    const char* name;
    Bytes bytes;
    std::size_t available;
    std::vector<std::string> expected;  // every INFO line; when `total` is set, the first ones
    std::size_t total = 0;
};

}  // namespace

TEST(AtomScannerProbe, LogsKnownAtomsWithTheirTablesWithinTheBytesGiven)
{
    const std::string stcoHead = "stco        found at       1000 - QT Sample Chunk offset - ";
    // An stco takes 16 bytes and 4 for each entry, so 25 entries make 116b and 10 make 56b. The 13
    // lines of the first case are two heading lines, ten entries and the ellipsis. With 28 bytes
    // given, 28 - 16 = 12 bytes hold three entries, and the ellipsis follows them although the
    // limit of ten is not reached. The logged size is still the one in the header. The ctts offset
    // 0xFFFFFC18 would be -1000 if read as signed.
    const std::vector<ProbeCase> cases = {
        {"stco of 25 entries: ten entry lines and the ellipsis", stco(counting(25, 100)), 5000,
         {stcoHead + "116b", "stco version 0, entries 25", "stco ENTRY - offset#0 -      100"}, 13},
        {"stco of exactly 10 entries: no ellipsis", stco(counting(10, 100)), 5000,
         {stcoHead + "56b", "stco version 0, entries 10", "stco ENTRY - offset#0 -      100",
          "stco ENTRY - offset#1 -      101", "stco ENTRY - offset#2 -      102", "stco ENTRY - offset#3 -      103",
          "stco ENTRY - offset#4 -      104", "stco ENTRY - offset#5 -      105", "stco ENTRY - offset#6 -      106",
          "stco ENTRY - offset#7 -      107", "stco ENTRY - offset#8 -      108", "stco ENTRY - offset#9 -      109"}},
        {"stco of no entries", stco({}), 5000, {stcoHead + "16b", "stco version 0, entries 0"}},
        {"entries past the bytes given are not logged", stco(counting(25, 100)), 28,
         {stcoHead + "116b", "stco version 0, entries 25", "stco ENTRY - offset#0 -      100",
          "stco ENTRY - offset#1 -      101", "stco ENTRY - offset#2 -      102", "stco ENTRY - [...]"}},
        {"stsc: the type twice in its lines", stsc({{1, 3}, {4, 2}}), 5000,
         {"stsc [stsc] found at       1000 - QT Sample Sample-to-chunk - 40b", "stsc [stsc] version 0, entries 2",
          "stsc ENTRY - first chunk        1,  samples per chunk        3,  sample desc id        1",
          "stsc ENTRY - first chunk        4,  samples per chunk        2,  sample desc id        1"}},
        {"stsz with a uniform size still logs the bytes after its header", stsz(2, {7}, 1), 5000,
         {"stsz        found at       1000 - QT Sample Size - 24b", "stsz version 0, uniform size 2, entries 1",
          "stsz ENTRY - sample size#0 -        7"}},
        {"ctts offsets unsigned", pairTable("ctts", 1, {{2, 0xFFFFFC18}}), 5000,
         {"ctts        found at       1000 - QT Composition offset list - 24b", "ctts entries 1",
          "ctts ENTRY entry#0 -        2 -> 4294966296"}},
        {"64-bit size", atom64("mdat", zeros(4)), 5000,
         {"mdat found at       1000 - QT Movie Data - 20b"}},
        {"64-bit size not read from fewer than 16 bytes", be32(1) + text("mdat") + be64(99), 12,
         {"mdat found at       1000 - QT Movie Data - 1b"}},
        {"size 0 logged as it stands", be32(0) + text("mdat"), 8, {"mdat found at       1000 - QT Movie Data - 0b"}},
        {"table header only, 8 bytes", stco(counting(3, 1)), 8, {stcoHead + "28b"}},
        {"fewer than 8 bytes: no atom", stco(counting(3, 1)), 7, {}},
        {"other types", atom("moov", zeros(8)) , 5000, {}},
        {"upper case fails the range test", atom("STCO", zeros(8)), 5000, {}},
        {"mixed case", atom("Stco", zeros(8)), 5000, {}},
        {"passes the range test, not the lookup", atom("ab12", zeros(8)), 5000, {}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = probeLines(c.bytes, c.available);
        if (c.total == 0) {
            EXPECT_EQ(lines, c.expected);
            continue;
        }
        // This must stop the test on a mismatch, since the lines below index up to 11 and take the
        // last one. Index 11 is the tenth entry, after the two heading lines.
        ASSERT_EQ(lines.size(), c.total);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.expected.size()), c.expected);
        EXPECT_EQ(lines[11], "stco ENTRY - offset#9 -      109");
        EXPECT_EQ(lines.back(), "stco ENTRY - [...]");
    }
}

TEST(AtomScannerProbe, RemembersTheMovieStartByTheFtypSpacingRule)
{
    const Bytes ftyp = atom("ftyp", text("qt  ") + be32(0x200) + text("qt  "));
    struct Step {
        std::int64_t offset;
        std::int64_t remembered;
        bool warned;
    };
    // The second run sets the limit: 1024 bytes after the remembered start is too near and warns,
    // 1025 is accepted. The third shows that a refused ftyp does not become the new reference:
    // 1200 is only 600 past the refused one, but 1200 past the remembered 0, and is taken.
    const std::vector<std::vector<Step>> runs = {
        {{0, 0, false}, {5000, 5000, false}},
        {{0, 0, false}, {1024, 0, true}, {1025, 1025, false}},
        {{0, 0, false}, {600, 0, true}, {1200, 1200, false}},
    };
    for (const auto& run : runs) {
        // Each run needs its own scanner, or the start remembered in the run before would decide
        // whether offset 0 is accepted.
        OutputMovie movie;
        ScanInfo info;
        AtomScanner scanner(&movie, info.view());
        for (const Step& step : run) {
            SCOPED_TRACE(step.offset);
            LogCapture log;
            scanner.probe(step.offset, ftyp.data(), static_cast<std::uint32_t>(ftyp.size()));
            EXPECT_EQ(scanner.ftypOffset(), step.remembered);
            EXPECT_EQ(log.at(Logger::WARNING).size(), step.warned ? 1u : 0u);
        }
    }
}

TEST(AtomScannerProbe, ChanceFtypBytesInMediaDataAreLoggedButNotTakenAsAMovieStart)
{
    OutputMovie movie;
    ScanInfo info;
    AtomScanner scanner(&movie, info.view());
    // The second atom really is 22 bytes long, but 14 bytes after the header do not divide into
    // brands of 4. The last claims 20 bytes and gives 10, so its brand is cut after two
    // characters. One scanner serves all four, and -1 means that no start has been remembered yet.
    const std::vector<Bytes> chance = {
        be32(0x8A3C11F7) + text("ftyp") + text("qt  ") + zeros(4),  // no ftyp is that long
        be32(22) + text("ftyp") + text("qt  ") + zeros(10),          // not whole brands
        be32(20) + text("ftyp") + Bytes{0x01, 0x9C, 0xFF, 0x20} + zeros(8),
        be32(20) + text("ftyp") + text("qt"),                        // brand past the bytes given
    };
    for (const Bytes& bytes : chance) {
        LogCapture log;
        scanner.probe(4000, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(log.at(Logger::INFO).size(), 1u);
        EXPECT_EQ(scanner.ftypOffset(), -1);
    }
}

namespace {

// Letter noise with the known types (and near misses) planted in it, one
// type heading the bytes and one too close to the end to be an atom.
Bytes noiseWithPlantedTypes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    // Values run from 89 to 128, so 26 of the 40 are lower-case letters and the rest lie just
    // outside that range on both sides.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 40 + 'a' - 8);
    const char* planted[] = {"ftyp", "mdat", "ctts", "stsc", "stco", "stsz", "stcx", "moov", "stts"};
    // The gaps are 97 to 496 bytes, and the bound keeps the four bytes written inside the buffer.
    // The 9 in the next line must match the number of planted types.
    for (std::size_t at = 3; at + 8 < bytes.size(); at += 97 + random() % 400)
        std::copy_n(planted[random() % 9], 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy_n("mdat", 4, bytes.begin() + 4);
    // The atom of this type starts at size - 8 and has exactly 8 bytes left, the fewest from which
    // the probe cases above log a line.
    std::copy_n("mdat", 4, bytes.end() - 4);
    return bytes;
}

}  // namespace

TEST(AtomScannerProbe, CandidateSearchStopsAtEveryPositionTheProbeLogs)
{
    const Bytes bytes = noiseWithPlantedTypes(20000, 7);
    OutputMovie movie;
    ScanInfo info;
    AtomScanner scanner(&movie, info.view());
    std::vector<std::uint32_t> logged;
    for (std::uint32_t i = 0; i < bytes.size(); ++i) {
        LogCapture log;
        scanner.probe(i, bytes.data() + i, static_cast<std::uint32_t>(bytes.size() - i));
        if (!log.at(Logger::INFO).empty()) logged.push_back(i);
    }
    // Guards against noise with hardly any atoms in it, where two nearly empty lists would agree
    // and prove little.
    ASSERT_GT(logged.size(), 20u);

    std::vector<std::uint32_t> candidates;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (std::uint32_t i = 0; i < size;) {
        const std::uint32_t step = scanner.nextCandidate(i, bytes.data() + i, size - i, size - i);
        ASSERT_LE(step, size - i);
        // A step equal to the bytes left means that there is no further candidate. Otherwise the
        // search resumes one byte past the hit, so that overlapping candidates are not missed: the
        // mdat heading the bytes gives step 0, and the next search starts at 1.
        if (step == size - i) break;
        candidates.push_back(i + step);
        i += step + 1;
    }
    // Equality also forbids extra stops: a candidate that the probe does not log fails the test
    // too.
    EXPECT_EQ(candidates, logged);
}

TEST(AtomScannerProbe, TypeSearchAnswersTheFirstAtomWithinItsCountReadingOnlyTheBytesGiven)
{
    // Windows of every length cut from planted noise, each copied to a buffer
    // of exactly its readable bytes: the answer must be the first position
    // the probe recognises among the first `count`, or `count`.
    const Bytes bytes = noiseWithPlantedTypes(3000, 11);
    std::mt19937 random(5);
    const AtomDictionary dictionary;
    std::string type;
    const LogCapture quiet(Logger::WARNING);  // the lines are not under test here
    for (int round = 0; round < 3000; ++round) {
        // The first 40 rounds take the lengths 0 to 39 from the front, the empty window included.
        // Later ones start at 2989 at most and end at byte 3000 at the latest.
        const std::uint32_t start = round < 40 ? 0 : random() % 2990;
        const std::uint32_t available = round < 40 ? round : 1 + random() % (3000 - start);
        // Round 0 has no bytes and takes the first branch, which keeps the remainder from dividing
        // by zero.
        const std::uint32_t count = round % 3 == 0 ? available : 1 + random() % available;
        const Bytes window(bytes.begin() + start, bytes.begin() + start + available);
        std::uint32_t expected = count;
        // The count limits where an atom may start, not what may be read: with count 1 and 12
        // bytes available, only position 0 can be the answer, but its type lies in bytes 4 to 7.
        // The loop ends at the first hit, as `expected` then differs from `count`.
        for (std::uint32_t i = 0; i < count && expected == count; ++i)
            if (recogniseAtom(dictionary, type, i, window.data() + i, available - i)) expected = i;
        ASSERT_EQ(findKnownAtomType(window.data(), count, available), expected)
            << "window at " << start << ", count " << count << ", available " << available;
    }
}
