/*
 * Compares the bytes at a walk with those at one kept earlier walk and, where they match for
 * longer than the reach, returns a later position to resume from. The kept walk counts only while
 * the settled range after it has no hole: settledByBytes extends that range, and a hole or too few
 * held bytes drops the walk.
 */
#include "analysers/audio/aac/AacRepeatedWalks.h"

#include "analysers/audio/gap/RepeatedBytes.h"
#include "core/file_buffer.h"

#include <algorithm>
#include <cstring>

void AacRepeatedWalks::settledByBytes(std::int64_t from, std::int64_t to)
{
    if (m_kept < 0) return;
    if (from > m_settledTo) {
        forget();
        return;
    }
    m_settledTo = std::max(m_settledTo, to);
}

void AacRepeatedWalks::forget()
{
    m_kept = -1;
    m_walksSinceKept = 0;
    m_keepEvery = 1;
    m_framesSettled = false;
}

std::int64_t AacRepeatedWalks::walkedRefusedFrames(std::int64_t position, const ScanBuffer& input)
{
    const std::int64_t end = walkedNoFrame(position, input);
    // Marked after the call, since the call may forget and so clear the mark.
    if (m_kept >= 0) m_framesSettled = true;
    return end;
}

std::int64_t AacRepeatedWalks::walkedNoFrame(std::int64_t position, const ScanBuffer& input)
{
    if (position > m_settledTo) forget();
    std::uint32_t held = 0;
    const std::uint8_t* here = input.peek(static_cast<std::uint64_t>(position), held);
    if (here == nullptr || held < m_reach) {
        forget();
        return position + 1;
    }
    std::uint64_t key = 0;
    // Eight bytes spare most walks the long compare; the reach must be no shorter than that.
    std::memcpy(&key, here, sizeof key);
    if (m_kept >= 0 && key == m_keptKey) {
        std::uint32_t keptHeld = 0;
        const std::uint8_t* kept = input.peek(static_cast<std::uint64_t>(m_kept), keptHeld);
        const std::int64_t period = position - m_kept;
        if (kept != nullptr && period > 0 && keptHeld >= period + held) {
            // A position from here on reads the bytes of the one a period
            // before it while its reach stays inside the repeated bytes.
            const std::int64_t same = repeated_bytes::matchingBytes(kept, here, held);
            // With position 1000, 5000 matching bytes and a reach of 3000, end is 3001: a walk
            // from 3000 still reads only matching bytes, up to 5999.
            const std::int64_t end = position + same - m_reach + 1;
            if (end > position + 1) {
                m_settledTo = std::max(m_settledTo, end);
                return end;
            }
        }
    }
    // Kept afresh, the walk settles itself alone.
    m_settledTo = m_kept < 0 ? position + 1 : std::max(m_settledTo, position + 1);
    // Rounds grow 2, 4, 8 up to 64 walks, so a kept walk stays long enough for a period of several
    // walks to come back to it.
    if (m_kept < 0 || ++m_walksSinceKept >= m_keepEvery) {
        m_kept = position;
        m_keptKey = key;
        m_walksSinceKept = 0;
        m_keepEvery = std::min(2 * m_keepEvery, kLongestRound);
    }
    return position + 1;
}
