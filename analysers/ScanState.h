#pragma once
// What the analysers write as the scan goes: where the scan loop resumes and
// the marks one analyser leaves for another about the open or last sample of
// the clip; and the two calls through which an analyser tells the scan job
// what happened (a clip ends, the recording's family is learnt), which the
// job sets.

#include "core/logging.h"
#include <cstdint>
#include <functional>

class ScanBuffer;
enum class CodecFamily : std::uint8_t;

class ScanState {
public:
    // Clears the marks of the clip; the offset and the calls stay.
    // Inline, so that the analysers' library needs nothing of the app's.
    void reset()
    {
        VANTREL_LOG(Logger::DEBUG, "ScanInfo::reset");
        lastVideoEnd = 0;
        gapEnd = 0;
        frameStart = 0;
        frameEnd = 0;
    }

    // Marks of the clip.
    std::int64_t lastVideoEnd = 0;
    std::int64_t gapEnd = 0;
    std::int64_t frameStart = 0;
    std::int64_t frameEnd = 0;

    // Where the next block of the scan loop starts; an analyser that takes a
    // position moves it beyond.
    std::int64_t offset = 0;

    // Lets every active analyser hand over what it holds of the clip that
    // ends at the given offset.
    std::function<void(std::int64_t end, ScanBuffer& input)> endClip;
    // Said by an analyser when the video family is known, from the reference
    // before the scan or from the input during it; the line-up decides what
    // follows from it.
    std::function<void(CodecFamily family)> familyLearnt;
};
