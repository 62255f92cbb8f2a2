#pragma once
// The tool run on fixtures, and ffmpeg's judgement of what it wrote.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/run_vantrel.h"

#include <sstream>
#include <string>
#include <vector>

namespace pcmtest {

// The first audio stream's decoder, followed by whatever ffprobe complained of.
inline std::string audioCodecName(const std::string& movie)
{
    const ffprobe::Probe found = ffprobe::probe(movie, {"a:0"});
    return (found.streams.empty() ? "" : found.streams.front().text("codec_name")) + found.errors;
}

inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) result.push_back(line);
    return result;
}

} // namespace pcmtest

