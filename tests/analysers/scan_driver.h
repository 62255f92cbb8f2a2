#pragma once
// Runs the tool's own scan loop over the input with the given analysers,
// started before and finished after, as the scan job does.

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "app/scan_loop.h"
#include "core/file_buffer.h"

#include <cstdint>
#include <vector>

namespace scantest {

inline void scan(ScanBuffer& input, ScanInfo& info, const std::vector<StreamAnalyser*>& analysers)
{
    for (StreamAnalyser* analyser : analysers) analyser->start();
    ScanLoop(input, info, analysers, [] { return std::int64_t{0}; }, nullptr).run();
    for (StreamAnalyser* analyser : analysers) analyser->finish(input);
}

} // namespace scantest
