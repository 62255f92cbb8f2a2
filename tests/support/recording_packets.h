#pragma once
// What a recording or a repaired movie holds, packet by packet, as ffmpeg
// reads it; and a recording as a camera leaves it without its index.

#include "support/ffprobe.h"
#include "support/frame_md5.h"
#include "support/top_level_atom.h"

#include <cstdint>
#include <string>
#include <vector>

// One packet of the first video stream: its bytes' checksum and how far its
// presentation lies from its decoding, in the stream's time base.
struct VideoPacket {
    std::string hash;
    long long compositionOffset = 0;
    bool operator==(const VideoPacket&) const = default;
};

inline std::vector<VideoPacket> videoPackets(const std::string& movie)
{
    std::vector<VideoPacket> packets;
    for (const FrameMd5Row& row : frameMd5({"-i", movie, "-map", "0:v:0", "-c", "copy"}))
        packets.push_back({row.hash, row.pts - row.dts});
    // A movie may shift every offset by one amount (an edit list does the rest).
    for (std::size_t i = packets.size(); i-- > 0;) packets[i].compositionOffset -= packets[0].compositionOffset;
    return packets;
}

// The checksum of every decoded video frame, in presentation order.
inline std::vector<std::string> decodedFrameHashes(const std::string& movie)
{
    std::vector<std::string> hashes;
    for (const FrameMd5Row& row : frameMd5({"-i", movie, "-map", "0:v:0"})) hashes.push_back(row.hash);
    return hashes;
}

// The movie's bytes up to its last top-level atom when that is the moov.
inline std::vector<std::uint8_t> withoutIndex(std::vector<std::uint8_t> movie)
{
    std::vector<TopLevelAtom> atoms = topLevelAtoms(movie);
    while (!atoms.empty() && !atoms.back().fits) atoms.pop_back();
    if (!atoms.empty() && atoms.back().type == "moov") movie.resize(atoms.back().offset);
    return movie;
}

// The middle of the picture three quarters of the way through the first
// video stream's pictures, counted; the file's size when it has none.
inline std::uint64_t insidePictureThreeQuartersIn(const std::string& movie, std::uint64_t fileSize)
{
    const std::vector<ffprobe::Packet> pictures = ffprobe::packets(movie, "v:0");
    if (pictures.empty() || pictures[pictures.size() * 3 / 4].pos < 0) return fileSize;
    const ffprobe::Packet& victim = pictures[pictures.size() * 3 / 4];
    return static_cast<std::uint64_t>(victim.pos) + victim.size / 2;
}

// The middle of the video packet that holds the middle of the file.
inline std::uint64_t insidePictureHalfway(const std::string& movie, std::uint64_t fileSize)
{
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, "v:0"))
        if (packet.pos >= 0 && static_cast<std::uint64_t>(packet.pos) + packet.size > fileSize / 2)
            return static_cast<std::uint64_t>(packet.pos) + packet.size / 2;
    return fileSize / 2;
}

