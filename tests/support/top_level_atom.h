#pragma once
// A movie's top-level atoms, walking the top level: 64-bit sizes read, and a
// size of 0 running to the end of the file.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct TopLevelAtom {
    std::string type;
    std::size_t offset = 0;
    std::uint64_t size = 0;
    bool fits = true;  // false for an atom whose size runs past the file or below its header: the walk ends there
};

inline std::vector<TopLevelAtom> topLevelAtoms(const std::vector<std::uint8_t>& movie)
{
    const auto be = [&](std::size_t at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | movie[at + i];
        return value;
    };
    std::vector<TopLevelAtom> atoms;
    for (std::size_t at = 0; at + 8 <= movie.size();) {
        std::uint64_t size = be(at, 4), header = 8;
        if (size == 1 && at + 16 <= movie.size()) size = be(at + 8, 8), header = 16;
        if (size == 0) size = movie.size() - at;
        const bool fits = size >= header && size <= movie.size() - at;
        atoms.push_back({std::string(movie.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                             movie.begin() + static_cast<std::ptrdiff_t>(at) + 8),
            at, size, fits});
        if (!fits) break;
        at += size;
    }
    return atoms;
}

// The offset of the last top-level atom of this type; npos when there is none.
inline std::size_t topLevelAtom(const std::vector<std::uint8_t>& movie, const char* type)
{
    std::size_t found = std::string::npos;
    for (const TopLevelAtom& atom : topLevelAtoms(movie))
        if (atom.type == type) found = atom.offset;
    return found;
}
