// The four-character name search against a plain scan: the first position
// where a name lies wholly within the readable bytes, names sharing a first
// letter, and the edges of `count` and `available`.

#include "core/byte_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {
constexpr const char kNames[][5] = {"mdat", "ftyp", "stsc", "stco"};

struct SearchCase {
    const char* what;
    std::string bytes;
    std::uint32_t count;
    std::uint32_t available;
    std::uint32_t expected;
};

const SearchCase kCases[] = {
    {"name at the first position", "mdat....", 8, 8, 0},
    {"nearest of two names", "..ftyp..mdat", 12, 12, 2},
    {"second name of a shared letter", "sts.stco", 8, 8, 4},
    {"a lead letter alone is no name", "mmmmdaxmdat", 11, 11, 7},
    {"last position whose name fits", "xxxxstsc", 8, 8, 4},
    {"name running past available", "xxxxxstsc", 9, 8, 9},
    {"name beyond count", "xxxxxmdat", 5, 9, 5},
    {"name at the last position counted", "xxxxxmdat", 6, 9, 5},
    {"fewer than four bytes", "mda", 3, 3, 3},
    {"none at all", "abcdefghijkl", 12, 12, 12},
};
}

TEST(FirstFourcc, FindsTheFirstNameWhollyReadable)
{
    for (const SearchCase& c : kCases) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(firstFourcc(bytes, c.count, c.available, kNames), c.expected) << c.what;
    }
}

TEST(FirstFourcc, AgreesWithAPlainScanOverNoise)
{
    std::string bytes(20000, '\0');
    std::uint32_t state = 7;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Mostly the names' letters, so that near misses are common.
        byte = "mdatfypsco"[(state >> 16) % 10];
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::uint32_t from = 0; from + 4 <= bytes.size(); from += 97) {
        const auto available = static_cast<std::uint32_t>(bytes.size()) - from;
        std::uint32_t expected = available;
        for (std::uint32_t i = 0; i + 4 <= available && expected == available; ++i)
            for (const auto& name : kNames)
                if (std::memcmp(p + from + i, name, 4) == 0) expected = i;
        EXPECT_EQ(firstFourcc(p + from, available, available, kNames), expected) << from;
    }
}
