// The vantrel executable, end to end: what it prints on standard output and
// its exit code for a given command line.

#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

struct CommandCase {
    std::vector<std::string> arguments;
    std::string output;
    int exitCode;
};

void PrintTo(const CommandCase& command, std::ostream* stream)
{
    for (const std::string& argument : command.arguments)
        *stream << '[' << argument << ']';
}

}

TEST(VantrelCommandLine, NoArgumentPrintsExactlyTheUsageText)
{
    const std::string golden = readFile<std::string>(testdata::fixture("app/usage.golden"));
    ASSERT_FALSE(golden.empty());
    const VantrelResult result = runVantrel({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, golden);
}

class ParseErrors : public testing::TestWithParam<CommandCase> {};

// The first bad item prints one line, nothing is echoed, and the run ends with 1.
TEST_P(ParseErrors, PrintTheParserLineAndExitWithOne)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel(GetParam().arguments, scratch.path());
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

INSTANTIATE_TEST_SUITE_P(
    VantrelCommandLine, ParseErrors,
    testing::Values(
        CommandCase{{"-fw", "abc"}, "ERROR : Option -fw parameter in wrong format (bad cast) !\n", 1},
        CommandCase{{"-fps", "fast"}, "ERROR : Option -fps parameter in wrong format (bad cast) !\n", 1},
        CommandCase{{"-v"}, "ERROR : Option -v expects parameter!\n", 1},
        CommandCase{{"-v", "-1"}, "ERROR : Option -v expects parameter!\n", 1},
        CommandCase{{"-i", "in.mp4", "-o"}, "ERROR : Option -o expects parameter!\n", 1},
        CommandCase{{"-x"}, "ERROR : Unknown option -x!\n", 1},
        CommandCase{{"--i"}, "ERROR : Unknown option --i!\n", 1},
        CommandCase{{"-DUMP"}, "ERROR : Unknown option -DUMP!\n", 1},
        CommandCase{{"-"}, "ERROR : Unknown option -!\n", 1},
        CommandCase{{"input.mp4"}, "ERROR : Unexpected parameter input.mp4!\n", 1},
        CommandCase{{""}, "ERROR : Unexpected parameter !\n", 1},
        CommandCase{{"-log", "-fps", "25", "-q"}, "ERROR : Unknown option -q!\n", 1},
        // Numbers beyond the option's type are refused, never wrapped.
        CommandCase{{"-start", "99999999999"}, "ERROR : Option -start parameter in wrong format (bad cast) !\n", 1},
        CommandCase{{"-stop", "2147483648"}, "ERROR : Option -stop parameter in wrong format (bad cast) !\n", 1},
        CommandCase{{"-save", "18446744073709551716"}, "ERROR : Option -save parameter in wrong format (bad cast) !\n", 1},
        CommandCase{{"-entropy", "4294967297"}, "ERROR : Option -entropy parameter in wrong format (bad cast) !\n", 1},
        CommandCase{{"-fps", "1e39"}, "ERROR : Option -fps parameter in wrong format (bad cast) !\n", 1}), ReadableParamName());

class Echo : public testing::TestWithParam<CommandCase> {};

// The echo comes first, before anything the chosen action prints; "dump"
// of a movie that cannot be opened ends with exit code 1.
// It keeps the run from starting a scan.
TEST_P(Echo, ListsGivenOptionsInRegistrationOrder)
{
    ScratchDirectory scratch;
    const VantrelResult result = runVantrel(GetParam().arguments, scratch.path());
    EXPECT_EQ(result.output.substr(0, GetParam().output.size()), GetParam().output) << result.output;
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    VantrelCommandLine, Echo,
    testing::Values(
        CommandCase{{"-dump", "-aac", "-fps", "29.97", "-v", "07", "-i", "in.mp4", "-test", "-aac"},
                    "i : in.mp4\nv : 7\nfps : 29.97\naac : enabled\ndump : enabled\ntest : enabled\n", 1},
        CommandCase{{"-dump", "-fps", "25", "-fps", "30"}, "fps : 30\ndump : enabled\n", 1},
        CommandCase{{"-dump", "-fw", "1920px", "-fh", " 1080"}, "fw : 1920\nfh : 1080\ndump : enabled\n", 1},
        CommandCase{{"-dump", "-o", ""}, "o : \ndump : enabled\n", 1},
        CommandCase{{"-dump", "-stop", "2147483647"}, "stop : 2147483647\ndump : enabled\n", 1},
        CommandCase{{"-dump", "-check", "-sim", "-dump4", "-dumpqt"},
                    "dump : enabled\nsim : enabled\ncheck : enabled\ndump4 : enabled\ndumpqt : enabled\n", 1}), ReadableParamName());

TEST(VantrelCommandLine, LogOptionWritesTheLogFileInTheWorkingDirectory)
{
    ScratchDirectory scratch;
    std::ofstream(scratch.path() / "in.mp4") << "no movie";
    runVantrel({"-log", "-i", "in.mp4"}, scratch.path());
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path() / "vantrel.txt"));
}

// The log file is never opened through a symbolic link: the run says so and
// goes on with the console, and the link's target keeps its bytes.
TEST(VantrelCommandLine, LogFileBehindASymbolicLinkIsRefusedWithAnErrorLine)
{
    ScratchDirectory scratch;
    const std::filesystem::path target = scratch.path() / "precious.mov";
    std::ofstream(target) << "only copy";
    std::filesystem::create_symlink(target, scratch.path() / "vantrel.txt");

    std::ofstream(scratch.path() / "in.mp4") << "no movie";
    const VantrelResult result = runVantrel({"-log", "-i", "in.mp4"}, scratch.path());
    EXPECT_NE(result.output.find("log : enabled\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[ERROR] Could not open file \"vantrel.txt\" for logging!\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(readFile<std::string>(target), "only copy");
}
