#include "app/scan_range.h"

#include <algorithm>
#include <limits>

std::int64_t percentOfSize(std::uint64_t size, std::int64_t percent)
{
    // A file offset fits a signed 64-bit number; anything larger is no file.
    size = std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max());
    const auto clamped = static_cast<std::uint64_t>(std::clamp<std::int64_t>(percent, 0, 100));
    // Split so that no partial product exceeds the size itself.
    const std::uint64_t whole = size / 100 * clamped;
    const std::uint64_t rest = size % 100 * clamped / 100;
    return static_cast<std::int64_t>(whole + rest);
}
