#pragma once
// Bytes no encoder wrote: noise from a seed, and a packet written again and
// again.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// `packet` repeated to `size` bytes.
inline std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& packet, std::size_t size)
{
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), packet.begin(), packet.end());
    bytes.resize(size);
    return bytes;
}
