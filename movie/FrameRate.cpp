/*
 * Makes reduced fractions of frame rates, from a typed number or a track's time-to-sample table,
 * and finds a time scale and frame duration that hold such a fraction without rounding. The ways
 * to a rate end in exact(), which answers an unset rate when a part is zero or does not fit 32
 * bits after reduction. exactTiming() passes an unset rate on as duration 0.
 */
#include "movie/FrameRate.h"

#include "qt/records.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>

namespace {

constexpr std::uint64_t maxValue = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t smallestTimescale = 600;

// The tolerance is relative: about 0.0005 at 24, so 23.976 matches 24000/1001 but not 24.
bool near(double value, double target)
{
    return std::fabs(value - target) <= target * 2e-5;
}

}  // namespace

FrameRate FrameRate::exact(std::uint64_t frames, std::uint64_t seconds)
{
    if (frames == 0 || seconds == 0) return {};
    const std::uint64_t divisor = std::gcd(frames, seconds);
    frames /= divisor;
    seconds /= divisor;
    if (frames > maxValue || seconds > maxValue) return {};
    return {static_cast<std::uint32_t>(frames), static_cast<std::uint32_t>(seconds)};
}

FrameRate FrameRate::fromFps(double fps)
{
    if (!std::isfinite(fps) || fps <= 0 || fps > 1e6) return {};
    const double whole = std::round(fps);
    if (whole >= 1 && near(fps, whole)) return exact(static_cast<std::uint64_t>(whole), 1);
    // 29.97 * 1.001 rounds to 30, and 30000/1001 is near enough to 29.97, so the rate becomes
    // 30000/1001.
    const double ntsc = std::round(fps * 1.001);
    if (ntsc >= 1 && near(fps, ntsc * 1000 / 1001)) return exact(static_cast<std::uint64_t>(ntsc) * 1000, 1001);
    const double thousandths = std::round(fps * 1000);
    return thousandths >= 1 ? exact(static_cast<std::uint64_t>(thousandths), 1000) : FrameRate{};
}

FrameRate FrameRate::ofTrack(const QTTrack& track)
{
    std::uint64_t frames = 0;
    std::uint64_t units = 0;
    QTSttsEntry longest{0, 0};
    for (std::uint32_t i = 0; i < track.sttsCount && track.stts; ++i) {
        const QTSttsEntry& entry = track.stts[i];
        frames += entry.sampleCount;
        units += std::uint64_t{entry.sampleCount} * entry.sampleDuration;
        // Longest means the most frames, not the longest duration.
        if (entry.sampleCount > longest.sampleCount) longest = entry;
    }
    // No table: a writer's track knows only its one duration.
    if (frames == 0 || units == 0) return exact(track.mediaTimescale, track.sampleDuration);
    // A last frame cut short does not change the rate of all the others.
    if (longest.sampleCount * 10ull >= frames * 9ull) return exact(track.mediaTimescale, longest.sampleDuration);
    // Durations that alternate give a mean, which fromFps() snaps to a whole or /1001 rate when it
    // is close to one.
    return fromFps(static_cast<double>(frames) * track.mediaTimescale / static_cast<double>(units));
}

std::ostream& operator<<(std::ostream& out, FrameRate rate)
{
    return out << rate.value();
}

FrameTiming exactTiming(std::uint32_t timescale, FrameRate rate)
{
    if (!rate.isSet()) return {timescale, 0};
    // At 600 units and 24 frames a second a frame lasts 25 units, so 600 is kept.
    const std::uint64_t units = std::uint64_t{timescale} * rate.seconds;
    if (timescale != 0 && units % rate.frames == 0 && units / rate.frames <= maxValue)
        return {timescale, static_cast<std::uint32_t>(units / rate.frames)};
    // Rounded up to reach at least 600: 25/1 gets factor 24, thus 600 units with 24 a frame, while
    // 24000/1001 gets factor 1.
    const std::uint64_t factor = (smallestTimescale + rate.frames - 1) / rate.frames;
    if (std::uint64_t{rate.frames} * factor > maxValue || std::uint64_t{rate.seconds} * factor > maxValue)
        return {rate.frames, rate.seconds};
    return {static_cast<std::uint32_t>(rate.frames * factor), static_cast<std::uint32_t>(rate.seconds * factor)};
}
