/*
 * Keeps runs in a map keyed by their exclusive end, so that one search answers both lookups:
 * holding takes what atOrAfter finds and accepts it only if it covers the position with the wanted
 * value.
 */
#include "core/known_runs.h"

const KnownRuns::Run* KnownRuns::holding(std::int64_t at, std::uint8_t value) const
{
    const Run* run = atOrAfter(at);
    return run && run->start <= at && run->value == value ? run : nullptr;
}

const KnownRuns::Run* KnownRuns::atOrAfter(std::int64_t at) const
{
    // A run that ends exactly at `at` is passed over, since its end is exclusive.
    const auto found = m_runs.upper_bound(at);
    return found == m_runs.end() ? nullptr : &found->second;
}

void KnownRuns::keep(const Run& run)
{
    if (run.end - run.start < shortestKept) return;
    const auto found = m_runs.find(run.end);
    if (found != m_runs.end()) {
        Run& kept = found->second;
        // The same run: the one known further back stays.
        if (kept.value == run.value && (kept.start < run.start || (kept.start == run.start && kept.startExact)))
            return;
        kept = run;
        return;
    }
    if (m_runs.size() >= mostKept) m_runs.erase(m_runs.begin());
    m_runs.emplace(run.end, run);
}
