#pragma once
// Shared pieces of the scan tests: scratch files, a log captured in memory,
// fake analysers with scripted answers and a clock that tests move by hand.

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "support/file_bytes.h"
#include "support/scratch_directory.h"
#include "support/log_capture.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>


inline std::vector<std::uint8_t> patternBytes(std::size_t count, std::uint32_t seed = 7)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// A clock of whole seconds that moves only when the test says so.
struct ManualClock {
    std::int64_t now = 1000;
    std::function<std::int64_t()> function()
    {
        return [this] { return now; };
    }
};

// An analyser with scripted answers that records what the loop offers it and
// checks that the window pointer shows the file's bytes.
class FakeAnalyser : public StreamAnalyser {
public:
    struct Offer {
        std::int64_t position;
        std::uint32_t available;
    };

    FakeAnalyser(ScanView scan, const std::vector<std::uint8_t>* file, std::string name = "FakeAnalyser")
        : StreamAnalyser(nullptr, scan)
        , m_file(file)
        , m_name(std::move(name))
    {
    }

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override
    {
        offers.push_back({offset, available});
        if (m_file) checkWindow(offset, window, available);
        return probeAnswer ? probeAnswer(offset) : false;
    }
    bool analyse(std::int64_t offset, ScanBuffer&) override
    {
        analysed.push_back(offset);
        if (!takeAnswer || !takeAnswer(offset)) return false;
        if (resumeAt) m_state.offset = resumeAt(offset);
        return true;
    }
    void finish(ScanBuffer&) override { ++finishCalls; }
    void start() override { ++startCalls; }
    bool isActive() override { return active; }
    std::string name() override { return m_name; }
    std::int64_t firstWantedFrom(std::int64_t position) const override
    {
        return wantedFrom ? wantedFrom(position) : position;
    }

    std::vector<std::int64_t> positions() const
    {
        std::vector<std::int64_t> result;
        for (const Offer& offer : offers) result.push_back(offer.position);
        return result;
    }

    std::function<bool(std::int64_t)> probeAnswer;
    std::function<bool(std::int64_t)> takeAnswer;
    // Where a take leaves ScanInfo::offset; unset leaves it alone.
    std::function<std::int64_t(std::int64_t)> resumeAt;
    // The analyser's firstWantedFrom; unset wants every position.
    std::function<std::int64_t(std::int64_t)> wantedFrom;
    bool active = true;
    std::vector<Offer> offers;
    std::vector<std::int64_t> analysed;
    int startCalls = 0;
    int finishCalls = 0;
    int windowFaults = 0;

private:
    void checkWindow(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
    {
        const auto at = static_cast<std::size_t>(offset);
        if (available == 0 || at + available > m_file->size() || window[0] != (*m_file)[at] ||
            window[available - 1] != (*m_file)[at + available - 1])
            ++windowFaults;
    }

    const std::vector<std::uint8_t>* m_file;
    std::string m_name;
};

inline std::vector<std::int64_t> range(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> result;
    for (std::int64_t i = first; i <= last; ++i) result.push_back(i);
    return result;
}
