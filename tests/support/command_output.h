#pragma once
// Runs a shell command (ffmpeg, ffprobe, the tool itself) and captures what it
// prints, for tests that let a real decoder judge our output.

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandResult {
    int exitCode = -1;  // -1 when the command could not run or did not exit
    std::string output;
};

inline CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Standard output only; empty when the command cannot run.
inline std::string commandOutput(const std::string& command)
{
    return runCommand(command).output;
}

// Standard output and error together.
inline std::string commandOutputWithErrors(const std::string& command)
{
    return runCommand(command + " 2>&1").output;
}
