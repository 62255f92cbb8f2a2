// What the NAL unit syntax fixes for the bytes of a unit of any type.

#include "h265/NalUnitBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A whole unit, header included, and the verdict expected of wellFormedUnitBytes.
struct BytesCase {
    const char* what;
    std::vector<std::uint8_t> unit;
    bool wellFormed;
};

TEST(NalUnitBytes, EmulationPreventionAndTheLastByte)
{
    // After two zeros the next byte may not be 0, 1 or 2, and a 3 must be followed by a byte of at
    // most 3 or end the unit. So 00 00 18 passes because 0x18 is above 3, and 00 02 01 because
    // only one zero precedes the 2. A single final zero is tolerated, but a unit must hold some
    // nonzero byte.
    const BytesCase cases[] = {
        {"Dolby Vision metadata head and trailing bits", {0x7C, 0x01, 0x19, 0x08, 0x09, 0x80}, true},
        {"an emulation-prevention byte before a small byte", {0x76, 0x01, 0x00, 0x00, 0x03, 0x01, 0x80}, true},
        {"an emulation-prevention byte at the end", {0x76, 0x01, 0x40, 0x00, 0x00, 0x03}, true},
        {"a zero pair before a large byte", {0x76, 0x01, 0x00, 0x00, 0x18, 0x00, 0x02, 0x01, 0x80}, true},
        {"a trailing zero a muxer kept", {0x76, 0x01, 0x55, 0x80, 0x00}, true},
        {"a start code inside", {0x76, 0x01, 0x55, 0x00, 0x00, 0x01, 0x26, 0x80}, false},
        {"00 00 00 inside", {0x76, 0x01, 0x55, 0x00, 0x00, 0x00, 0x26, 0x80}, false},
        {"00 00 02 inside", {0x76, 0x01, 0x00, 0x00, 0x02, 0x80}, false},
        {"00 00 03 before a byte above 3", {0x76, 0x01, 0x00, 0x00, 0x03, 0x04, 0x80}, false},
        {"nothing but zeros", {0x00, 0x00}, false},
        {"empty", {}, false},
    };
    for (const BytesCase& c : cases) EXPECT_EQ(hevc::wellFormedUnitBytes(c.unit), c.wellFormed) << c.what;
}

} // namespace
