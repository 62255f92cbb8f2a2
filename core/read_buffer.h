#pragma once
// Room for file bytes that a reader keeps for a whole scan: it grows to the
// largest read asked of it and is reused, so reading allocates nothing and
// zeroes nothing per call.

#include <cstdint>
#include <memory>

class ReadBuffer {
public:
    // Room for at least size bytes, or null when memory runs out. What the
    // buffer held is not kept when it has to grow.
    std::uint8_t* reserve(std::uint32_t size);
    std::uint32_t capacity() const { return m_capacity; }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint32_t m_capacity = 0;
};
