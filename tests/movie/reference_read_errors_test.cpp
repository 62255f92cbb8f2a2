// A reference on a failing card: it is still opened, every unreadable block
// reads as zeros and is logged once, and its movie tables parse as far as
// the bytes that are left allow.

#include "movie/RefFile.h"
#include "support/failing_stream.h"
#include "support/fixture_path.h"
#include "support/log_capture.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string reference = testdata::fixture("analysers/data/camera_aac", "ref");

struct ReferenceCase {
    const char* name;
    std::vector<FailingBuffer::Range> bad;
    std::uint64_t unreadable;
    const char* region;  // "at OFFSET, LENGTH"
    bool keepsTracks;
};

void PrintTo(const ReferenceCase& referenceCase, std::ostream* stream)
{
    *stream << referenceCase.name;
}

}  // namespace

class ReferenceReadErrors : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceReadErrors, OpenTheReferenceAndLogEachRegionOnce)
{
    const ReferenceCase& referenceCase = GetParam();
    LogCapture log(Logger::WARNING);
    RefFile ref(reference, false, openFailingStream(reference, referenceCase.bad));
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    ref.collectSamples();
    // The reference is read, as the scan job tells it before the scan.
    ref.logPendingReadError();

    EXPECT_EQ(ref.unreadableBytes(), referenceCase.unreadable);
    const std::vector<std::string> wanted = {"[WARNING] read error in " + reference + " " + referenceCase.region +
                                             " bytes: read as zeros"};
    std::vector<std::string> regions;
    for (const std::string& line : log.lines())
        if (line.rfind("[WARNING] read error in ", 0) == 0) regions.push_back(line);
    EXPECT_EQ(regions, wanted);
    if (referenceCase.keepsTracks) {
        RefFile whole(reference, false);
        whole.collectSamples();
        EXPECT_EQ(ref.video.videoClass.family(), CodecFamily::Avc);
        EXPECT_EQ(ref.audio.tracks, whole.audio.tracks);
        EXPECT_EQ(ref.getVideoSamples().size(), whole.getVideoSamples().size());
        EXPECT_EQ(ref.getAudioSamples().size(), whole.getAudioSamples().size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReadErrors, ReferenceReadErrors,
    testing::Values(
        // Three chunk heads in one failing block of the media data.
        ReferenceCase{"chunk_heads", {{9400, 10500}}, 4096, "at 8192, 4096", true},
        // The movie atom's header: no tracks are found, and nothing breaks.
        ReferenceCase{"movie_header", {{28189, 28200}}, 4096, "at 24576, 4096", false},
        // The sample tables and the audio track, up to the end of the file.
        ReferenceCase{"sample_tables", {{28700, 28710}}, 1646, "at 28672, 1646", false}),
    ReadableParamName());
