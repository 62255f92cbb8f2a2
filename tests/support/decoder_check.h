#pragma once
// A real decoder judges what the tool wrote: ffmpeg's complaints while
// decoding every stream, and the frames ffprobe decodes.

#include "support/command_output.h"
#include "support/ffprobe.h"
#include "support/run_program.h"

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
    const ProgramResult decoded = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-f", "null", "-"});
    return decoded.exitCode == -1 ? "<ffmpeg did not run>" : decoded.output + decoded.errors;
}

inline int decodedFrames(const std::string& movie, const std::string& stream = "v:0")
{
    return static_cast<int>(ffprobe::count(movie, stream, ffprobe::Count::Frames));
}

inline int packetCount(const std::string& movie, const std::string& stream = "v:0")
{
    return static_cast<int>(ffprobe::count(movie, stream, ffprobe::Count::Packets));
}
