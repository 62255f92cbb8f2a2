#pragma once
// The tool run on fixtures, and ffmpeg's judgement of what it wrote.

#include "support/command_output.h"
#include "support/decoder_check.h"
#include "support/run_vantrel.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace pcmtest {

inline std::string fixturePath(const std::string& name, const std::string& kind)
{
    return std::string(VANTREL_TEST_DATA) + "/" + name + "." + kind + ".mov";
}

inline std::string audioCodecName(const std::string& movie)
{
    std::string text = commandOutputWithErrors(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + movie + "'");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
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

