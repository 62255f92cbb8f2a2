#pragma once
// A recording with a stretch of one byte value inside it, where a camera
// reserved space and never wrote: inserted right before a picture in the
// middle of the recording, so every sample stays whole.

#include "support/ffprobe.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The offset in `recording` (an intact movie) of its middle picture; the
// broken copy holds the media at the same offsets.
inline std::uint64_t middlePictureOffset(const std::string& recording)
{
    const std::vector<ffprobe::Packet> pictures = ffprobe::packets(recording, "v:0");
    return pictures.empty() ? 0 : static_cast<std::uint64_t>(pictures[pictures.size() / 2].pos);
}

// Writes `broken` to `out` with `size` bytes of `value` inserted at `at`.
inline void writeWithStretch(const std::string& broken, const std::string& out, std::uint64_t at, std::size_t size,
    std::uint8_t value = 0)
{
    std::ifstream in(broken, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream file(out, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(at));
    file << std::string(size, static_cast<char>(value));
    file.write(bytes.data() + at, static_cast<std::streamsize>(bytes.size() - at));
}
