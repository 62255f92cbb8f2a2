#pragma once
// How much of a recording's sound a repaired movie holds, counted in the
// recording's own frames: PCM sample frames found where they were, or
// compressed packets found whole.

#include "support/ffprobe.h"
#include "support/sample_bytes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace samplebytes {

// Bytes of one PCM sample frame of the first audio stream; 0 for compressed
// audio.
inline std::uint32_t pcmFrameBytes(const std::string& movie)
{
    const ffprobe::Stream audio = ffprobe::stream(movie, "a:0");
    if (audio.text("codec_name").rfind("pcm_", 0) != 0) return 0;
    return static_cast<std::uint32_t>(audio.integer("channels", 0) * audio.integer("bits_per_sample", 0) / 8);
}

// Frames of the output's audio equal, frame-aligned, to frames of the
// recording's audio; each recording frame counted once.
inline std::uint64_t identicalPcmFrames(
    const Bytes& recAudio, const Bytes& outFile, const std::vector<Packet>& outAudio, std::uint32_t frame)
{
    std::vector<bool> used(recAudio.size() / frame);
    std::uint64_t hits = 0;
    for (const Packet& p : outAudio) {
        const Bytes chunk = bytesOf(outFile, p);
        for (std::size_t s = 0; s + frame <= chunk.size(); s += 512 * frame) {
            const std::size_t n = std::min<std::size_t>(512 * frame, chunk.size() - s) / frame * frame;
            auto from = recAudio.begin();
            for (;;) {
                const auto at = std::search(from, recAudio.end(), chunk.begin() + s, chunk.begin() + s + n);
                if (at == recAudio.end()) break;
                const auto index = static_cast<std::size_t>(at - recAudio.begin());
                if (index % frame == 0) {
                    for (std::size_t f = index / frame; f < (index + n) / frame; ++f)
                        if (!used[f]) used[f] = true, ++hits;
                    break;
                }
                from = at + 1;
            }
        }
    }
    return hits;
}

// Output packets equal to a packet of the recording; each counted once.
inline std::uint64_t identicalPackets(
    const std::vector<Packet>& recAudio, const Bytes& recFile, const Bytes& outFile, const std::vector<Packet>& outAudio)
{
    const auto key = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    std::map<std::string, int> wanted;
    for (const Packet& p : recAudio) ++wanted[key(bytesOf(recFile, p))];
    std::uint64_t hits = 0;
    for (const Packet& p : outAudio) {
        auto it = wanted.find(key(bytesOf(outFile, p)));
        if (it != wanted.end() && it->second > 0) --it->second, ++hits;
    }
    return hits;
}

}  // namespace samplebytes
