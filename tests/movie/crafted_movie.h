/*
 * Assembles a QuickTime movie in memory from a list of track descriptions. movie() writes the file
 * type, one block of media data and then the moov, for which trak() wraps the tables that
 * sampleTable() builds. Each helper returns finished big-endian bytes and atom() measures its
 * payload, so contents are built before their container. Atom sizes therefore always fit, while
 * sample counts, runs and chunk offsets go in as the Track gives them, unchecked.
 */
#pragma once
// Small movies built byte by byte, for tables that no encoder writes: lying
// counts, huge runs, chunks past the end of the file.

#include <cstdint>
#include <string>
#include <vector>

namespace crafted {

inline std::string be16(std::uint16_t v)
{
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string be32(std::uint32_t v)
{
    return be16(static_cast<std::uint16_t>(v >> 16)) + be16(static_cast<std::uint16_t>(v));
}

inline std::string be64(std::uint64_t v)
{
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

inline std::string zeros(std::size_t n)
{
    return std::string(n, '\0');
}

// The size field counts its own 8 header bytes, so an empty payload gives 8. The type must be
// exactly four characters, or everything after it shifts.
inline std::string atom(const std::string& type, const std::string& payload)
{
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// Version 0, no flags.
inline std::string fullAtom(const std::string& type, const std::string& payload)
{
    return atom(type, zeros(4) + payload);
}

// One sample-to-chunk entry: it holds from firstChunk, counted from 1, until the next entry's
// first chunk.
struct Run {
    std::uint32_t firstChunk;
    std::uint32_t samplesPerChunk;
};

struct Track {
    std::string handler = "vide";
    std::string format = "avc1";
    std::uint32_t timescale = 12800;
    std::uint32_t sampleDuration = 512;
    std::vector<Run> runs;
    // When not 0, this is the size of every sample and readers expect no list; 0 sends them to the
    // sizes below.
    std::uint32_t fixedSampleSize = 0;
    std::uint32_t sampleCount = 0;  // the count the size table claims
    // Written in full whatever sampleCount says, so the table can be shorter or longer than it
    // claims.
    std::vector<std::uint32_t> sizes;
    // Counted from the start of the file, so the first media byte is mdatStart, not 0.
    std::vector<std::uint64_t> chunkOffsets;
};

// Any handler but "soun" gets a video entry. No decoder configuration follows either kind.
inline std::string sampleEntry(const Track& t)
{
    const std::string common = zeros(6) + be16(1);
    // The rate is 16.16 fixed point and stays 48000 whatever the track's timescale.
    if (t.handler == "soun")  // sound description version 0: 2 channels of 16 bits
        return atom(t.format, common + zeros(8) + be16(2) + be16(16) + zeros(4) + be32(48000u << 16));
    return atom(t.format, common + zeros(16) + be16(320) + be16(240) + be32(72u << 16) + be32(72u << 16) +
                              zeros(4) + be16(1) + zeros(32) + be16(24) + be16(0xFFFF));
}

inline std::string sampleTable(const Track& t)
{
    std::string stsc = be32(static_cast<std::uint32_t>(t.runs.size()));
    for (const Run& run : t.runs) stsc += be32(run.firstChunk) + be32(run.samplesPerChunk) + be32(1);
    std::string stsz = be32(t.fixedSampleSize) + be32(t.sampleCount);
    for (std::uint32_t size : t.sizes) stsz += be32(size);
    std::string co64 = be32(static_cast<std::uint32_t>(t.chunkOffsets.size()));
    for (std::uint64_t offset : t.chunkOffsets) co64 += be64(offset);
    return atom("stbl", fullAtom("stsd", be32(1) + sampleEntry(t)) +
                            fullAtom("stts", be32(1) + be32(t.sampleCount) + be32(t.sampleDuration)) +
                            fullAtom("stsc", stsc) + fullAtom("stsz", stsz) + fullAtom("co64", co64));
}

// Header durations stay 0, so the length of a track can only come from its sample tables.
inline std::string trak(const Track& t, std::uint32_t id)
{
    const std::string tkhd = fullAtom("tkhd", zeros(8) + be32(id) + zeros(4) + be32(0) + zeros(16) + zeros(36) +
                                                  be32(320u << 16) + be32(240u << 16));
    const std::string mdhd = fullAtom("mdhd", zeros(8) + be32(t.timescale) + be32(0) + zeros(4));
    const std::string hdlr = fullAtom("hdlr", std::string("mhlr") + t.handler + zeros(12) + std::string(1, '\0'));
    return atom("trak", tkhd + atom("mdia", mdhd + hdlr + atom("minf", sampleTable(t))));
}

// ftyp, an mdat of mdatBytes bytes (starting at offset 28), then the moov.
inline std::vector<std::uint8_t> movie(const std::vector<Track>& tracks, std::size_t mdatBytes)
{
    std::string bytes = atom("ftyp", std::string("qt  ") + zeros(4) + "qt  ");
    bytes += atom("mdat", std::string(mdatBytes, '\x5A'));
    std::string moov = fullAtom("mvhd", zeros(8) + be32(600) + be32(0) + be32(0x10000) + be16(0x100) + zeros(10) +
                                            zeros(36) + zeros(24) + be32(static_cast<std::uint32_t>(tracks.size() + 1)));
    for (std::size_t i = 0; i < tracks.size(); ++i) moov += trak(tracks[i], static_cast<std::uint32_t>(i + 1));
    // The moov comes last, so its size never moves the media data and chunk offsets can be chosen
    // beforehand.
    bytes += atom("moov", moov);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The ftyp takes 8 + 12 = 20 bytes and the mdat header 8 more.
constexpr std::uint64_t mdatStart = 28;

}  // namespace crafted
