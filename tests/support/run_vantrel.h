#pragma once
// Runs the vantrel executable as a child process and captures what it prints
// on standard output and its exit code.

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

struct VantrelResult {
    std::string output;
    int exitCode = -1;
};

inline VantrelResult runVantrel(const std::vector<std::string>& arguments,
                                const std::string& workingDirectory = ".")
{
    std::vector<std::string> words{VANTREL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        // Never a console to wait on, whoever runs the tests.
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        if (::chdir(workingDirectory.c_str()) != 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    VantrelResult result;
    char chunk[4096];
    ssize_t count;
    while ((count = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        result.output.append(chunk, static_cast<size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
