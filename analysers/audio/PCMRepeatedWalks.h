#pragma once
// Over bytes that repeat with a period (a packet written again and again,
// a test signal), the walk from a position one period on is the walk from
// the position itself, moved by the period: it reads the same bytes. So once
// the chain of walks comes back to a position holding the bytes it held a
// stretch before, and the bytes from there repeat at that distance, the
// chain repeats too, and whole rounds of it are taken by their length and
// their count of walks alone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pcmwalk {

// How many of the `count` bytes from a equal those from b, counted from the
// first on: larger pieces first, so that a long match runs at memory speed.
inline std::int64_t matchingBytes(const std::uint8_t* a, const std::uint8_t* b, std::int64_t count)
{
    constexpr std::int64_t kPiece = 4096;
    constexpr std::int64_t kSmall = 64;
    std::int64_t same = 0;
    while (count - same >= kPiece && std::memcmp(a + same, b + same, kPiece) == 0) same += kPiece;
    while (count - same >= kSmall && std::memcmp(a + same, b + same, kSmall) == 0) same += kSmall;
    while (same < count && a[same] == b[same]) ++same;
    return same;
}

class RepeatedWalks {
public:
    // Bytes past a round's last walk start that its walks may read: the
    // frame at the start and the head test (the largest frame is 6 bytes).
    static constexpr std::int64_t kRoundTail = 16;

    struct Jump {
        std::int64_t bytes = 0;
        std::int64_t walks = 0;
    };

    // A new run of walks: what was seen before need not lead here.
    void restart()
    {
        ++m_run;
        m_quietUntil = 0;
    }

    // The chain has reached `position` after `walks` walks of this run. When
    // it came back to these bytes and the rounds from the last time on repeat,
    // the whole rounds that end by `limit`. bytes (the input from bytes.at(),
    // up to bytes.end) holds 8 bytes from position.
    template <class Bytes>
    Jump roundsAt(const Bytes& bytes, std::int64_t position, std::int64_t walks, std::int64_t limit)
    {
        std::uint64_t key = 0;
        std::memcpy(&key, bytes.at(position), sizeof key);
        Seen& slot = m_seen[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
        const Seen before = slot;
        slot = Seen{key, position, walks, m_run};
        if (before.run != m_run || before.key != key || position < m_quietUntil) return {};
        const std::int64_t period = position - before.position;
        if (period <= 0) return {};
        const std::int64_t most = (limit - position) / period;
        if (most <= 0) return {};
        // A round from the earlier start reads its bytes up to the tail past
        // this one; every round jumped needs those bytes one period on.
        const std::int64_t wanted = std::min(most * period + kRoundTail, bytes.end - position);
        const std::int64_t same = matchingBytes(bytes.at(before.position), bytes.at(position), wanted);
        const std::int64_t rounds = same < kRoundTail ? 0 : std::min(most, (same - kRoundTail) / period);
        if (rounds == 0) {
            // A comparison that gave nothing is not made again before the
            // chain has gone as far: hostile bytes cost at most one compare each.
            m_quietUntil = position + same + 1;
            return {};
        }
        return Jump{rounds * period, rounds * (walks - before.walks)};
    }

private:
    static constexpr int kSlotBits = 10;
    struct Seen {
        std::uint64_t key = 0;
        std::int64_t position = 0;
        std::int64_t walks = 0;
        std::uint64_t run = 0;
    };
    std::array<Seen, std::size_t{1} << kSlotBits> m_seen{};
    std::uint64_t m_run = 0;
    std::int64_t m_quietUntil = 0;
};

} // namespace pcmwalk
