/*
 * Checks the text QTDump prints, for movies built in memory and for one stored movie. The
 * in-memory cases go through summaryOf, which writes the bytes to a temporary file, opens it and
 * returns what reached standard output, so the tests compare plain strings. The stored movie is
 * compared whole with a golden text, so a changed label, padding or order of lines shows there
 * too.
 */
#include "atom_builder.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>


using namespace qttest;

namespace {
std::string summaryOf(const Bytes& bytes)
{
    TempFile temp(bytes);
    // Capture starts before the open, so anything printed while the file is parsed is part of the
    // returned text as well.
    testing::internal::CaptureStdout();
    QTFile* file = QTOpen(temp.path(), 0, true);
    QTDump(file);
    QTClose(file);
    return testing::internal::GetCapturedStdout();
}

int countOf(const std::string& haystack, const std::string& needle)
{
    int count = 0;
    // The search resumes one character after each hit, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(QtDump, NullFilePrintsNothing)
{
    testing::internal::CaptureStdout();
    QTDump(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(QtDump, SummaryLinesOfMovieAndTrack)
{
    // The media timescale of 0 cannot be divided by: 77 units are expected as 77 sec and the rate
    // as 0.00 fps. The track's own duration uses the movie's scale, 1200 / 600 = 2 sec.
    Bytes trackAtoms = trak(tkhd(3, 1200, 320, 240) +
                            atom("mdia", mdhd(0, 77) + hdlr("vide") +
                                             atom("minf", atom("stbl", pairTable("stts", 0, {{77, 1}})))));
    // mdat takes 16 bytes, header and payload 8 each, so the moov payload starts at 24. The
    // offsets printed are those of payloads, not of headers.
    Bytes bytes = atom("mdat", zeros(8)) + atom("moov", mvhd(600, 36000) + trackAtoms);
    std::string out = summaryOf(bytes);
    EXPECT_EQ(out.substr(0, out.find("samplesizecount")),
              "---------------- QTDump -------------\n"
              "       mdatofs:           8\n"
              "       moovofs:          24\n"
              "movietimescale: 600 Hz\n"
              " movieduration: 36000 timescales (=60 sec)\n"
              "    trackcount: 1\n"
              "------------- track 0 ------------\n"
              "           type: vide\n"
              "             id: 3\n"
              "  movieduration: 1200 timescales (=2 sec)\n"
              " mediatimescale: 0 Hz\n"
              "  mediaduration: 77 timescales (=77 sec)\n"
              "   onesampledur: 1 timescales (=0.00 fps)\n"
              "            fmt: \n"
              "            dim: 320 x 240\n"
              "  audiochannels: 0\n"
              "audiosamplerate: 0\n"
              "audiosamplesize: 0\n"
              "           pps:  \n"
              "           sps:  \n"
              "   devspecinfo:  \n"
              "     objtypeid:  0h\n"
              "    samplecount: 0\n"
              "fixedsamplesize: 0\n");
    EXPECT_NE(out.find("timetosamplecnt: 1\n   timetosample:    samplecount         77, duration             1\n"),
              std::string::npos);
}

TEST(QtDump, TablesShowTheirFirst22Rows)
{
    struct Case {
        std::uint32_t entries;
        int rows;
        bool ellipsis;
    };
    // The ellipsis comes as soon as the limit is reached: 22 entries print all their rows and
    // still end in one, 21 do not.
    for (const Case& c : {Case{21, 21, false}, Case{22, 22, true}, Case{1000, 22, true}}) {
        std::vector<std::uint32_t> sizes(c.entries, 5);
        std::string out = summaryOf(movie(track(1, "vide", stsz(sizes))));
        EXPECT_EQ(countOf(out, "     samplesize:    sample"), c.rows) << c.entries;
        EXPECT_EQ(countOf(out, "\n...\n"), c.ellipsis ? 1 : 0) << c.entries;
    }
}

TEST(QtDump, ParameterSetsShowAtMost48BytesAndNoHevcArraysWithoutHvcC)
{
    Bytes sps(60, 0xAB);
    // The low five bits of 0xE1 announce one parameter set, be16(60) is its true length, and the
    // last byte says that no picture parameter sets follow.
    Bytes config = atom("avcC", u8(1) + u8(100) + u8(0) + u8(31) + u8(0xFF) + u8(0xE1) + be16(60) + sps + u8(0));
    Bytes entry = sampleEntry("avc1", videoBody(0, 64, 64) + config);
    std::string out = summaryOf(movie(track(1, "vide", stsd(entry))));
    std::string expected = "           sps:  ";
    for (int i = 0; i < 48; ++i) expected += "AB ";
    // The line break right after the 48th byte proves that the other 12 are left out.
    EXPECT_NE(out.find(expected + "\n"), std::string::npos);
    EXPECT_EQ(out.find("naltype"), std::string::npos);
}

// The "dump" view of a small real movie: walk lines with dump mask 1, then the
// summary, byte for byte.
TEST(QtDump, GoldenDumpOfARealMovie)
{
    const std::string fixture = testdata::fixture("h264_bframes_aac.mp4", "ref");
    const std::string golden = testdata::fixture("qt/h264_bframes_aac.ref.mp4.dump.golden");
    std::string expected = readFile<std::string>(golden);
    ASSERT_FALSE(expected.empty()) << golden;
    EXPECT_EQ(dumpOfFile(fixture), expected);
}
