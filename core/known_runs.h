#pragma once
// Runs of one byte value found in a file, kept with its reader so that a
// long run is read once however often it is asked about, and so that the
// read window, reaching it later, sets its bytes instead of reading them.
// The file does not change while the tool reads it.

#include <cstddef>
#include <cstdint>
#include <map>

class KnownRuns {
public:
    // [start, end): the end is where the run ends; the start is where it
    // begins when `startExact`, else a byte inside it that it may reach
    // back beyond.
    struct Run {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::uint8_t value = 0;
        bool startExact = false;
    };

    // The kept run of `value` that holds `at`, or null.
    const Run* holding(std::int64_t at, std::uint8_t value) const;
    // The kept run that holds `at`, of any value, or else the first that
    // begins after it; null when none does.
    const Run* atOrAfter(std::int64_t at) const;
    // Keeps a run long enough to be worth keeping, in place of the one it
    // extends; past the most kept, the one ending first goes.
    void keep(const Run& run);

    // Shorter runs cost little to read again.
    static constexpr std::int64_t shortestKept = 0x10000;
    // Every run of the longest stretch measured at once (one sample of
    // 2 GiB of runs, each of the shortest kept) stays until the window
    // reaches it; a few MB at most.
    static constexpr std::size_t mostKept = 1u << 16;

private:
    // By end: runs of one file never overlap, so their ends order them as
    // their starts do.
    std::map<std::int64_t, Run> m_runs;
};
