#pragma once
// Verdicts of whole heads the head rules judged, kept so that a head met
// again (a packet repeated through the input) is not judged again: the rules
// read the head's bytes and nothing else, so the same bytes get the same
// verdict. Each head is kept in the slot its bytes pick, over the one there.

#include "analysers/audio/AacFrameHead.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

class AacHeadVerdicts {
public:
    static constexpr std::size_t headBytes = AacFrameHead::usefulBytes;

    // The verdict kept for the headBytes bytes at `head`, if any.
    std::optional<bool> find(const std::uint8_t* head) const;
    void keep(const std::uint8_t* head, bool verdict);

private:
    static constexpr std::size_t kSlotBits = 7;

    struct Kept {
        std::array<std::uint8_t, headBytes> head {};
        bool verdict = false;
        bool set = false;
    };
    static std::size_t slotOf(const std::uint8_t* head);

    std::array<Kept, std::size_t {1} << kSlotBits> m_kept {};
};
