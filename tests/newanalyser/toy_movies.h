#pragma once
// The toy codec's recordings, written with the tool's own movie writer: a
// reference movie whose sample entry is "toyc", and a recording of the same
// camera whose index was never written (its movie closed without one).
// Frames are of irregular sizes, their picture bytes noise.

#include "ToyAnalyser.h"
#include "qt/fourchar.h"
#include "qt/write.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using ToyFrames = std::vector<std::vector<std::uint8_t>>;

inline ToyFrames toyFrames(std::uint32_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> size(3000, 90000);
    ToyFrames frames;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(size(random));
        for (std::uint8_t& byte : frame) byte = static_cast<std::uint8_t>(random());
        std::copy(ToyAnalyser::magic.begin(), ToyAnalyser::magic.end(), frame.begin());
        const auto frameSize = static_cast<std::uint32_t>(frame.size());
        for (int k = 0; k < 4; ++k)
            frame[ToyAnalyser::magic.size() + k] = static_cast<std::uint8_t>(frameSize >> (24 - 8 * k));
        frames.push_back(std::move(frame));
    }
    return frames;
}

constexpr std::uint32_t toyWidth = 720;
constexpr std::uint32_t toyHeight = 576;

// The frames as a movie at path; with its index (moov) when indexed.
inline bool writeToyMovie(const std::string& path, const ToyFrames& frames, bool indexed)
{
    QTFtyp ftyp{};
    ftyp.majorBrand = mkfourchar("qt  ");
    QTFile* file = QTCreate(path, 600, 0, ftyp);
    if (!file) return false;
    QTTrack* track = QTAddVideoTrack(file, "toyc", 2500, toyWidth, toyHeight, 25.0);
    bool written = track != nullptr;
    for (const std::vector<std::uint8_t>& frame : frames)
        written = written && QTAddSamples(file, track, frame.data(), static_cast<std::uint32_t>(frame.size()), 0);
    if (!indexed) {
        QTDiscard(file);
        return written;
    }
    return QTClose(file) && written;
}
