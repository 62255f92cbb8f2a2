// The four-character name search against a plain scan: the first position
// where a name lies wholly within the readable bytes, names sharing a first
// letter, and the edges of `count` and `available`, in short stretches and
// around the 32-byte blocks the search passes over whole.

#include "core/four_char_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {
constexpr const char kNames[][5] = {"mdat", "ftyp", "stsc", "stco"};
// More distinct letters than the nibble tables have bits: some share one.
constexpr const char kManyLetters[][5] = {"mdat", "ftyp", "stsc", "stco", "wide", "free", "jP  ", "uuid", "pnot"};

// Every kind of search the CPU can run.
std::vector<cpu_vectors::Vectors> searchKinds()
{
    std::vector<cpu_vectors::Vectors> kinds {cpu_vectors::Vectors::Plain};
    if (cpu_vectors::vectorsAvailable() >= cpu_vectors::Vectors::Wide) kinds.push_back(cpu_vectors::Vectors::Wide);
    return kinds;
}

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
    for (const cpu_vectors::Vectors kind : searchKinds()) {
        for (const SearchCase& c : kCases) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
            EXPECT_EQ(firstFourcc(bytes, c.count, c.available, kNames, kind), c.expected)
                << c.what << ", kind " << static_cast<int>(kind);
        }
    }
}

namespace {
// The first position of [0, count) where a name lies within `available`, byte by byte.
template <std::size_t N = std::size(kNames)>
std::uint32_t plainSearch(const std::uint8_t* p, std::uint32_t count, std::uint32_t available,
    const char (&names)[N][5] = kNames)
{
    for (std::uint32_t i = 0; i < count && i + 4 <= available; ++i)
        for (const auto& name : names)
            if (std::memcmp(p + i, name, 4) == 0) return i;
    return count;
}
}

// One name in a long stretch, at every position around the blocks' edges,
// with `count` and `available` ending before, inside and after it: a block
// holding only the name's first letters, or the name cut by the end of the
// readable bytes, must not hide it or invent it.
TEST(FirstFourcc, OneNameAtEveryPlaceAroundTheBlocks)
{
    for (const cpu_vectors::Vectors kind : searchKinds()) {
        for (const char* name : {"mdat", "stco"}) {
            for (std::uint32_t at = 0; at < 100; ++at) {
                // Filler of the names' first letters, none followed by its second.
                std::string bytes(160, 'm');
                for (std::size_t i = 1; i < bytes.size(); i += 2) bytes[i] = 's';
                bytes.replace(at, 4, name);
                const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
                for (const std::uint32_t available : {at + 3, at + 4, at + 40, 160u}) {
                    for (const std::uint32_t count : {at, at + 1, available}) {
                        EXPECT_EQ(firstFourcc(p, count, available, kNames, kind), plainSearch(p, count, available))
                            << name << " at " << at << ", count " << count << ", available " << available
                            << ", kind " << static_cast<int>(kind);
                    }
                }
            }
        }
    }
}

namespace {
// Noise of the given letters only, so that near misses are common.
std::string noiseOf(std::string_view letters, std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = letters[(seed >> 16) % letters.size()];
    }
    return bytes;
}
}

TEST(FirstFourcc, AgreesWithAPlainScanOverNoise)
{
    for (const cpu_vectors::Vectors kind : searchKinds()) {
        const std::string bytes = noiseOf("mdatfypsco", 20000, 7);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        for (std::uint32_t from = 0; from + 4 <= bytes.size(); from += 97) {
            const auto available = static_cast<std::uint32_t>(bytes.size()) - from;
            for (const std::uint32_t count : {available, available / 3})
                EXPECT_EQ(firstFourcc(p + from, count, available, kNames, kind),
                    plainSearch(p + from, count, available))
                    << from << ", kind " << static_cast<int>(kind);
        }
    }
}

// Two names in one stretch, the later one in the same block or the next,
// behind filler that passes the letter test: the nearer name wins.
TEST(FirstFourcc, TheNearerOfTwoNamesWhereverTheyStand)
{
    for (const cpu_vectors::Vectors kind : searchKinds()) {
        for (std::uint32_t at = 0; at < 70; ++at) {
            for (const std::uint32_t gap : {4u, 5u, 27u, 31u, 40u}) {
                // "mtmt...": a candidate at every other position, none a name.
                std::string bytes(140, 'm');
                for (std::size_t i = 1; i < bytes.size(); i += 2) bytes[i] = 't';
                bytes.replace(at, 4, "stco");
                bytes.replace(at + gap, 4, "mdat");
                const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
                for (const std::uint32_t count : {at, at + 1, at + gap + 1, 140u}) {
                    EXPECT_EQ(firstFourcc(p, count, 140, kNames, kind), plainSearch(p, count, 140))
                        << "names at " << at << " and " << at + gap << ", count " << count << ", kind "
                        << static_cast<int>(kind);
                }
            }
        }
    }
}

// Names of more distinct letters than the nibble tables have bits for:
// letters that share a bit let more positions through, never fewer.
TEST(FirstFourcc, NamesOfManyLettersAgreeWithAPlainScan)
{
    const std::string bytes = noiseOf("mdatfypscowierjPuinoe ", 30000, 11);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (const cpu_vectors::Vectors kind : searchKinds()) {
        for (std::uint32_t from = 0; from + 4 <= bytes.size(); from += 89) {
            const auto available = static_cast<std::uint32_t>(bytes.size()) - from;
            EXPECT_EQ(firstFourcc(p + from, available, available, kManyLetters, kind),
                plainSearch(p + from, available, available, kManyLetters))
                << from << ", kind " << static_cast<int>(kind);
        }
    }
}
