#pragma once
// Shared pieces of the ProRes, DV and AIC tests: the fixtures, the tool run
// on them, and the samples of a movie as ffprobe finds them, with their
// bytes.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/run_vantrel.h"
#include "support/sample_bytes.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace framevideo {

using namespace samplebytes;

} // namespace framevideo
