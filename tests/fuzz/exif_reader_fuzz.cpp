// libFuzzer target: arbitrary bytes read as an EXIF block, both through the
// search for its header and as a block of their own. Built by scripts/fuzz.

#include "analysers/video/ExifReader.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x100000) return 0;
    // An exact-size copy, so a read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    ExifReader reader;
    reader.parse(bytes.data(), length);
    std::vector<std::uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), bytes.begin(), bytes.end());
    reader.parseSegment(block.data(), static_cast<std::uint32_t>(block.size()));
    return 0;
}
