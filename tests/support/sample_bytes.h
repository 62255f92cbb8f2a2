#pragma once
// The samples of a movie where ffprobe finds them, with their bytes: what a
// repair test compares with the recording's own.

#include "support/ffprobe.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace samplebytes {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

// The samples of the first stream of a kind ("v" or "a"), in the index's order.
inline std::vector<Packet> packets(const std::string& movie, const char* kind)
{
    std::vector<Packet> found;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, kind + std::string(":0")))
        found.push_back({static_cast<std::uint64_t>(packet.pos), packet.size});
    return found;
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

inline bool contains(const Bytes& haystack, const Bytes& needle)
{
    return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Every sample of a kind of the recording in the output, in order, byte for byte.
inline void expectRecordingsSamples(const std::string& recording, const Bytes& recFile, const std::string& out,
    const Bytes& outFile, const char* kind = "v")
{
    const std::vector<Packet> recSamples = packets(recording, kind);
    const std::vector<Packet> outSamples = packets(out, kind);
    ASSERT_FALSE(recSamples.empty()) << kind;
    ASSERT_EQ(outSamples.size(), recSamples.size()) << kind;
    for (std::size_t i = 0; i < recSamples.size(); ++i)
        EXPECT_TRUE(bytesOf(outFile, outSamples[i]) == bytesOf(recFile, recSamples[i])) << kind << " sample " << i;
}

inline void expectRecordingsVideo(const std::string& recording, const Bytes& recFile, const std::string& out,
    const Bytes& outFile)
{
    expectRecordingsSamples(recording, recFile, out, outFile, "v");
}

}  // namespace samplebytes
