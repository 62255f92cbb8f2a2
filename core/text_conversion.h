/*
 * Turns values into text: one template goes through an output stream, the other looks up
 * hexadecimal digits in a table.
 */
#pragma once
// Text of values for log lines.

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

template <typename T>
std::string to_string(const T value)
{
    std::ostringstream text;
    text << value;
    if (!text) throw std::runtime_error("bad cast");
    return text.str();
}

// Each byte as two lower-case hexadecimal digits followed by a blank.
template <typename T>
std::string to_hex_string(const T* data, std::int32_t count)
{
    static_assert(sizeof(T) == 1 && std::is_integral_v<T>, "to_hex_string takes bytes");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    if (count <= 0) return text;
    // Three characters a byte: 0x0A 0xFF becomes "0a ff ", six in all.
    text.reserve(static_cast<std::size_t>(count) * 3);
    for (std::int32_t i = 0; i < count; ++i) {
        // Unsigned first: a negative char would shift to a negative index into `digits`.
        const auto byte = static_cast<unsigned char>(data[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        text += ' ';
    }
    return text;
}
