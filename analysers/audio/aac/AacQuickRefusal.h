#pragma once
// A quick refusal of heads the head rules refuse, several heads at once in
// vector lanes, for searches over noise.

#include "analysers/audio/aac/AacFrameHead.h"
#include "core/cpu_vectors.h"

#include <cstddef>
#include <cstdint>

// A quick refusal of raw AAC frame heads, for searches over noise: the
// first channel element's ics_info (with long-term prediction data), its
// M/S mask mode and its first sections, read by loads at computed
// positions and judged without branches on the bits, several heads at once
// in vector lanes. It refuses only heads the rules (AacFrameHead) refuse;
// whatever it cannot settle (Main's prediction data, escaped section
// lengths, sections past the first few or past the first window group) it
// leaves to them.
class AacQuickRefusal {
public:
    explicit AacQuickRefusal(const AacFrameHead& rules,
        cpu_vectors::Vectors vectors = cpu_vectors::vectorsBesideScalarWork());

    // The bytes a head must have to be judged here.
    static constexpr std::size_t headBytes = AacFrameHead::usefulBytes;
    // Sections followed.
    static constexpr unsigned sections = 6;
    // Heads worth judging together: the widest lanes.
    static constexpr std::size_t batch = 8;

    // Whether the rules refuse the head of headBytes at `head`; false for
    // every head where they follow no channel element's syntax.
    bool refuses(const std::uint8_t* head) const;
    // refused[j] = refuses(bytes + at[j]) for j below count.
    void refuse(const std::uint8_t* bytes, const std::size_t* at, std::size_t count, bool* refused) const;

    // What the refusal reads of the rules' configuration.
    struct Shape {
        bool pair = false;
        bool mainProfile = false;
        std::uint8_t leadElement = 0;
        std::uint8_t longBands = 0;
        std::uint8_t shortBands = 0;
    };

private:
    bool m_judges = false;
    Shape m_shape;
    cpu_vectors::Vectors m_vectors;
};
