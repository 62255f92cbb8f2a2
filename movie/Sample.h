#pragma once
// One sample found in a movie: where it lies, how long it is and what it is.

#include <cstdint>

struct Sample {
    static constexpr std::uint32_t Audio = 0;
    static constexpr std::uint32_t Video = 1;
    // A sample of a data track of the reference (its index in
    // RefFile::getDataTracks as `track`), or one kept for no track.
    static constexpr std::uint32_t Meta = 2;
    // A picture of another picture track of the reference than the first
    // (its index in otherPictureTracks as `track`).
    static constexpr std::uint32_t Picture = 3;

    Sample(std::uint64_t offset, std::uint32_t size, std::uint32_t type, std::uint32_t compofs)
        : offset(offset), size(size), type(type), compofs(compofs)
    {
    }

    bool isVideo() const { return type == Video; }
    bool isAudio() const { return type == Audio; }
    bool operator==(const Sample&) const = default;

    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t type;     // 1 video, 0 audio, 3 another track's picture, anything else meta
    std::uint32_t compofs;  // composition offset of a video sample, media units
    // The audio track of a sample listed from a reference; -1 for one found
    // by a scan, which is shared among the tracks as the reference interleaves
    // them. For a meta sample, its data track.
    std::int32_t track = -1;
    // A video sample decoding can start at (a key picture); the movie lists
    // them as its sync samples when not every picture is one.
    bool key = true;
    // An audio frame its decoder walked, which the sound cap keeps (SoundSpan).
    bool decoded = false;
};
