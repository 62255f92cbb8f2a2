#pragma once
// Bytes that repeat: how far two stretches of the input hold the same bytes,
// and how many repeated frames no waveform holds. The AAC and PCM walks
// and the gap rules measure repeats with these.

#include <cstdint>
#include <cstring>

namespace repeated_bytes {

// So many frames in a row repeating channel 0 are no waveform.
constexpr std::int64_t kEqualLimit = 1000;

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

} // namespace repeated_bytes
