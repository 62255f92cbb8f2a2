/*
 * Keeps the boundaries of recent walks and, once RepeatFinder reports a period, answers a walk by
 * shifting the boundaries of the one a period back. movedWalk is asked first; when it returns
 * false, the walk's result has to come in through walked, or later periods find nothing to copy.
 * Walk records and their boundaries sit in two deques trimmed together from the front. Offsets
 * must therefore rise: a step back or a new walk length clears everything.
 */
#include "analysers/audio/gap/RepeatedScanWalks.h"

#include "analysers/audio/gap/RepeatedBytes.h"
#include "core/file_buffer.h"

#include <algorithm>
#include <cstring>
#include <optional>

bool RepeatedScanWalks::movedWalk(std::int64_t offset, std::uint32_t walkBytes, const ScanBuffer& input,
    std::vector<std::int64_t>& boundaries)
{
    // Bytes read in error may not be what a walk before read there.
    if (walkBytes != m_walkBytes || input.unreadableBytes() != 0
        || (!m_walks.empty() && offset <= m_walks.back().offset)) {
        startOver(walkBytes);
        return false;
    }
    const std::int64_t period = m_repeats.periodAt(offset, keyAt(offset, input),
        [&](std::int64_t before) { return matchingBytes(offset, before, walkBytes + kProvenPastWalk, input); });
    if (period == 0) {
        // Kept afresh, the walk is compared with those after it: the ones
        // before it are of no more use.
        if (m_repeats.kept() == offset) dropBefore(offset);
        return false;
    }
    // With offset 5000 and period 300, walks before 4700 go, while 4700 itself stays as the source
    // to copy. Later offsets in the same repeat look back to places after it.
    dropBefore(offset - period);
    const Walk* before = walkAt(offset - period);
    if (before == nullptr) return false;
    moveTo(*before, period, boundaries);
    // The moved walk is stored like a decoded one, so the next period can copy from it once its
    // own source has been dropped.
    walked(offset, walkBytes, boundaries);
    return true;
}

void RepeatedScanWalks::walked(std::int64_t offset, std::uint32_t walkBytes, std::span<const std::int64_t> boundaries)
{
    if (walkBytes != m_walkBytes || (!m_walks.empty() && offset <= m_walks.back().offset)) startOver(walkBytes);
    // The first index counts boundaries since the last start over, dropped ones included, so it
    // stays valid as the front is trimmed. With 40 dropped and 10 held it is 50, found at 50 - 40
    // = 10; after 6 more are dropped, at 4.
    m_walks.push_back({offset, m_dropped + m_boundaries.size(), boundaries.size()});
    m_boundaries.insert(m_boundaries.end(), boundaries.begin(), boundaries.end());
}

void RepeatedScanWalks::forget()
{
    startOver(m_walkBytes);
}

void RepeatedScanWalks::startOver(std::uint32_t walkBytes)
{
    m_walks.clear();
    m_boundaries.clear();
    m_dropped = 0;
    m_walkBytes = walkBytes;
    m_repeats = RepeatFinder(walkBytes);
}

const RepeatedScanWalks::Walk* RepeatedScanWalks::walkAt(std::int64_t offset) const
{
    const auto found = std::ranges::lower_bound(m_walks, offset, {}, &Walk::offset);
    return found != m_walks.end() && found->offset == offset ? &*found : nullptr;
}

std::optional<std::uint64_t> RepeatedScanWalks::keyAt(std::int64_t offset, const ScanBuffer& input)
{
    std::uint32_t held = 0;
    const std::uint8_t* here = input.peek(static_cast<std::uint64_t>(offset), held);
    std::uint64_t key = 0;
    if (here == nullptr || held < sizeof key) return std::nullopt;
    std::memcpy(&key, here, sizeof key);
    return key;
}

std::optional<std::int64_t> RepeatedScanWalks::matchingBytes(std::int64_t offset, std::int64_t before,
    std::int64_t most, const ScanBuffer& input)
{
    std::uint32_t held = 0;
    const std::uint8_t* here = input.peek(static_cast<std::uint64_t>(offset), held);
    std::uint32_t beforeHeld = 0;
    const std::uint8_t* from = input.peek(static_cast<std::uint64_t>(before), beforeHeld);
    // The earlier window must reach as far as the later one: for offset 1000 with 500 bytes held
    // and before at 700, it needs 800. A count cut short by the window could pass for a mismatch
    // and make RepeatFinder skip later compares; none does not.
    if (here == nullptr || from == nullptr || beforeHeld < offset - before + held) return std::nullopt;
    return repeated_bytes::matchingBytes(from, here, std::min<std::int64_t>(held, most));
}

void RepeatedScanWalks::dropBefore(std::int64_t offset)
{
    while (!m_walks.empty() && m_walks.front().offset < offset) {
        const std::size_t count = m_walks.front().count;
        m_boundaries.erase(m_boundaries.begin(), m_boundaries.begin() + static_cast<std::ptrdiff_t>(count));
        m_dropped += count;
        m_walks.pop_front();
    }
}

void RepeatedScanWalks::moveTo(const Walk& walk, std::int64_t distance, std::vector<std::int64_t>& boundaries) const
{
    const auto first = m_boundaries.begin() + static_cast<std::ptrdiff_t>(walk.first - m_dropped);
    boundaries.resize(walk.count);
    std::transform(first, first + static_cast<std::ptrdiff_t>(walk.count), boundaries.begin(),
        [distance](std::int64_t boundary) { return boundary + distance; });
}
