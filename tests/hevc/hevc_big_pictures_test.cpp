// H.265 pictures longer than the 2 MiB a unit may have without a reference,
// as cameras at high bitrates write them: the reference's own large pictures
// vouch for them, and every picture and all the audio come back.

#include "analysers/video/HEVCAnalyser.h"
#include "analysers/ScanInfo.h"
#include "hevc_fixtures.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/found_samples.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace hevctest;

namespace {

// The tests follow the reference's largest picture from a bare number to a repaired file. The
// first checks how that size becomes a slice length limit, the second checks that the analyser's
// probe applies the limit to slices but not to SEI units. The HevcBigPictureRepair tests then run
// the whole tool on the broken fixture and compare the result with the recording, first as stored
// bytes and then as decoded frames.
const char* const kBig = "bigpictures/hevc/hevc_big_aac";

TEST(HevcBigPictures, SliceLengthFollowsTheReference)
{
    struct Case {
        std::uint64_t largest;
        std::uint32_t limit;
    };
    // Twice 500000 is 1000000, still under maxNalLength, so the floor holds. Twice 1253177 is
    // 2506354, over the floor and under the cap. The last two rows are held at
    // absoluteSliceLength.
    const Case cases[] = {
        {0, HEVCAnalyser::maxNalLength},           // no reference
        {500000, HEVCAnalyser::maxNalLength},      // never below the limit without one
        {1253177, 2506354},                        // twice the largest picture
        {0x2000000, HEVCAnalyser::absoluteSliceLength},
        {0xFFFFFFFF, HEVCAnalyser::absoluteSliceLength},
    };
    for (const Case& c : cases) EXPECT_EQ(HEVCAnalyser::sliceLengthLimit(c.largest), c.limit) << c.largest;
}

TEST(HevcBigPictures, ProbeTakesSlicesTheReferenceVouchesFor)
{
    RefFile ref(testdata::fixture(kBig, "ref"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    const std::uint32_t vouched = 2 * ref.getVideoSampleSizeMax();
    // If the reference's pictures were small, the raised limit would equal the default one and the
    // cases below would show nothing.
    ASSERT_GT(vouched, HEVCAnalyser::maxNalLength);
    auto movie = movieFromReference(ref);
    ScanInfo info;
    info.settings.limits = referenceLimits(ref.getLargestVideoSample());
    HEVCAnalyser analyser(movie.get(), info.view());
    analyser.start();
    // One zero byte, the length in big-endian order, then the two header bytes. A length of
    // 2253646 (0x22634E) with header 0x02 gives 00 00 22 63 4E 02 01. Only these seven bytes
    // exist; the payload is not needed for the probe.
    const auto unit = [](std::uint32_t length, std::uint8_t header) {
        return std::vector<std::uint8_t> {0, static_cast<std::uint8_t>(length >> 24),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length), header, 0x01};
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"IDR slice of twice the reference's largest picture", unit(vouched, 0x26), true},
        {"IDR slice one byte longer", unit(vouched + 1, 0x26), false},
        {"TRAIL_R slice of 2.25 MB", unit(2253646, 0x02), true},
        {"SEI of 2.25 MB", unit(2253646, 0x4E), false},
        {"SEI of the longest length without a reference", unit(HEVCAnalyser::maxNalLength, 0x4E), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(analyser.probe(1000, c.bytes.data(), 7), c.accepted) << c.what;
        if (c.accepted) { EXPECT_EQ(analyser.nextCandidate(1000, c.bytes.data(), 1, 7), 0u) << c.what; }
    }
}

// Each test gets its own directory and its own run of the tool, and a failed run in SetUp keeps
// the test body from starting. m_dir has to stay declared before m_out, whose initialiser calls
// it.
class HevcBigPictureRepair : public testing::Test {
protected:
    void SetUp() override
    {
        const VantrelResult run =
            runVantrel({"-i", testdata::fixture(kBig, "broken"), "-ref", testdata::fixture(kBig, "ref"), "-o", m_out},
                m_dir.path().string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    ScratchDirectory m_dir;
    const std::string m_out = m_dir.file("repaired.mov");
};

TEST_F(HevcBigPictureRepair, EveryPictureAndAllTheAudioAsRecorded)
{
    RefFile recording(testdata::fixture(kBig, "rec"), false);
    recording.collectSamples();
    RefFile repaired(m_out, false);
    ASSERT_TRUE(repaired.isOpen());
    repaired.collectSamples();
    const std::vector<std::string> pictures = bytesOfEach(testdata::fixture(kBig, "rec"), recording.getVideoSamples());
    // Makes sure the recording really has a picture over 2 MiB; with smaller ones the test would
    // pass without the raised limit.
    ASSERT_GT(pictures.front().size(), 2u * 1024 * 1024);
    expectSameSamples(bytesOfEach(m_out, repaired.getVideoSamples()), pictures, "picture");
    expectSameSamples(bytesOfEach(m_out, repaired.getAudioSamples()),
        bytesOfEach(testdata::fixture(kBig, "rec"), recording.getAudioSamples()), "audio sample");
}

TEST_F(HevcBigPictureRepair, DecodesToTheRecordingsFrames)
{
    REQUIRE_FFMPEG();
    EXPECT_EQ(decodeErrors(m_out), "");
    const std::vector<std::string> wanted = frameHashes(testdata::fixture(kBig, "rec"));
    // Without a fixed count, two empty lists would compare equal.
    ASSERT_EQ(wanted.size(), 4u);
    EXPECT_EQ(frameHashes(m_out), wanted);
}

} // namespace
