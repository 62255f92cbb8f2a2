#include "movie/VideoParams.h"

#include "core/Options.h"
#include "core/logging.h"
#include "movie/VideoClass.h"
#include "movie/esds_copy.h"

#include <cmath>
#include <limits>

void VideoParams::setDefaults()
{
    fps = defaultFps;
    width = 0;
    height = 0;
    timescale = defaultTimescale;
    timescaleIsDefault = true;
    frameDuration = 0;
}

void VideoParams::fromTrack(const QTTrack* track)
{
    if (!track) return;
    codec = codecText(track->format);
    fps = static_cast<float>(QTGetTrackFps(track));
    width = static_cast<std::int32_t>(track->width);
    height = static_cast<std::int32_t>(track->height);
    timescale = track->mediaTimescale != 0 ? static_cast<std::int32_t>(track->mediaTimescale) : defaultTimescale;
    esdsLength = copyEsds(*track, esds);
    avcC = track->avcC;
    esDescriptor = track->esDescriptor;
    hvcC = track->hvcC;
    frameDuration = static_cast<std::int32_t>(track->sampleDuration);
}

void VideoParams::fromOptions(const Options& options)
{
    // Through the class table, so that every code the usage text lists
    // selects its analyser.
    if (options.isSet("vf")) videoClass = videoClassOf(fourCharacters(options.getValue("vf")));
    fps = options.getFloat("fps", 0.0f);
    width = options.getInt("fw", 0);
    height = options.getInt("fh", 0);
}

void VideoParams::complete(const VideoParams& other)
{
    if (codec.empty()) codec = other.codec;
    if (videoClass.empty()) videoClass = other.videoClass;
    if (fps == 0.0f) fps = other.fps;
    if (width == 0) width = other.width;
    if (height == 0) height = other.height;
    if (timescale == 0 || timescaleIsDefault) {
        timescale = other.timescale;
        timescaleIsDefault = false;
    }
    if (esdsLength == 0) {
        esdsLength = copyEsds(other.esds, other.esdsLength, esds);
        esDescriptor = other.esDescriptor;
    }
    if (avcC.ppsCount == 0) avcC = other.avcC;
    if (hvcC.arrayCount == 0) hvcC = other.hvcC;
    updateFrameDuration();
}

void VideoParams::fillPlayableDefaults()
{
    if (timescale == 0) {
        timescale = defaultTimescale;
        VANTREL_LOG(Logger::WARNING, "video time scale unknown, using " << defaultTimescale
                                         << " (option -ref names a reference movie that has one)");
    }
    if (fps == 0.0f) {
        fps = defaultFps;
        VANTREL_LOG(Logger::WARNING, "video frame rate unknown, using " << defaultFps << " (set it with option -fps)");
    }
    updateFrameDuration();
}

void VideoParams::updateFrameDuration()
{
    const double duration = static_cast<double>(timescale) / static_cast<double>(fps);
    const bool fits = std::isfinite(duration) && duration > std::numeric_limits<std::int32_t>::min() - 1.0 &&
                      duration < std::numeric_limits<std::int32_t>::max() + 1.0;
    frameDuration = fits ? static_cast<std::int32_t>(duration) : 0;
}
