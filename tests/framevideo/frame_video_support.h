#pragma once
// Shared pieces of the ProRes, DV and AIC repair tests: the fixtures, the
// tool run on them, and the samples of a movie as ffprobe finds them, with
// their bytes.

#include "support/file_bytes.h"
#include "support/run_vantrel.h"
#include "support/command_output.h"
#include "support/decoder_check.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace framevideo {

using Bytes = std::vector<std::uint8_t>;

inline std::string fixture(const std::string& name, const std::string& kind)
{
    return std::string(VANTREL_TEST_DATA) + "/" + name + "." + kind + ".mov";
}

struct Packet {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

// The samples of the first stream of a kind ("v" or "a"), in file order of the index.
inline std::vector<Packet> packets(const std::string& movie, const char* kind)
{
    const std::string text = commandOutput(std::string("ffprobe -v error -select_streams ") + kind
                                           + ":0 -show_entries packet=pos,size -of csv=p=0 '" + movie + "'");
    std::vector<Packet> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Packet p;
        unsigned long long size = 0, pos = 0;
        // ffprobe writes the fields in its own order: size before pos.
        if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2) {
            p.size = size;
            p.pos = pos;
            result.push_back(p);
        }
    }
    return result;
}

inline Bytes bytesOf(const Bytes& file, const Packet& p)
{
    if (p.pos > file.size() || file.size() - p.pos < p.size) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(p.pos),
        file.begin() + static_cast<std::ptrdiff_t>(p.pos + p.size));
}

// The bytes of every sample of a kind, one after the other.
inline Bytes streamBytes(const std::string& movie, const char* kind)
{
    const Bytes file = readFile(movie);
    Bytes all;
    for (const Packet& p : packets(movie, kind)) {
        const Bytes b = bytesOf(file, p);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// Every video sample of the recording in the output, in order, byte for byte.
inline void expectRecordingsVideo(const std::string& recording, const Bytes& recFile, const std::string& out,
    const Bytes& outFile)
{
    const std::vector<Packet> recVideo = packets(recording, "v");
    const std::vector<Packet> outVideo = packets(out, "v");
    ASSERT_EQ(outVideo.size(), recVideo.size());
    for (std::size_t i = 0; i < recVideo.size(); ++i)
        EXPECT_TRUE(bytesOf(outFile, outVideo[i]) == bytesOf(recFile, recVideo[i])) << "video sample " << i;
}

} // namespace framevideo

