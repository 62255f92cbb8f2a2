#include "core/read_buffer.h"

#include <new>

std::uint8_t* ReadBuffer::reserve(std::uint32_t size)
{
    if (size <= m_capacity) return m_bytes.get();
    // Uninitialised: only bytes really read are ever handed out.
    m_bytes.reset(new (std::nothrow) std::uint8_t[size]);
    m_capacity = m_bytes ? size : 0;
    return m_bytes.get();
}
