#include "core/start_code_search.h"

#include "core/byte_blocks.h"

#include <algorithm>

std::uint32_t findStartCode(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    // The 01 of a start code beginning at i stands at i + 2, before `end`.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t {count} + 2, available);
    if (end < 3) return count;
    const std::uint64_t starts = end - 2;
    std::uint64_t i = 0;
    while (i < starts) {
        // Two zero bytes are rare in coded data: most blocks hold none.
        constexpr std::uint32_t block = 2 * byte_blocks::width;
        if (i + block + 1 <= end && !byte_blocks::anyZeroPair32(window + i)) {
            i += block;
            continue;
        }
        const std::uint64_t blockEnd = std::min<std::uint64_t>(starts, i + block);
        for (; i < blockEnd; ++i)
            if (window[i] == 0 && window[i + 1] == 0 && window[i + 2] == 1) return static_cast<std::uint32_t>(i);
    }
    return count;
}
