/*
 * Keeps a set of byte ranges in a map from start to end, sorted and half-open. claim() joins
 * ranges that touch and release() cuts them, so the entries stay disjoint; the queries rely on
 * this to look only at the neighbours of an offset.
 */
#include "movie/ClaimedBytes.h"

#include <algorithm>
#include <iterator>

ClaimedBytes::Range ClaimedBytes::firstEndingAfter(std::uint64_t offset) const
{
    // The first range starting after offset; only the one before it can hold offset. With [10, 20)
    // and [30, 40), offset 20 yields [30, 40), as an end is exclusive.
    auto it = m_ranges.upper_bound(offset);
    if (it != m_ranges.begin()) {
        const auto before = std::prev(it);
        if (before->second > offset) return {before->first, before->second};
    }
    if (it == m_ranges.end()) return {none, none};
    return {it->first, it->second};
}

bool ClaimedBytes::holds(std::uint64_t offset) const
{
    const Range range = firstEndingAfter(offset);
    return range.start != none && range.start <= offset;
}

std::uint64_t ClaimedBytes::claimedUpTo(std::uint64_t offset) const
{
    auto it = m_ranges.upper_bound(offset);
    // A range that holds offset ends after it and is stepped over: offset 35 in [30, 40) goes back
    // to the range before.
    while (it != m_ranges.begin()) {
        --it;
        if (it->second <= offset) return it->second;
    }
    return 0;
}

std::uint64_t ClaimedBytes::freeRun(std::uint64_t offset, std::uint64_t size) const
{
    const Range next = firstEndingAfter(offset);
    if (next.start == none) return size;
    if (next.start <= offset) return 0;
    return std::min(size, next.start - offset);
}

void ClaimedBytes::claim(std::uint64_t offset, std::uint64_t size)
{
    if (size == 0) return;
    std::uint64_t start = offset;
    // Compared by subtraction, since offset + size could wrap around.
    std::uint64_t end = size > none - offset ? none : offset + size;
    // Join the range that ends where this one starts, and the one that starts where it ends.
    auto next = m_ranges.lower_bound(start);
    if (next != m_ranges.begin()) {
        const auto before = std::prev(next);
        if (before->second >= start) {
            start = before->first;
            end = std::max(end, before->second);
            m_ranges.erase(before);
        }
    }
    // Swallows each range that starts inside the new one or right at its end; the end may grow on
    // the way.
    while (next != m_ranges.end() && next->first <= end) {
        end = std::max(end, next->second);
        next = m_ranges.erase(next);
    }
    m_ranges.emplace(start, end);
}

void ClaimedBytes::release(std::uint64_t offset, std::uint64_t size)
{
    if (size == 0) return;
    const std::uint64_t end = size > none - offset ? none : offset + size;
    auto it = m_ranges.upper_bound(offset);
    // The range before may start ahead of offset and still reach into the released bytes.
    if (it != m_ranges.begin()) --it;
    while (it != m_ranges.end() && it->first < end) {
        const Range range {it->first, it->second};
        if (range.end <= offset) {
            ++it;
            continue;
        }
        // Erased before the remainders go in, because the left one has the same key and emplace()
        // would not replace the old entry. Releasing 20 to 30 from [10, 40) leaves [10, 20) and
        // [30, 40).
        it = m_ranges.erase(it);
        if (range.start < offset) m_ranges.emplace(range.start, offset);
        if (range.end > end) m_ranges.emplace(end, range.end);
    }
}
