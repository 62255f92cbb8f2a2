#pragma once
// Runs of one byte value found in a file, kept with its reader so that a
// long run is read once however often it is asked about. The file does not
// change while the tool reads it.

#include <array>
#include <cstdint>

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
    // Keeps a run long enough to be worth keeping, in place of the one it
    // extends or else of the one ending first.
    void keep(const Run& run);

    // Shorter runs cost little to read again.
    static constexpr std::int64_t shortestKept = 0x10000;

private:
    std::array<Run, 4> m_runs{};
};
