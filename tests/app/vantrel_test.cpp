// The application object in this process: the log level and console sink
// that a run chooses.

#include "app/Vantrel.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the application object in this process, then looks at the logger it leaves behind. Each
// test takes the run's own output in one capture and logs probe messages in a second, so the
// second text shows just what the level and the sinks let through. The logger outlives a run, so a
// sink added before it is still there unless the run removes it.
int runWith(Vantrel& vantrel, std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "vantrel");
    return vantrel.run(static_cast<int>(arguments.size()), arguments.data());
}

// What the console shows for one message at each level from NOTICE to TRACE.
std::string consoleOfProbeMessages()
{
    // Googletest allows one stdout capture at a time, so the caller must have ended the capture
    // around its run.
    testing::internal::CaptureStdout();
    for (Logger::Level level : {Logger::NOTICE, Logger::INFO, Logger::DEBUG, Logger::TRACE})
        Logger::get()->log(level, "probe");
    return testing::internal::GetCapturedStdout();
}

struct VerbosityCase {
    const char* verbosity;
    Logger::Level level;
    const char* console;
};

void PrintTo(const VerbosityCase& verbosity, std::ostream* stream)
{
    *stream << "-v " << verbosity.verbosity;
}

}

class Verbosity : public testing::TestWithParam<VerbosityCase> {};

TEST_P(Verbosity, SelectsTheLevelOfLoggerAndConsoleSink)
{
    Vantrel vantrel;
    testing::internal::CaptureStdout();
    runWith(vantrel, {"-v", GetParam().verbosity});
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(Logger::get()->getLevel(), GetParam().level);
    EXPECT_EQ(consoleOfProbeMessages(), GetParam().console);
}

// 4 and 5 lie on either side of the step to DEBUG, 9 and 10 of the step to TRACE.
INSTANTIATE_TEST_SUITE_P(
    Vantrel, Verbosity,
    testing::Values(VerbosityCase{"0", Logger::INFO, "[NOTICE] probe\n[INFO] probe\n"},
                    VerbosityCase{"4", Logger::INFO, "[NOTICE] probe\n[INFO] probe\n"},
                    VerbosityCase{"5", Logger::DEBUG, "[NOTICE] probe\n[INFO] probe\n[DEBUG] probe\n"},
                    VerbosityCase{"9", Logger::DEBUG, "[NOTICE] probe\n[INFO] probe\n[DEBUG] probe\n"},
                    VerbosityCase{"10", Logger::TRACE, "[NOTICE] probe\n[INFO] probe\n[DEBUG] probe\n[TRACE] probe\n"},
                    VerbosityCase{"99", Logger::TRACE, "[NOTICE] probe\n[INFO] probe\n[DEBUG] probe\n[TRACE] probe\n"}), ReadableParamName());

TEST(Vantrel, DumpKeepsTheDefaultLevelAndRegistersNoSink)
{
    Vantrel vantrel;
    testing::internal::CaptureStdout();
    runWith(vantrel, {"-dump", "-v", "10"});
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(Logger::get()->getLevel(), Logger::INFO);
    // NOTICE and INFO do reach a console sink at level INFO, as the cases above show, so empty
    // text means that no sink is there.
    EXPECT_EQ(consoleOfProbeMessages(), "");
}

TEST(Vantrel, ParseErrorLeavesNoSinkRegistered)
{
    Vantrel vantrel;
    // Without this sink, the empty console at the end would also come from a run that removes
    // nothing.
    Logger::get()->addSink(new LogConsoleSink, Logger::TRACE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(runWith(vantrel, {"-v", "10", "-x"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : Unknown option -x!\n");
    EXPECT_EQ(consoleOfProbeMessages(), "");
}
