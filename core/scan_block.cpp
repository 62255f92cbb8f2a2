/*
 * Holds bytes either borrowed or owned and frees the owned ones once: a move leaves its source
 * empty, and release, run by the destructor and before an assignment, deletes only what is owned.
 */
#include "core/scan_block.h"

#include <cstring>
#include <utility>

// With `owns` set, `data` must come from new[], since release frees it with delete[].
ScanBlock::ScanBlock(std::uint8_t* data, std::uint32_t size, bool owns)
    : m_data(data)
    , m_size(size)
    , m_owns(owns)
{
}

ScanBlock::ScanBlock(std::int32_t size)
{
    if (size <= 0) return;
    // Zeroed, so that no stale heap bytes can reach an output file.
    m_data = new std::uint8_t[static_cast<std::uint32_t>(size)]();
    m_size = static_cast<std::uint32_t>(size);
    m_owns = true;
}

ScanBlock::~ScanBlock()
{
    release();
}

ScanBlock::ScanBlock(ScanBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_owns(std::exchange(other.m_owns, false))
{
}

ScanBlock& ScanBlock::operator=(ScanBlock&& other) noexcept
{
    // Without this test a self-move would free the bytes it is about to keep.
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_owns = std::exchange(other.m_owns, false);
    }
    return *this;
}

void ScanBlock::clear()
{
    if (m_data && m_size > 0) std::memset(m_data, 0, m_size);
}

void ScanBlock::release()
{
    if (m_owns && m_data) delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_owns = false;
}
