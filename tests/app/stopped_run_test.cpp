// Runs that end before their outputs are complete: stopped by a signal
// during the scan or while the movie is written, or by a disk that cannot
// take the movie. None leaves a file at an output name, and the input is
// never changed.

#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string cameraBroken = testdata::fixture("analysers/data/camera_aac", "broken");
const std::string cameraReference = testdata::fixture("analysers/data/camera_aac", "ref");

// The tool as a child whose standard output comes through a pipe of one
// page, so that a child the test stops reading blocks at its next lines.
class Child {
public:
    Child(std::vector<std::string> arguments, const std::string& folder, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        arguments.insert(arguments.begin(), VANTREL_BINARY);
        std::vector<char*> argv;
        for (std::string& word : arguments) argv.push_back(word.data());
        argv.push_back(nullptr);
        int ends[2];
        if (::pipe(ends) != 0) return;
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            if (::chdir(folder.c_str()) != 0) ::_exit(127);
            // A file that may grow no further fails its writes as a full disk does.
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        m_out = ends[0];
    }
    ~Child()
    {
        if (m_out >= 0) ::close(m_out);
    }

    // Reads until `text` has been printed, a little at a time, so that
    // little more than it is taken from the pipe; false when the output ends first.
    bool readUntil(const std::string& text)
    {
        char chunk[64];
        for (;;) {
            if (output.find(text) != std::string::npos) return true;
            const ssize_t count = ::read(m_out, chunk, sizeof chunk);
            if (count <= 0) return false;
            output.append(chunk, static_cast<std::size_t>(count));
        }
    }
    // Reads everything left and waits for the end; the wait status.
    int finish()
    {
        readUntil(std::string(1, '\0'));
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        return status;
    }
    void stop(int signalNumber) { ::kill(m_pid, signalNumber); }

    std::string output;

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

struct StopCase {
    const char* name;
    // The line after which the signal comes, with 4 KiB and more still to print.
    const char* after;
    int signalNumber;
    // Whether the movie has been begun by then (the raw stream has).
    bool movieBegun;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

const StopCase stopCases[] = {
    {"TermDuringTheScan", "using analyser: ", SIGTERM, false},
    {"InterruptDuringTheScan", " stop ofs  = ", SIGINT, false},
    {"TermWhileTheMovieIsWritten", "dumping 100% of ", SIGTERM, true},
    {"HangupWhileTheMovieIsWritten", "dumping total video size: ", SIGHUP, true},
};

}  // namespace

class StoppedRuns : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedRuns, LeaveNoFileAtTheOutputName)
{
    const StopCase& c = GetParam();
    ScratchDirectory dir;
    const std::string input = readFile<std::string>(cameraBroken);
    Child child({"-i", cameraBroken, "-ref", cameraReference, "-o", dir.file("o.mov"), "-oa", dir.file("a.aac"),
                 "-v", "10"},
                dir.path().string());
    ASSERT_TRUE(child.readUntil(c.after)) << child.output;
    child.stop(c.signalNumber);
    const int status = child.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << child.output;
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
    EXPECT_NE(child.output.find("[ERROR] stopped by signal " + std::to_string(c.signalNumber)), std::string::npos)
        << child.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.mov")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.aac")));
    EXPECT_EQ(readFile<std::string>(cameraBroken), input);
    // Each unfinished file is named where it was left, and nothing else is there.
    std::set<std::string> told;
    const std::string mark = " was not written; the unfinished file is left as ";
    for (std::size_t at = child.output.find(mark); at != std::string::npos; at = child.output.find(mark, at + 1)) {
        const std::size_t end = child.output.find('\n', at);
        told.insert(std::filesystem::path(child.output.substr(at + mark.size(), end - at - mark.size())).filename());
    }
    EXPECT_EQ(namesIn(dir.path()), told);
    EXPECT_GE(told.size(), c.movieBegun ? 2u : 1u) << child.output;
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRuns, ::testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that cannot take the movie: the run fails at once with exit code 1,
// and removes what it had begun.
TEST(FullDisk, FailsTheRunAndLeavesNoFile)
{
    for (const bool newClipDetection : {false, true}) {
        ScratchDirectory dir;
        std::vector<std::string> arguments{"-i", cameraBroken, "-ref", cameraReference, "-o", dir.file("o.mov"),
                                           "-oa", dir.file("a.aac")};
        if (newClipDetection) arguments.push_back("-nfd");
        Child child(arguments, dir.path().string(), 40000);
        const int status = child.finish();
        ASSERT_TRUE(WIFEXITED(status)) << child.output;
        EXPECT_EQ(WEXITSTATUS(status), 1) << child.output;
        EXPECT_NE(child.output.find("File too large"), std::string::npos) << child.output;
        EXPECT_TRUE(namesIn(dir.path()).empty()) << child.output;
    }
}
