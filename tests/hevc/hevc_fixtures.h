#pragma once
// The H.265 recordings of this folder's data, and what ffmpeg makes of a movie.

#include "support/command_output.h"
#include "support/decoder_check.h"

#include <sstream>
#include <string>
#include <vector>

namespace hevctest {

// name is NAME.EXT; part is "ref", "rec" or "broken".
inline std::string fixture(const std::string& name, const char* part)
{
    const auto dot = name.rfind('.');
    return std::string(VANTREL_TESTS_ROOT) + "/hevc/data/" + name.substr(0, dot) + "." + part + name.substr(dot);
}

// The checksum of every decoded video frame, in presentation order.
inline std::vector<std::string> frameHashes(const std::string& movie)
{
    const std::string text =
        commandOutput("ffmpeg -nostdin -v error -i '" + movie + "' -map 0:v:0 -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

} // namespace hevctest

