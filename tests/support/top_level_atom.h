#pragma once
// Where a movie's top-level atom of a type lies, walking the top level.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The offset of the last top-level atom of this type; npos when there is none.
inline std::size_t topLevelAtom(const std::vector<std::uint8_t>& movie, const char* type)
{
    std::size_t found = std::string::npos;
    for (std::size_t at = 0; at + 8 <= movie.size();) {
        const std::uint64_t size = (std::uint64_t{movie[at]} << 24) | (movie[at + 1] << 16) | (movie[at + 2] << 8)
            | movie[at + 3];
        if (std::equal(type, type + 4, movie.begin() + static_cast<std::ptrdiff_t>(at) + 4)) found = at;
        if (size < 8) break;
        at += size;
    }
    return found;
}
