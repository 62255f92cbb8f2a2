#pragma once
// A recording damaged the two ways a camera leaves it: cut where its moov
// atom starts (never written), or with the moov's type lost (never
// finished), its sample tables surviving inside.

#include "support/file_bytes.h"
#include "support/top_level_atom.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace damaged {

using Bytes = std::vector<std::uint8_t>;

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
