#pragma once
// A block of bytes passed by value; a block that owns its bytes is moved,
// never copied, so that exactly one block frees them.

#include <cstdint>

class ScanBlock {
public:
    ScanBlock() = default;
    ScanBlock(std::uint8_t* data, std::uint32_t size, bool owns);
    // An owned block of `size` bytes, zeroed; a negative size gives an empty block.
    explicit ScanBlock(std::int32_t size);
    ~ScanBlock();

    ScanBlock(ScanBlock&& other) noexcept;
    ScanBlock& operator=(ScanBlock&& other) noexcept;
    ScanBlock(const ScanBlock&) = delete;
    ScanBlock& operator=(const ScanBlock&) = delete;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::uint32_t size() const { return m_size; }
    bool owns() const { return m_owns; }
    void clear();

private:
    void release();

    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    bool m_owns = false;
};
