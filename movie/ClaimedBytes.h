#pragma once
// The input bytes that samples already handed over cover. A found sample is
// evidence of what its bytes are, so no later sample may be placed over it:
// the scan does not offer positions inside claimed bytes, and the output
// movie refuses or cuts a sample that would overlap them. Touching ranges are
// merged, so the set holds one entry per stretch of samples without a gap.

#include <cstdint>
#include <map>

class ClaimedBytes {
public:
    struct Range {
        std::uint64_t start;
        std::uint64_t end; // one past the last byte
    };
    static constexpr std::uint64_t none = UINT64_MAX;

    // The first claimed range that ends after offset (it may hold offset);
    // {none, none} when there is none.
    Range firstEndingAfter(std::uint64_t offset) const;
    // Whether offset lies in a claimed range.
    bool holds(std::uint64_t offset) const;
    // The end of the last claimed range that ends at or before offset; 0 when none.
    std::uint64_t claimedUpTo(std::uint64_t offset) const;
    // How many of the `size` bytes from offset are free before the first
    // claimed byte; 0 when offset itself is claimed.
    std::uint64_t freeRun(std::uint64_t offset, std::uint64_t size) const;
    // Marks [offset, offset + size) as claimed; the caller has made sure it
    // overlaps no claimed byte (sizes beyond the 64-bit range are clamped).
    void claim(std::uint64_t offset, std::uint64_t size);
    // Unmarks [offset, offset + size), for a sample that moves.
    void release(std::uint64_t offset, std::uint64_t size);
    void clear() { m_ranges.clear(); }
    std::size_t rangeCount() const { return m_ranges.size(); }

private:
    std::map<std::uint64_t, std::uint64_t> m_ranges; // start -> end
};
