#pragma once
// A real decoder judges what the tool wrote: ffmpeg's complaints while
// decoding every stream, and the frames ffprobe decodes.

#include "support/command_output.h"

#include <gtest/gtest.h>

#include <string>

inline bool haveFfmpeg()
{
    return commandOutputWithErrors("command -v ffmpeg && command -v ffprobe").find("ffprobe") != std::string::npos;
}

#define REQUIRE_FFMPEG() \
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed"

// What ffmpeg reports while decoding every stream; empty for a clean decode.
inline std::string decodeErrors(const std::string& movie)
{
    return commandOutputWithErrors("ffmpeg -nostdin -v error -i '" + movie + "' -f null -");
}

// What ffprobe counts of one stream ("v:0", "a:0"): "frames" decoded or
// "packets" read; -1 when it cannot.
inline int probedCount(const std::string& movie, const std::string& stream, const std::string& what)
{
    const CommandResult result = runCommand("ffprobe -v error -count_" + what + " -select_streams " + stream
                                            + " -show_entries stream=nb_read_" + what + " -of csv=p=0 '" + movie + "'");
    if (result.exitCode != 0 || result.output.empty()) return -1;
    try {
        return std::stoi(result.output);
    } catch (...) {
        return -1;
    }
}

inline int decodedFrames(const std::string& movie, const std::string& stream = "v:0")
{
    return probedCount(movie, stream, "frames");
}

inline int packetCount(const std::string& movie, const std::string& stream = "v:0")
{
    return probedCount(movie, stream, "packets");
}
