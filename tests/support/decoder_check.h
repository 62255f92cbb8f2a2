#pragma once
// A real decoder judges what the tool wrote: ffmpeg's complaints while
// decoding every stream, and the frames ffprobe decodes.

#include "support/ffprobe.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline bool haveFfmpeg()
{
    return onPath("ffmpeg") && onPath("ffprobe");
}

#define REQUIRE_FFMPEG() \
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed"

// What ffmpeg reports while decoding every stream; empty for a clean decode.
// `options` go after the input: {"-vn"} leaves the video out.
inline std::string decodeErrors(const std::string& movie, const std::vector<std::string>& options = {})
{
    std::vector<std::string> words{"ffmpeg", "-nostdin", "-v", "error", "-i", movie};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-f", "null", "-"});
    const ProgramResult decoded = runProgram(words);
    if (decoded.exitCode == -1) return "<ffmpeg did not run>";
    const std::string said = decoded.output + decoded.errors;
    // A failure never passes for a silent decode.
    return said.empty() && decoded.exitCode != 0 ? "<ffmpeg exited " + std::to_string(decoded.exitCode) + ">" : said;
}

inline int decodedFrames(const std::string& movie, const std::string& stream = "v:0")
{
    return static_cast<int>(ffprobe::count(movie, stream, ffprobe::Count::Frames));
}

inline int packetCount(const std::string& movie, const std::string& stream = "v:0")
{
    return static_cast<int>(ffprobe::count(movie, stream, ffprobe::Count::Packets));
}
