#pragma once
// The tool run on a given number of CPUs: what it finds must never depend on them.

#include "support/file_bytes.h"
#include "support/run_vantrel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

// The log without its progress lines, which follow the clock, and the movie.
inline std::string runOutcome(const VantrelResult& run, const std::string& movie)
{
    std::istringstream lines(run.output);
    std::string kept = "exit " + std::to_string(run.exitCode) + "\n";
    for (std::string line; std::getline(lines, line);)
        if (line.find("progress ofs=") == std::string::npos) kept += line + "\n";
    const std::vector<std::uint8_t> bytes = std::filesystem::exists(movie) ? readFile(movie) : std::vector<std::uint8_t>{};
    return kept + std::string(bytes.begin(), bytes.end());
}

// The outcome of the tool run with `arguments` (writing `movie`, which
// each run removes) on one CPU of the process's own, on two and on all;
// empty when the CPUs cannot be chosen. Each run must exit with 0.
inline std::vector<std::string> outcomesOnOneTwoAndAllCpus(const std::vector<std::string>& arguments,
    const std::string& directory, const std::string& movie)
{
    cpu_set_t all;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return {};
    std::vector<std::string> outcomes;
    for (const int cpus : {1, 2, CPU_COUNT(&all)}) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < cpus; ++cpu)
            if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some);
        if (sched_setaffinity(0, sizeof some, &some) != 0) return {};
        const VantrelResult run = runVantrel(arguments, directory);
        if (sched_setaffinity(0, sizeof all, &all) != 0) return {};
        EXPECT_EQ(run.exitCode, 0) << cpus << " CPUs\n" << run.output;
        outcomes.push_back(runOutcome(run, movie));
        std::filesystem::remove(movie);
    }
    return outcomes;
}
