#pragma once
// What every analyser reads of the scan and none writes: the option values,
// the stop offset and the unit lengths the reference vouches for. The scan
// job fills them before it builds the analysers; during the scan only the
// line-up changes them (it switches option "aac" on when the recording's
// family leaves AAC audio to the AAC analyser).

#include "analysers/framing/ReferenceLimits.h"

#include <cstdint>

struct ScanSettings {
    bool nfd = false;
    // The PCM analyser is built; the video analysers hand over no audio of their own.
    bool pcm = false;
    std::int32_t pcmcut = 0;
    // The AAC analyser finds the AAC audio between the pictures.
    bool aac = false;
    bool single = false;
    bool strictfnc = false;
    bool qtrc = false;
    bool noctts = false;

    // The stop offset (0 = none).
    std::int64_t maxOffset = -1;

    // Set where the scan job reads the reference; the defaults are those of
    // a scan without one.
    ReferenceLimits limits;
};
