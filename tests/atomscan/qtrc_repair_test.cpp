// Repairs rebuilt from the sample tables that survive in a damaged movie
// ("-qtrc"), on encoder-made recordings damaged the ways they are in the
// field, judged by ffmpeg: the output must decode cleanly and carry exactly
// the recording's video and audio bytes. And "-atomdump" over a whole movie.

#include "support/file_bytes.h"
#include "support/run_vantrel.h"
#include "support/run_program.h"
#include "support/decoder_check.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"
#include "support/top_level_atom.h"

#include <gtest/gtest.h>

#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using testdata::fixture;

// The bytes of one kind of stream, in order, as ffmpeg copies them out.
std::string streamHash(const std::string& movie, const char* stream)
{
    // Stream copy hashes the stored packets without decoding them, so equal strings mean equal
    // bytes and not merely equal pictures. Timing is not part of the hash. Error text is joined
    // on, so a complaint about one movie shows up in the comparison.
    const ProgramResult run = runProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", std::string("0:") + stream, "-c", "copy", "-f", "md5", "-"});
    return run.output + run.errors;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Both logs in the atom dump test are filtered by this one list, so an atom of another type that
// only one of them mentions cannot make the two sets differ.
const char* const kTableTypes[] = {"stsc", "stco", "stsz", "ctts", "stss"};

// Replaces the type of the atom that starts at `at`: the four bytes after its 32-bit size. The
// size stays, so the atom can still be stepped over. `with` must hold at least four characters. A
// failed ASSERT_NE leaves only this function, and the caller carries on.
void overwrite(Bytes& movie, std::size_t at, const char* with)
{
    ASSERT_NE(at, std::string::npos);
    std::copy(with, with + 4, movie.begin() + static_cast<std::ptrdiff_t>(at) + 4);
}

// What the damaged input holds in front of the recording.
enum class Front { Nothing, Junk, OtherMovie };
// What was destroyed of the recording.
enum class Damage { MoovType, MdatHeader };

struct RepairCase {
    const char* name;
    const char* recording;
    Front front;
    Damage damage;
};

// The recording is damaged before anything is put in front of it, because topLevelAtom gives
// offsets within the recording alone. Its chunk offsets are left as they were, so behind a front
// they are short by exactly frontSize(c).
Bytes damagedInput(const RepairCase& c)
{
    Bytes recording = readFile(fixture(c.recording));
    if (c.damage == Damage::MoovType) overwrite(recording, topLevelAtom(recording, "moov"), "xxxx");
    else std::fill_n(recording.begin() + static_cast<std::ptrdiff_t>(topLevelAtom(recording, "mdat")), 8, 0xEE);
    Bytes front;
    if (c.front == Front::Junk) {
        front.resize(1 << 20);
        // Fixed arithmetic instead of a random source keeps the junk the same on each run. The
        // byte is bits 13 to 20 of the product: i = 0 gives 0x00 and i = 1 gives 0xBB. Those bits
        // do not depend on the width of size_t.
        for (std::size_t i = 0; i < front.size(); ++i) front[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    } else if (c.front == Front::OtherMovie) {
        // An earlier recording of the card, as damaged: its tables survive.
        front = readFile(fixture("mpeg4_aac.ref.mp4"));
        overwrite(front, topLevelAtom(front, "moov"), "xxxx");
    }
    front.insert(front.end(), recording.begin(), recording.end());
    return front;
}

// Has to agree with what damagedInput puts in front, since the test expects this number as the
// start of the movie: 1048576 for junk, the file's own length for the other movie, and 0 when the
// recording comes first.
std::int64_t frontSize(const RepairCase& c)
{
    if (c.front == Front::Junk) return 1 << 20;
    if (c.front == Front::OtherMovie) return static_cast<std::int64_t>(readFile(fixture("mpeg4_aac.ref.mp4")).size());
    return 0;
}

}  // namespace

TEST(QtrcRepair, RebuildsEverySampleFromTheSurvivingTables)
{
    REQUIRE_FFMPEG();
    const std::vector<RepairCase> cases = {
        {"H.264+AAC, moov type overwritten", "h264_bframes_aac.rec.mov", Front::Nothing, Damage::MoovType},
        {"H.264+AAC behind 1 MiB of junk", "h264_bframes_aac.rec.mov", Front::Junk, Damage::MoovType},
        {"ProRes+PCM, moov type overwritten", "prores422hq_twos.rec.mov", Front::Nothing, Damage::MoovType},
        {"ProRes+PCM behind 1 MiB of junk", "prores422hq_twos.rec.mov", Front::Junk, Damage::MoovType},
        {"H.264+PCM, mdat header overwritten", "h264_bframes_twos.rec.mov", Front::Nothing, Damage::MdatHeader},
        {"H.264+AAC behind an unrelated movie", "h264_bframes_aac.rec.mov", Front::OtherMovie, Damage::MoovType},
    };
    // Each case gets its own scratch directory, so no output of an earlier case can be mistaken
    // for this one's. The reference is the undamaged recording itself, which lets the hashes and
    // sample matches be compared with it directly. A failing ASSERT ends the whole test, including
    // the cases still to come.
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDirectory scratch;
        const std::string recording = fixture(c.recording);
        const std::string broken = scratch.write("broken.mov", damagedInput(c));
        const std::string repaired = scratch.file("repaired.mov");
        const VantrelResult result = runVantrel({"-i", broken, "-ref", recording, "-o", repaired, "-qtrc", "-verify"});
        ASSERT_EQ(result.exitCode, 0) << result.output;

        // The newline belongs to the search: without it, an expected 1048576 would also be found
        // at the front of a longer number such as 10485760.
        EXPECT_NE(result.output.find("filestart=" + std::to_string(frontSize(c)) + "\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(decodeErrors(repaired), "");
        EXPECT_EQ(streamHash(repaired, "v"), streamHash(recording, "v"));
        EXPECT_EQ(streamHash(repaired, "a"), streamHash(recording, "a"));
        if (c.front == Front::Nothing) {
            // Offsets as the reference has them: every sample matched.
            int kinds = 0;
            for (const std::string& line : linesOf(result.output)) {
                char kind[8] = {};
                // The two start values differ, so they could not pass for a match if they were
                // left unread. The %7s leaves room for the terminator in the eight characters of
                // `kind`, and lines that do not yield all three values are skipped.
                long matched = -1, expected = -2;
                if (std::sscanf(line.c_str(), "[NOTICE] %7s sample matches: %ld of %ld", kind, &matched, &expected) != 3)
                    continue;
                EXPECT_EQ(matched, expected) << line;
                // Equality alone would accept "0 of 0".
                EXPECT_GT(matched, 0) << line;
                ++kinds;
            }
            // The loop checks only the lines it finds, so a log without any would pass it.
            // Counting them makes a missing or additional line fail.
            EXPECT_EQ(kinds, 2) << result.output;
        }
    }
}

// The counterpart to the test above: the option is given, but the input offers no tables to work
// from. Besides the exit code, three messages are required, so a run that fails before
// reconstruction begins does not count as a pass.
TEST(QtrcRepair, WithoutSurvivingTablesNothingIsRebuilt)
{
    const ScratchDirectory scratch;
    const std::string broken = fixture("h264_bframes_aac.broken.mov");
    const VantrelResult result = runVantrel(
        {"-i", broken, "-ref", fixture("h264_bframes_aac.ref.mov"), "-o", scratch.file("out.mov"), "-qtrc"});
    // Nothing rebuilt is a failed run.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("QT reconstruction...\n"), std::string::npos);
    EXPECT_NE(result.output.find("invalid data - cannot reconstruct\n"), std::string::npos);
    EXPECT_NE(result.output.find("[ERROR] no sample was found in "), std::string::npos);
}

TEST(AtomDump, LogsEveryTableAtomAtTheOffsetTheContainerDumpShows)
{
    const std::string movie = fixture("h264_bframes_aac.rec.mov");
    // The dump shows each table's version byte, 8 bytes into its atom.
    const VantrelResult dump = runVantrel({"-dump", "-i", movie});
    // Sets of "type@offset" drop order and repeats, so the two logs are compared only by which
    // atoms they place where.
    std::set<std::string> fromDump;
    for (const std::string& line : linesOf(dump.output))
        for (const char* type : kTableTypes) {
            // The dump gives the position of the version byte, which follows the four size and
            // four type bytes. A line ending in " at 1008" therefore becomes an atom at 1000, the
            // position the scan is expected to log.
            const std::size_t label = line.find(std::string("(") + type + ".version");
            const std::size_t at = line.find(" at ");
            if (label != std::string::npos && at != std::string::npos)
                fromDump.insert(std::string(type) + "@" + std::to_string(std::stoll(line.substr(at + 4)) - 8));
        }
    // Without this floor, two empty sets would compare equal and the test would prove nothing.
    ASSERT_GE(fromDump.size(), 7u) << dump.output;

    const ScratchDirectory scratch;
    // Option "atomdump" is its log: the line per table atom is the behaviour.
    const VantrelResult scan = runVantrel({"-i", movie, "-ref", movie, "-o", scratch.file("out.mov"), "-atomdump"});
    EXPECT_EQ(scan.exitCode, 0);
    std::set<std::string> fromScan;
    for (const std::string& line : linesOf(scan.output))
        for (const char* type : kTableTypes) {
            // Here rfind from position 0 tests for a prefix, and 10 is the length of " found at ".
            // Nothing is subtracted, as the scan is expected to log the start of the atom itself.
            const std::size_t at = line.find(" found at ");
            if (line.rfind(std::string("[INFO] ") + type, 0) == 0 && at != std::string::npos)
                fromScan.insert(std::string(type) + "@" + std::to_string(std::stoll(line.substr(at + 10))));
        }
    EXPECT_EQ(fromScan, fromDump);
    EXPECT_EQ(scan.output.find("QT reconstruction"), std::string::npos);
    EXPECT_NE(scan.output.find("using analyser: AtomScanner\n"), std::string::npos);
}

TEST(QtrcRepair, HostileTablesEndFastWithNothingRebuilt)
{
    // Tables that lie every way at once, behind a movie start, and a moov
    // that holds itself.
    const auto be32 = [](std::uint32_t v) {
        return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    // The size is written as the caller gives it and never derived from the body, which is what
    // lets the atoms below claim more than they hold.
    const auto atom = [&](std::uint32_t size, const char* type, Bytes body) {
        Bytes out = be32(size);
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const auto cat = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    // All of this is 204 bytes long. The nested moov sizes shrink by 8 a level, so each fits its
    // parent while reaching far past the file. The other atoms claim 0xFFFFFFFF entries, give 0
    // samples per chunk, point near 4 GiB, repeat a sync sample, or use size 1 to announce a
    // 64-bit size.
    const Bytes tables = cat({
        atom(20, "ftyp", cat({Bytes{'q', 't', ' ', ' '}, be32(0), Bytes{'q', 't', ' ', ' '}})),
        atom(0x40000000, "moov", atom(0x3FFFFFF8, "moov", atom(0x3FFFFFF0, "moov", {}))),
        atom(24, "stsc", cat({be32(0), be32(0xFFFFFFFF), be32(1), be32(0)})),
        atom(28, "stsc", cat({be32(0), be32(1), be32(1), be32(0), be32(1)})),
        atom(20, "stsz", cat({be32(0), be32(0), be32(0xFFFFFFFF)})),
        atom(24, "stco", cat({be32(0), be32(2), be32(0xFFFFFF00), be32(0xFFFFFFF0)})),
        atom(1, "stco", cat({be32(0), be32(0xFFFFFFFF), be32(0), be32(1)})),
        atom(16, "ctts", cat({be32(0), be32(0xFFFFFFFF)})),
        atom(24, "stss", cat({be32(0), be32(2), be32(5), be32(5)})),
    });
    const ScratchDirectory scratch;
    const std::string input = scratch.write("hostile.mov", tables);
    const VantrelResult result = runVantrel(
        {"-i", input, "-ref", fixture("h264_bframes_aac.ref.mov"), "-o", scratch.file("out.mov"), "-qtrc"});
    // Exit code 1 is the program's own report of failure, so a crash or a run that claims success
    // fails here.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("invalid data - cannot reconstruct\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("parse failed - invalid atom data\n"), std::string::npos);
}
