#pragma once
// The analysis of a reference movie's H.265 samples, for the log only: a
// parser of its own and the sequence parameter set its pictures are read
// with.

#include "h265/HevcReader.h"
#include "h265/SPS.h"

#include <memory>

struct HevcUtils {
    HevcReader reader;
    std::shared_ptr<HEVC::SPS> best_sps;
    bool initialised = false;
    // seq_analyze comes with the H.265 sample finding.
};
