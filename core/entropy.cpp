#include "core/file_buffer.h"

#include <array>
#include <cmath>

// Arithmetic kept exactly as the entropy listing prints it: a float sum,
// each term computed in double.
float ScanBuffer::entropy(std::uint64_t offset, std::uint32_t size)
{
    const ScanBlock block = readBlock(offset, size);
    std::array<std::uint64_t, 256> counts {};
    for (std::uint32_t i = 0; i < block.size(); ++i) ++counts[block.data()[i]];

    const auto total = static_cast<float>(block.size());
    float sum = 0.0f;
    for (const std::uint64_t count : counts) {
        if (count == 0) continue;
        const float p = static_cast<float>(count) / total;
        const double pd = p;
        sum = static_cast<float>(static_cast<double>(sum) - pd * (std::log(pd) / std::log(2.0)));
    }
    return sum / 8.0f;
}
