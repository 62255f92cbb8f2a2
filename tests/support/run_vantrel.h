#pragma once
// Runs the vantrel executable as a child process and captures what it prints
// on standard output and its exit code; what it prints on standard error
// (a sanitizer's report) is passed on to the test's.

#include "support/run_program.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct VantrelResult {
    std::string output;
    int exitCode = -1;
};

inline VantrelResult runVantrel(const std::vector<std::string>& arguments,
                                const std::string& workingDirectory = ".")
{
    std::vector<std::string> words{VANTREL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    ProgramResult run = runProgram(std::move(words), workingDirectory);
    std::fputs(run.errors.c_str(), stderr);
    return {std::move(run.output), run.exitCode};
}
