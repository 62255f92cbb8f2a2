/*
 * Keeps verdicts in 128 slots picked by a hash of the head. find compares the whole head, so two
 * heads sharing a slot cost a miss and not a wrong verdict.
 */
#include "analysers/audio/AacHeadVerdicts.h"

#include <cstring>

std::size_t AacHeadVerdicts::slotOf(const std::uint8_t* head)
{
    // The first byte is nearly all lead: the slot comes from the 16 after it.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, head + 1, sizeof low);
    // The two copies read head bytes 1 to 16, so the caller must supply at least 17.
    std::memcpy(&high, head + 1 + sizeof low, sizeof high);
    const std::uint64_t mixed = (low ^ (high * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(mixed >> (64 - kSlotBits));
}

std::optional<bool> AacHeadVerdicts::find(const std::uint8_t* head) const
{
    const Kept& kept = m_kept[slotOf(head)];
    if (!kept.set || std::memcmp(kept.head.data(), head, headBytes) != 0) return std::nullopt;
    return kept.verdict;
}

void AacHeadVerdicts::keep(const std::uint8_t* head, bool verdict)
{
    Kept& kept = m_kept[slotOf(head)];
    std::memcpy(kept.head.data(), head, headBytes);
    kept.verdict = verdict;
    kept.set = true;
}
