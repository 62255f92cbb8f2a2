#pragma once
// What the sweep's passes over many positions at once share: the bytes
// they read, and the widest vectors they may use.

#include "core/cpu_vectors.h"

#include <algorithm>
#include <cstdint>

namespace pcmwalk {

// Bytes of the input from position `start`, up to `end`.
struct InputBytes {
    const std::uint8_t* data = nullptr;
    std::int64_t start = 0;
    std::int64_t end = 0;
    const std::uint8_t* at(std::int64_t position) const { return data + (position - start); }
};

using cpu_vectors::Vectors;
using cpu_vectors::vectorsAvailable;

} // namespace pcmwalk
