#pragma once
// Frame rates as exact fractions, and the time scale and frame duration that
// hold one without rounding: 24000/1001 stays 24000/1001, never 24.

#include <cstdint>
#include <iosfwd>

struct QTTrack;

struct FrameRate {
    // Reduced; 0 frames means unset.
    std::uint32_t frames = 0;
    std::uint32_t seconds = 1;

    static FrameRate exact(std::uint64_t frames, std::uint64_t seconds);
    // A typed rate: 23.976, 29.97, 47.952, 59.94 (and the like) are the /1001
    // rates they stand for; other values are taken to a thousandth.
    static FrameRate fromFps(double fps);
    // The track's rate from its time-to-sample table: exact when every frame
    // lasts as long, the mean otherwise (a 59.94 track at 1000 units
    // alternates 16 and 17).
    static FrameRate ofTrack(const QTTrack& track);

    bool isSet() const { return frames != 0; }
    double value() const { return isSet() ? static_cast<double>(frames) / seconds : 0.0; }
    bool operator==(const FrameRate&) const = default;
};

std::ostream& operator<<(std::ostream& out, FrameRate rate);

struct FrameTiming {
    std::uint32_t timescale = 0;
    std::uint32_t duration = 0;  // 0: no rate or no time scale that holds it
};

// The time scale is kept when a frame lasts a whole number of its units;
// otherwise the rate's own time scale (a multiple of it of at least 600) is
// used, so that every frame lasts exactly as long.
FrameTiming exactTiming(std::uint32_t timescale, FrameRate rate);
