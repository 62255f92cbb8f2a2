#pragma once
// Shared pieces of the PCM and new-clip tests: scratch files, a captured
// log, PCM frames written byte by byte and a plain position-by-position scan.

#include "analysers/StreamAnalyser.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "support/log_capture.h"
#include "support/scratch_directory.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pcmtest {

using Bytes = std::vector<std::uint8_t>;

// One sample of `bits` bits in the given byte order.
inline void appendSample(Bytes& out, std::int32_t value, int bits, bool littleEndian)
{
    const int bytes = bits / 8;
    const auto v = static_cast<std::uint32_t>(value);
    for (int k = 0; k < bytes; ++k) {
        const int shift = littleEndian ? 8 * k : 8 * (bytes - 1 - k);
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Frames of `channels` samples; channel 0 takes ch0(k), every other channel ch1(k).
template <class Ch0, class Ch1>
Bytes frames(std::int64_t count, int channels, int bits, bool littleEndian, Ch0 ch0, Ch1 ch1)
{
    Bytes out;
    for (std::int64_t k = 0; k < count; ++k) {
        appendSample(out, ch0(k), bits, littleEndian);
        for (int c = 1; c < channels; ++c) appendSample(out, ch1(k), bits, littleEndian);
    }
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Offers every position of the file in order to one analyser, as the scan
// loop does when no other analyser takes a position.
inline void offerEveryPosition(StreamAnalyser& analyser, ScanBuffer& input)
{
    const auto size = static_cast<std::int64_t>(input.fileSize());
    for (std::int64_t position = 0; position < size; ++position) {
        const std::uint8_t* window = input.get(static_cast<std::uint64_t>(position), 4);
        const auto available = static_cast<std::uint32_t>(input.available());
        if (analyser.probe(position, window, available)) analyser.analyse(position, input);
    }
}

// Offers every position in order as the scan loop does when another
// analyser, after this one in the line-up, has its candidates at the
// multiples of `spacing` (0: none in the whole input): before each
// analyse(), the loop's promise reaches to the next of them.
inline void offerWithPromises(StreamAnalyser& analyser, ScanBuffer& input, std::int64_t spacing)
{
    const auto size = static_cast<std::int64_t>(input.fileSize());
    for (std::int64_t position = 0; position < size; ++position) {
        const std::uint8_t* window = input.get(static_cast<std::uint64_t>(position), 4);
        const auto available = static_cast<std::uint32_t>(input.available());
        if (!analyser.probe(position, window, available)) continue;
        analyser.othersProbeNothingBefore(spacing == 0 ? size : (position + spacing - 1) / spacing * spacing);
        analyser.analyse(position, input);
    }
}

} // namespace pcmtest
