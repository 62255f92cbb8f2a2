#pragma once
// Values of the raw AAC frame syntax that the head rules and the quick
// refusal of heads both read by.

#include <cstdint>

namespace aac_syntax {

// id_syn_ele of the elements that may open a frame.
inline constexpr std::uint32_t sce = 0;
inline constexpr std::uint32_t cpe = 1;
inline constexpr std::uint32_t lfe = 3;
inline constexpr std::uint32_t dse = 4;
inline constexpr std::uint32_t fil = 6;

inline constexpr std::uint32_t eightShortSequence = 2;
// ltp_data(): after its data_present bit, the lag and the coefficient,
// then a flag for each band up to this many.
inline constexpr std::uint32_t ltpLagCoefBits = 11 + 3;
inline constexpr std::uint32_t maxLtpBands = 40;
inline constexpr std::uint32_t reservedCodebook = 12;

// Bits of a sect_len_incr, whose all-ones value escapes to another one.
inline constexpr std::uint32_t longSectionBits = 5;
inline constexpr std::uint32_t shortSectionBits = 3;

} // namespace aac_syntax
