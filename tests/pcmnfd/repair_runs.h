#pragma once
// The tool run on fixtures, and ffmpeg's judgement of what it wrote.

#include "support/command_output.h"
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


inline bool haveFfmpeg()
{
    return commandOutputWithErrors("command -v ffmpeg && command -v ffprobe").find("ffprobe") != std::string::npos;
}

// What ffmpeg reports while decoding every stream; empty for a clean decode.
inline std::string decodeErrors(const std::string& movie)
{
    return commandOutputWithErrors("ffmpeg -nostdin -v error -i '" + movie + "' -f null -");
}

// Frames of the first video stream, counted by decoding them.
inline int decodedVideoFrames(const std::string& movie)
{
    const std::string text = commandOutputWithErrors(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + movie
        + "'");
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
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

#define REQUIRE_FFMPEG() \
    if (!pcmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed"
