#pragma once
// A recording damaged the two ways a camera leaves it: cut where its moov
// atom starts (never written), or with the moov's type lost (never
// finished), its sample tables surviving inside.

#include "support/file_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace damaged {

using Bytes = std::vector<std::uint8_t>;

// The offset of the last top-level atom of this type; npos when none.
inline std::size_t topLevelAtom(const Bytes& movie, const char* type)
{
    std::size_t found = std::string::npos;
    for (std::size_t at = 0; at + 8 <= movie.size();) {
        const std::size_t size = std::size_t{movie[at]} << 24 | std::size_t{movie[at + 1]} << 16 |
                                 std::size_t{movie[at + 2]} << 8 | movie[at + 3];
        if (std::equal(type, type + 4, movie.begin() + static_cast<std::ptrdiff_t>(at) + 4)) found = at;
        if (size < 8) break;
        at += size;
    }
    return found;
}

inline Bytes cutAtMoov(Bytes recording)
{
    recording.resize(std::min(recording.size(), topLevelAtom(recording, "moov")));
    return recording;
}

inline Bytes moovRenamed(Bytes recording)
{
    const std::size_t moov = topLevelAtom(recording, "moov");
    if (moov != std::string::npos) std::copy_n("xxxx", 4, recording.begin() + static_cast<std::ptrdiff_t>(moov) + 4);
    return recording;
}

}  // namespace damaged
