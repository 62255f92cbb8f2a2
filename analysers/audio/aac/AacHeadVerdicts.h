#pragma once
// Verdicts of whole heads kept, so that a head met again (a packet repeated
// through the input) is not judged again.

#include "analysers/audio/aac/AacFrameHead.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

// Verdicts of whole heads the head rules judged, kept so that a head met
// again (a packet repeated through the input) is not judged again: the rules
// read the head's bytes and nothing else, so the same bytes get the same
// verdict. Each head is kept in the slot its bytes pick, over the one there.
// Each search tells it how many heads it answered, and it tells whether it
// answered most of late: over repeated bytes it does, over noise nearly
// never, and a search refuses heads in vector lanes only where it does not.
class AacHeadVerdicts {
public:
    static constexpr std::size_t headBytes = AacFrameHead::usefulBytes;

    // The verdict kept for the headBytes bytes at `head`, if any.
    std::optional<bool> find(const std::uint8_t* head) const
    {
        const Kept& kept = m_kept[slotOf(head)];
        if (!kept.set) return std::nullopt;
        // Word by word: another head differs in its first word nearly always.
        for (std::size_t at = 0; at < headBytes; at += sizeof(std::uint64_t)) {
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            std::memcpy(&a, kept.head.data() + at, sizeof a);
            std::memcpy(&b, head + at, sizeof b);
            if (a != b) return std::nullopt;
        }
        return kept.verdict;
    }
    // Told once a search, how many heads find answered less how many it
    // missed; answering() leans the way the last searches went.
    void tell(int answeredLessMissed)
    {
        m_answered = std::clamp(m_answered + answeredLessMissed, -kAnsweredMost, kAnsweredMost);
    }
    // Whether find answered more heads than it missed of late.
    bool answering() const { return m_answered > 0; }
    // Whether a head with the same first 8 bytes was asked about last in
    // its slot; this one is remembered. Over noise a head is never met
    // again, and looking it up and keeping it misses the cache each time:
    // a search whose verdicts do not answer keeps only heads met before,
    // which over repeated bytes are the ones that come again.
    bool metBefore(const std::uint8_t* head)
    {
        std::uint64_t key = 0;
        std::memcpy(&key, head, sizeof key);
        std::uint64_t& met = m_met[(key * 0x9E3779B97F4A7C15ull) >> (64 - kMetBits)];
        return std::exchange(met, key) == key;
    }
    void keep(const std::uint8_t* head, bool verdict)
    {
        Kept& kept = m_kept[slotOf(head)];
        std::memcpy(kept.head.data(), head, headBytes);
        kept.verdict = verdict;
        kept.set = true;
    }

private:
    static constexpr std::size_t kSlotBits = 7;
    // How far answering() leans either way: a few heads turn it.
    static constexpr int kAnsweredMost = 16;

    struct Kept {
        std::array<std::uint8_t, headBytes> head {};
        bool verdict = false;
        bool set = false;
    };
    static std::size_t slotOf(const std::uint8_t* head)
    {
        // The first byte is nearly all lead: the slot comes from the 16 after it.
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, head + 1, sizeof low);
        std::memcpy(&high, head + 1 + sizeof low, sizeof high);
        const std::uint64_t mixed = (low ^ (high * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(mixed >> (64 - kSlotBits));
    }

    std::array<Kept, std::size_t {1} << kSlotBits> m_kept {};
    static constexpr std::size_t kMetBits = 6;
    // The first 8 bytes of the last head asked about per slot (a head of 8
    // zero bytes finds an empty slot met: it is only kept sooner).
    std::array<std::uint64_t, std::size_t {1} << kMetBits> m_met {};
    int m_answered = 0;
};
