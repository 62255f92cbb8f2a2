#pragma once
// Over bytes that repeat with a period (a packet written again and again,
// a test signal), the walk from a position one period on is the walk from
// the position itself, moved by the period: it reads the same bytes. So once
// the chain of walks comes back to a position holding the bytes it held a
// stretch before, and the bytes from there repeat at that distance, the
// chain repeats too, and whole rounds of it are taken by their length
// alone.

#include "analysers/audio/gap/RepeatedBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pcmwalk {

class RepeatedWalks {
public:
    // Bytes past a round's last walk start that its walks may read: the
    // frame at the start and the head test (the largest frame is 6 bytes).
    static constexpr std::int64_t kRoundTail = 16;

    // A new run of walks: what was seen before need not lead here.
    void restart()
    {
        m_savedPosition = -1;
        m_stepsSinceSaved = 0;
        m_saveEvery = 1;
        m_quietUntil = 0;
    }

    // The chain has reached `position` by a walk of this run. When it came
    // back to the bytes of a position it passed before and the rounds from
    // there on repeat, the bytes of the whole rounds that end by `limit`
    // (else 0). bytes (the input from bytes.at(), up to bytes.end) holds 8
    // bytes from position.
    template <class Bytes>
    [[gnu::always_inline]] inline std::int64_t roundsAt(const Bytes& bytes, std::int64_t position, std::int64_t limit)
    {
        std::uint64_t key = 0;
        std::memcpy(&key, bytes.at(position), sizeof key);
        if (key == m_savedKey && m_savedPosition >= 0 && position >= m_quietUntil) {
            const std::int64_t jumped = repeatedRounds(bytes, m_savedPosition, position, limit);
            if (jumped > 0) return jumped;
        }
        // One position kept, taken anew after twice as many walks each time
        // (up to a bound): a chain that comes round within that many walks
        // meets it again, and each walk costs one compare.
        if (++m_stepsSinceSaved >= m_saveEvery) {
            m_savedKey = key;
            m_savedPosition = position;
            m_stepsSinceSaved = 0;
            m_saveEvery = std::min(2 * m_saveEvery, kLongestRound);
        }
        return 0;
    }

private:
    // The most walks a round may take and still be found.
    static constexpr std::int64_t kLongestRound = 4096;

    // The whole rounds of `position - before` bytes from position that
    // repeat those from before, up to limit; 0 when none does.
    template <class Bytes>
    [[gnu::noinline]] std::int64_t repeatedRounds(const Bytes& bytes, std::int64_t before, std::int64_t position, std::int64_t limit)
    {
        const std::int64_t period = position - before;
        if (period <= 0) return 0;
        const std::int64_t most = (limit - position) / period;
        if (most <= 0) return 0;
        // A round from the earlier start reads its bytes up to the tail past
        // this one; every round jumped needs those bytes one period on.
        const std::int64_t wanted = std::min(most * period + kRoundTail, bytes.end - position);
        const std::int64_t same = repeated_bytes::matchingBytes(bytes.at(before), bytes.at(position), wanted);
        const std::int64_t rounds = same < kRoundTail ? 0 : std::min(most, (same - kRoundTail) / period);
        // A comparison that gave nothing is not made again before the
        // chain has gone as far: hostile bytes cost at most one compare each.
        if (rounds == 0) m_quietUntil = position + same + 1;
        return rounds * period;
    }

    std::uint64_t m_savedKey = 0;
    std::int64_t m_savedPosition = -1;
    std::int64_t m_stepsSinceSaved = 0;
    std::int64_t m_saveEvery = 1;
    std::int64_t m_quietUntil = 0;
};

} // namespace pcmwalk
