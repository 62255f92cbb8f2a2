#include "core/known_runs.h"

const KnownRuns::Run* KnownRuns::holding(std::int64_t at, std::uint8_t value) const
{
    for (const Run& run : m_runs)
        if (run.start <= at && at < run.end && run.value == value) return &run;
    return nullptr;
}

void KnownRuns::keep(const Run& run)
{
    if (run.end - run.start < shortestKept) return;
    Run* slot = &m_runs[0];
    for (Run& kept : m_runs) {
        if (kept.end == run.end && kept.value == run.value) {
            // The same run: the one known further back stays.
            if (kept.start < run.start || (kept.start == run.start && kept.startExact)) return;
            slot = &kept;
            break;
        }
        if (kept.end < slot->end) slot = &kept;
    }
    *slot = run;
}
