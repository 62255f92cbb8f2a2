#pragma once
// A scan loop for the analyser tests, with the block and step rules of the
// tool's own loop: every position of a block is offered to the analysers in
// order until one takes it; the next block starts where that one left the
// scan offset.

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"

#include <cstdint>
#include <vector>

namespace scantest {

inline void scan(ScanBuffer& input, ScanInfo& info, const std::vector<StreamAnalyser*>& analysers)
{
    for (StreamAnalyser* analyser : analysers) analyser->start();
    for (;;) {
        const std::uint8_t* window = input.get(static_cast<std::uint64_t>(info.offset), 0x2000);
        const std::int32_t n = input.available();
        if (n <= 32) {
            if (n <= 0) break;
            info.offset += n;
            continue;
        }
        std::int32_t step = n - 5000;
        if (step <= 32) step = n;
        std::int64_t position = info.offset;
        info.offset += step;
        bool taken = false;
        for (std::int32_t i = 0; i < step && !taken; ++i, ++position) {
            for (StreamAnalyser* analyser : analysers) {
                if (analyser->probe(position, window + i, static_cast<std::uint32_t>(n - i))
                    && analyser->analyse(position, input)) {
                    taken = true;
                    break;
                }
            }
        }
    }
    for (StreamAnalyser* analyser : analysers) analyser->finish(input);
}

} // namespace scantest
