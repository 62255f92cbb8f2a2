/*
 * Expands one list of codes into the look-up tables that the header's read() and the run look-up
 * use. buildLookup spreads each code over the slots of one of two tables and checks on the way
 * that the codes neither overlap nor leave a gap. buildRuns then decodes each 11-bit string with
 * the first of those tables, so it relies on that table being filled.
 */
#include "analysers/audio/aac/AacScaleFactorCode.h"

namespace aac_scale_factor {
namespace {

// The place in the list is the index and so carries the step: entry 60, the one-bit code, is step
// 0, entry 59 is -1 and entry 61 is +1. Swapping two entries would change the steps and still pass
// the completeness check.
constexpr std::array<Code, codeCount> kCodes = {{
    {18, 0x3ffe8}, {18, 0x3ffe6}, {18, 0x3ffe7}, {18, 0x3ffe5}, {19, 0x7fff5}, {19, 0x7fff1},
    {19, 0x7ffed}, {19, 0x7fff6}, {19, 0x7ffee}, {19, 0x7ffef}, {19, 0x7fff0}, {19, 0x7fffc},
    {19, 0x7fffd}, {19, 0x7ffff}, {19, 0x7fffe}, {19, 0x7fff7}, {19, 0x7fff8}, {19, 0x7fffb},
    {19, 0x7fff9}, {18, 0x3ffe4}, {19, 0x7fffa}, {18, 0x3ffe3}, {17, 0x1ffef}, {17, 0x1fff0},
    {16, 0xfff5}, {17, 0x1ffee}, {16, 0xfff2}, {16, 0xfff3}, {16, 0xfff4}, {16, 0xfff1},
    {15, 0x7ff6}, {15, 0x7ff7}, {14, 0x3ff9}, {14, 0x3ff5}, {14, 0x3ff7}, {14, 0x3ff3},
    {14, 0x3ff6}, {14, 0x3ff2}, {13, 0x1ff7}, {13, 0x1ff5}, {12, 0xff9}, {12, 0xff7},
    {12, 0xff6}, {11, 0x7f9}, {12, 0xff4}, {11, 0x7f8}, {10, 0x3f9}, {10, 0x3f7},
    {10, 0x3f5}, {9, 0x1f8}, {9, 0x1f7}, {8, 0xfa}, {8, 0xf8}, {8, 0xf6},
    {7, 0x79}, {6, 0x3a}, {6, 0x38}, {5, 0x1a}, {4, 0xb}, {3, 0x4},
    {1, 0x0}, {4, 0xa}, {4, 0xc}, {5, 0x1b}, {6, 0x39}, {6, 0x3b},
    {7, 0x78}, {7, 0x7a}, {8, 0xf7}, {8, 0xf9}, {9, 0x1f6}, {9, 0x1f9},
    {10, 0x3f4}, {10, 0x3f6}, {10, 0x3f8}, {11, 0x7f5}, {11, 0x7f4}, {11, 0x7f6},
    {11, 0x7f7}, {12, 0xff5}, {12, 0xff8}, {13, 0x1ff4}, {13, 0x1ff6}, {13, 0x1ff8},
    {14, 0x3ff8}, {14, 0x3ff4}, {16, 0xfff0}, {15, 0x7ff4}, {16, 0xfff6}, {15, 0x7ff5},
    {18, 0x3ffe2}, {19, 0x7ffd9}, {19, 0x7ffda}, {19, 0x7ffdb}, {19, 0x7ffdc}, {19, 0x7ffdd},
    {19, 0x7ffde}, {19, 0x7ffd8}, {19, 0x7ffd2}, {19, 0x7ffd3}, {19, 0x7ffd4}, {19, 0x7ffd5},
    {19, 0x7ffd6}, {19, 0x7fff2}, {19, 0x7ffdf}, {19, 0x7ffe7}, {19, 0x7ffe8}, {19, 0x7ffe9},
    {19, 0x7ffea}, {19, 0x7ffeb}, {19, 0x7ffe6}, {19, 0x7ffe0}, {19, 0x7ffe1}, {19, 0x7ffe2},
    {19, 0x7ffe3}, {19, 0x7ffe4}, {19, 0x7ffe5}, {19, 0x7ffd7}, {19, 0x7ffec}, {19, 0x7fff4},
    {19, 0x7fff3},
}};

struct Lookup {
    std::array<Entry, 1u << firstBits> first {};
    std::array<Entry, 1u << secondBits> second {};
    // Starts true and can only turn false, so one failed check anywhere stops the build at the
    // assertion.
    bool complete = true;
};

constexpr Lookup buildLookup()
{
    Lookup lookup;
    for (std::uint32_t i = 0; i < codeCount; ++i) {
        const Code code = kCodes[i];
        const Entry entry {code.length, static_cast<std::uint8_t>(i)};
        if (code.length <= firstBits) {
            // The bits after a short code are free, so it takes each slot that starts with it:
            // index 59, 3 bits of value 4, leaves 7 free and fills slots 512 to 639.
            const std::uint32_t free = firstBits - code.length;
            for (std::uint32_t rest = 0; rest < (1u << free); ++rest) {
                Entry& slot = lookup.first[(code.bits << free) | rest];
                // A slot already taken means that one code begins another, or equals it.
                lookup.complete = lookup.complete && slot.length == 0;
                slot = entry;
            }
            continue;
        }
        const std::uint32_t free = longestCode - code.length;
        // Drops the seven leading ones and pads to 12 bits: index 30, 15 bits of value 0x7ff6,
        // becomes 0xf60 and fills slots 0xf60 to 0xf6f.
        const std::uint32_t afterOnes = (code.bits << free) & ((1u << secondBits) - 1);
        const bool onesFirst = (code.bits >> (code.length - longPrefixBits)) == (1u << longPrefixBits) - 1;
        lookup.complete = lookup.complete && onesFirst;
        for (std::uint32_t rest = 0; rest < (1u << free); ++rest) {
            Entry& slot = lookup.second[afterOnes | rest];
            lookup.complete = lookup.complete && slot.length == 0;
            slot = entry;
        }
    }
    // Every bit string starts with exactly one code: where the first bits
    // settle none, seven ones lead to a code settled by the bits after them.
    constexpr std::uint32_t ones = (1u << longPrefixBits) - 1;
    for (std::uint32_t bits = 0; bits < lookup.first.size(); ++bits) {
        if (lookup.first[bits].length != 0) continue;
        lookup.complete = lookup.complete && bits >> (firstBits - longPrefixBits) == ones;
        const std::uint32_t free = longestCode - firstBits;
        // The last 3 of the 10 bits open the second index: for ten ones the slots checked are
        // 0xe00 to 0xfff.
        const std::uint32_t after = (bits << free) & ((1u << secondBits) - 1);
        for (std::uint32_t rest = 0; rest < (1u << free); ++rest)
            lookup.complete = lookup.complete && lookup.second[after | rest].length != 0;
    }
    return lookup;
}

constexpr Lookup kLookup = buildLookup();
// This also ensures that read() finds an entry of nonzero length for whatever bits come next.
static_assert(kLookup.complete, "the scale factor codes must be a complete prefix code");

// The shift by runBits - firstBits in buildRuns is unsigned and would wrap if runBits were the
// smaller.
static_assert(runBits > firstBits);

// Decodes as many whole codes as fit: 01001010100 splits into 0, 100, 1010 and 100, giving ends 1,
// 4, 8, 11 and steps 0, -1, 1, -1.
constexpr std::array<Run, 1u << runBits> buildRuns(const Lookup& lookup)
{
    std::array<Run, 1u << runBits> runs {};
    for (std::uint32_t bits = 0; bits < runs.size(); ++bits) {
        Run& run = runs[bits];
        std::uint32_t at = 0;
        while (run.codes < maxRunCodes && at < runBits) {
            // The first bits from `at`, zeros past runBits: a code no longer
            // than the bits left is settled by them alone.
            const std::uint32_t next = ((bits << at) & ((1u << runBits) - 1)) >> (runBits - firstBits);
            const Entry entry = lookup.first[next];
            // Length 0 means a code over 10 bits, so even an 11-bit one ends the run. The second
            // test rejects a code completed by the padding zeros: a lone last 1 would otherwise
            // read as 100.
            if (entry.length == 0 || entry.length > runBits - at) break;
            at += entry.length;
            run.end[run.codes] = static_cast<std::uint8_t>(at);
            run.step[run.codes] = static_cast<std::int8_t>(entry.index - stepOffset);
            ++run.codes;
        }
    }
    return runs;
}

} // namespace

// The header's extern declarations give these constants external linkage; without them, const
// would keep them local to this file.
const std::array<Code, codeCount> codes = kCodes;
const std::array<Entry, 1u << firstBits> byFirstBits = kLookup.first;
const std::array<Entry, 1u << secondBits> byBitsAfterOnes = kLookup.second;
const std::array<Run, 1u << runBits> runs = buildRuns(kLookup);

} // namespace aac_scale_factor
