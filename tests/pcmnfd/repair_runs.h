#pragma once
// The tool run on fixtures, and ffmpeg's judgement of what it wrote.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/run_vantrel.h"
#include "support/text_lines.h"

#include <string>

namespace pcmtest {

// The first audio stream's decoder, followed by whatever ffprobe complained of.
inline std::string audioCodecName(const std::string& movie)
{
    const ffprobe::Probe found = ffprobe::probe(movie, {"a:0"});
    return (found.streams.empty() ? "" : found.streams.front().text("codec_name")) + found.errors;
}

} // namespace pcmtest

