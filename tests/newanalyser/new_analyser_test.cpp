// A new codec joins the tool with its analyser's own files, one codec-table
// row and one line-up row, and nothing else: a made-up codec's recording,
// its index gone, is found by the real scan and written as a movie whose
// samples are its frames byte for byte, which ffprobe reads.

#include "ToyAnalyser.h"
#include "app/Vantrel.h"
#include "qt/read.h"
#include "qt/sample_queries.h"
#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "toy_movies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The codec-table row (its family is the one handed out for it).
constexpr CodecRow toyRows[] = {{"toyc", CodecFamily::Other, "toyc"}};
const CodecFamily registeredToyFamily = addCodecFamily(toyRows);

// The line-up row: after the tool's own analysers.
const AnalyserRow toyLineUpRow{BuiltWhen::WithoutQtrc, &makeAnalyser<ToyAnalyser>};

// The tool with its own line-up, and the toy's row when asked.
class ToyVantrel : public Vantrel {
public:
    explicit ToyVantrel(bool withToyRow)
    {
        if (withToyRow) lineUp.push_back(toyLineUpRow);
    }

    // outputOption: "-o" for a movie, "-ov" for the raw video stream.
    int repair(const std::string& broken, const std::string& reference, const std::string& out,
        const char* outputOption = "-o")
    {
        const char* argv[] = {"vantrel", "-i", broken.c_str(), "-ref", reference.c_str(), outputOption, out.c_str()};
        testing::internal::CaptureStdout();
        const int code = run(static_cast<int>(std::size(argv)), argv);
        testing::internal::GetCapturedStdout();
        return code;
    }
};

// The video track of the movie at path holds exactly these frames, as a
// "toyc" track of the reference's picture size.
void expectToyTrack(const std::string& path, const ToyFrames& frames)
{
    QTFile* movie = QTOpen(path, 0, true);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->trackCount, 1u);
    const QTTrack& track = movie->tracks[0];
    EXPECT_EQ(fourcharstr(track.format), std::string("toyc"));
    EXPECT_EQ(track.width, toyWidth);
    EXPECT_EQ(track.height, toyHeight);
    ASSERT_EQ(track.sampleCount, frames.size());
    const std::vector<std::uint8_t> bytes = readFile(path);
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
        const std::uint64_t offset = QTGetSampleOffset(&track, i + 1);
        const std::uint64_t size = QTGetSampleSize(&track, i + 1);
        ASSERT_LE(offset + size, bytes.size()) << "frame " << i;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size), frames[i])
            << "frame " << i;
    }
    QTClose(movie);
}

class NewAnalyser : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeToyMovie(reference, toyFrames(6, 1), true));
        ASSERT_TRUE(writeToyMovie(broken, recorded, false));
    }

    ScratchDirectory scratch;
    const std::string reference = scratch.file("toy.ref.mov");
    const std::string broken = scratch.file("toy.broken.mov");
    const std::string out = scratch.file("toy.repaired.mov");
    const ToyFrames recorded = toyFrames(40, 2);
};

}  // namespace

CodecFamily toyFamily()
{
    return registeredToyFamily;
}

TEST_F(NewAnalyser, FindsEveryFrameWithItsTwoRowsOnly)
{
    EXPECT_EQ(codecFamily("toyc"), toyFamily());
    EXPECT_TRUE(isVideoFamily(toyFamily()));
    ToyVantrel vantrel(true);
    ASSERT_EQ(vantrel.repair(broken, reference, out), 0);
    expectToyTrack(out, recorded);
    REQUIRE_FFMPEG();
    EXPECT_EQ(packetCount(out), static_cast<int>(recorded.size()));
}

// Its raw stream is its bare frames, as for every codec without a raw form
// of its own.
TEST_F(NewAnalyser, RawVideoStreamIsTheFramesInOrder)
{
    ToyVantrel vantrel(true);
    ASSERT_EQ(vantrel.repair(broken, reference, out, "-ov"), 0);
    std::vector<std::uint8_t> expected;
    for (const std::vector<std::uint8_t>& frame : recorded) expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(readFile(out), expected);
}

TEST_F(NewAnalyser, WithoutItsLineUpRowNothingIsFound)
{
    ToyVantrel vantrel(false);
    EXPECT_EQ(vantrel.repair(broken, reference, out), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}
