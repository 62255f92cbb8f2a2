#pragma once
// Packet positions and sizes of one stream of a movie as ffprobe reports
// them, and their grouping into chunks of contiguous packets.

#include "support/ffprobe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fftest {

struct Packet {
    std::int64_t pos = 0;
    std::int64_t size = 0;
};

// kind: "a" or "v".
inline std::vector<Packet> probePackets(const std::string& path, const char* kind)
{
    std::vector<Packet> packets;
    for (const ffprobe::Packet& packet : ffprobe::packets(path, kind))
        packets.push_back({packet.pos, static_cast<std::int64_t>(packet.size)});
    return packets;
}

// Runs of packets each beginning where the one before ends.
inline std::vector<std::vector<Packet>> chunksOf(const std::vector<Packet>& packets)
{
    std::vector<std::vector<Packet>> chunks;
    for (const Packet& packet : packets) {
        if (chunks.empty() || chunks.back().back().pos + chunks.back().back().size != packet.pos) chunks.emplace_back();
        chunks.back().push_back(packet);
    }
    return chunks;
}

} // namespace fftest
