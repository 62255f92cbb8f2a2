#pragma once
// Bounds how often one kind of log line is written: a failure met at every
// candidate of a long scan (a decoder refusing each one) would otherwise
// bury the run's own lines under hundreds of thousands of copies. Lines are
// of one kind when they differ only in their numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class RepeatedLines {
public:
    // Copies of one kind that are written; the rest are only counted.
    static constexpr std::uint64_t limit = 100;
    // Kinds kept apart at most; lines of a further kind are always written.
    static constexpr std::size_t maxKinds = 10000;

    enum class Verdict { Write, WriteAndTellLimit, Count };
    Verdict admit(std::int32_t level, const std::string& message);

    struct Summary {
        std::int32_t level;
        std::string text;
    };
    // One line for each kind that went over the limit since the last call.
    std::vector<Summary> takeSummaries();

    static std::string limitText();

private:
    struct Kind {
        std::int32_t level = 0;
        std::string first;
        std::uint64_t count = 0;
        // Summaries come in the order the kinds were first seen.
        std::size_t order = 0;
    };
    static std::string kindOf(std::int32_t level, const std::string& message);

    std::unordered_map<std::string, Kind> m_kinds;
};
