#pragma once
// The scan state shared by the scan loop and every analyser: where the scan
// stands, what the analysers learnt about the open or last sample of the
// clip, the option values the analysers consult and the unit lengths the
// reference vouches for.

#include "analysers/framing/ReferenceLimits.h"
#include "core/logging.h"

#include <cstdint>
#include <functional>

class ScanBuffer;

class ScanInfo {
public:
    ScanInfo() = default;

    // Clears the per-clip fields; the offsets and option fields stay.
    // Inline, so that the analysers' library needs nothing of the app's.
    void reset()
    {
        VANTREL_LOG(Logger::DEBUG, "ScanInfo::reset");
        lastVideoEnd = 0;
        gapEnd = 0;
        frameStart = 0;
        frameEnd = 0;
    }

    // Per-clip fields.
    std::int64_t lastVideoEnd = 0;
    std::int64_t gapEnd = 0;
    std::int64_t frameStart = 0;
    std::int64_t frameEnd = 0;

    // Where the next block of the scan loop starts, and the stop offset
    // (0 = none). The scan job sets the stop offset before the loop runs.
    std::int64_t offset = 0;
    std::int64_t maxOffset = -1;

    // Set by the scan job: lets every active analyser hand over what it
    // holds of the clip that ends at the given offset.
    std::function<void(std::int64_t end, ScanBuffer& input)> endClip;

    // Option fields.
    bool nfd = false;
    bool pcm = false;
    std::int32_t pcmcut = 0;
    bool aac = false;
    bool single = false;
    bool strictfnc = false;
    bool qtrc = false;
    bool noctts = false;

    // Set by the scan job where it reads the reference; the defaults are
    // those of a scan without one.
    ReferenceLimits limits;
};
