// The length of a run of one byte value, against a byte-by-byte count:
// runs ending at every offset around the word and block sizes of the fast path.

#include "core/byte_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(RepeatedBytes, CountsTheRunOfTheFirstByteWhereverItEnds)
{
    for (const std::uint8_t value : {0x00, 0xFF, 0x47}) {
        for (std::uint32_t run = 1; run < 700; ++run) {
            std::vector<std::uint8_t> bytes(run, value);
            bytes.push_back(static_cast<std::uint8_t>(value ^ 1));
            bytes.resize(run + 40, value);
            EXPECT_EQ(repeatedBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size())), run) << run;
            // A run that fills the bytes given.
            EXPECT_EQ(repeatedBytes(bytes.data(), run), run) << run;
        }
    }
    EXPECT_EQ(repeatedBytes(nullptr, 0), 0u);
}
