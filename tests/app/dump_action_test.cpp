#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"

#include <filesystem>

#include <gtest/gtest.h>

// The dump action prints the echo, then the field lines and summary of the
// container reader, exactly as the reader's own golden dump has them.
TEST(VantrelDumpAction, PrintsTheMovieDumpAfterTheEcho)
{
    const std::string movie = testdata::fixture("h264_bframes_aac.mp4", "ref");
    const VantrelResult result = runVantrel({"-dump", "-i", movie});
    const std::string golden =
        readFile<std::string>(testdata::fixture("qt/h264_bframes_aac.ref.mp4.dump.golden"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(result.output, "i : " + movie + "\ndump : enabled\n" + golden);
    EXPECT_EQ(result.exitCode, 0);
}

// A dump that could not be made is no success.
TEST(VantrelDumpAction, MovieThatCannotBeOpenedEndsWithExitCodeOne)
{
    const VantrelResult result = runVantrel({"-dump", "-i", "/nonexistent/movie.mov"});
    EXPECT_EQ(result.output,
              "i : /nonexistent/movie.mov\ndump : enabled\nQTOpen: cannot open file: /nonexistent/movie.mov\n");
    EXPECT_EQ(result.exitCode, 1);
}
