#pragma once
// Packet positions and sizes of one stream of a movie as ffprobe reports
// them, and their grouping into chunks of contiguous packets.

#include <cstdint>
#include <cstdio>
#include <memory>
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
    const std::string command = std::string("ffprobe -v error -select_streams ") + kind
        + " -show_entries packet=pos,size -of compact=p=0 '" + path + "'";
    std::vector<Packet> packets;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return packets;
    char line[256];
    while (std::fgets(line, sizeof line, pipe.get())) {
        long long size = 0;
        long long pos = 0;
        if (std::sscanf(line, "size=%lld|pos=%lld", &size, &pos) == 2) packets.push_back({pos, size});
    }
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
