// The length of a run of one byte value, against a byte-by-byte count:
// runs ending at every offset around the word and block sizes of the fast path;
// and the search for the first span of one value.

#include "core/byte_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {
// The first of `count` positions where `length` bytes of one value begin within `available`, byte by byte.
std::uint32_t plainUniformSpan(const std::vector<std::uint8_t>& bytes, std::uint32_t count, std::uint32_t available,
    std::uint32_t length)
{
    for (std::uint32_t i = 0; i < count && i + length <= available; ++i)
        if (repeatedBytes(bytes.data() + i, length) == length) return i;
    return count;
}
}

// Runs just shorter than, as long as and longer than the span, starting at
// every place around the blocks the search tests (every 16 bytes for a span
// of 32, fewer for longer spans), in bytes that change at every position,
// with `count` and `available` cutting them.
TEST(FirstUniformSpan, FindsTheFirstSpanWhereverARunStandsAndEnds)
{
    for (const std::uint32_t length : {32u, 64u, 128u, 200u}) {
        for (const std::uint32_t run : {length - 1, length, length + 17, 3 * length}) {
            for (std::uint32_t at = 0; at < 2 * length; ++at) {
                std::vector<std::uint8_t> bytes(8 * length);
                for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
                const std::uint32_t runAt = at + length + 20;
                std::fill_n(bytes.begin() + runAt, run, std::uint8_t {0x47});
                // A shorter run in front must not hide the one after it.
                std::fill_n(bytes.begin() + at, length - 2, std::uint8_t {0x00});
                const auto size = static_cast<std::uint32_t>(bytes.size());
                for (const std::uint32_t available : {runAt + length - 1, runAt + run, size}) {
                    for (const std::uint32_t count : {runAt, runAt + 1, available}) {
                        EXPECT_EQ(firstUniformSpan(bytes.data(), count, available, length),
                            plainUniformSpan(bytes, count, available, length))
                            << "span " << length << ", run " << run << " at " << runAt << ", count " << count
                            << ", available " << available;
                    }
                }
            }
        }
    }
}

// A run that begins before the bytes given is a span from their first byte on.
TEST(FirstUniformSpan, ARunFromBeforeTheBytesCountsFromTheFirst)
{
    std::vector<std::uint8_t> bytes(300, 0xFF);
    bytes[200] = 0;
    EXPECT_EQ(firstUniformSpan(bytes.data() + 10, 290, 290, 64), 0u);
    EXPECT_EQ(firstUniformSpan(bytes.data() + 150, 150, 150, 64), 51u);
}
