#pragma once
// The NAL-unit-type sequences of a reference movie's H.264 samples, for the
// log: collected at DEBUG level while the reference is analysed and printed
// with the reference parameters.

#include "core/retrying_reads.h"
#include "h264/NalDecoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct QTTrack;

// Each byte as two lower-case hexadecimal digits followed by a blank.
std::string toHexString(const std::string& bytes);

struct NalData {
    static constexpr std::size_t maxSequences = 100;
    static constexpr std::int32_t maxSampleBytes = 0x800000;

    // Records the NAL type sequence of the sample at offset; reads at most
    // 8 MiB and walks only the units that lie wholly in the bytes read.
    void seq_analyze(const StreamReads& file, std::int64_t offset, std::int32_t size, const QTTrack* track);
    bool contains(const std::string& sequence) const;
    // Writes every recorded sequence to standard output, one line each.
    void print() const;

    // Distinct sequences in the order first met, one type byte per unit.
    std::vector<std::string> sequences;
    NalDecoder m_nalDecoder;
};
