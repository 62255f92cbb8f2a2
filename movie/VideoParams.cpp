/*
 * Gathers the video parameters from a reference track, the options or defaults, and merges such
 * sets. complete() fills only what is unset here, and counts a time scale marked as default as
 * unset. Deriving the frame duration may also replace the time scale, so the two are settled
 * together; setDefaults() and fromOptions() leave that to a later call.
 */
#include "movie/VideoParams.h"

#include "core/Options.h"
#include "core/logging.h"
#include "movie/VideoClass.h"
#include "movie/esds_copy.h"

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
    fps = FrameRate::ofTrack(*track);
    width = static_cast<std::int32_t>(track->width);
    height = static_cast<std::int32_t>(track->height);
    timescale = track->mediaTimescale != 0 ? static_cast<std::int32_t>(track->mediaTimescale) : defaultTimescale;
    esdsLength = copyEsds(*track, esds);
    avcC = track->avcC;
    esDescriptor = track->esDescriptor;
    hvcC = track->hvcC;
    frameDuration = static_cast<std::int32_t>(track->sampleDuration);
    // Replaces the duration just copied, and maybe the time scale; without a rate the track's own
    // sample duration stays.
    if (fps.isSet()) updateFrameDuration();
}

void VideoParams::fromOptions(const Options& options)
{
    // Through the class table, so that every code the usage text lists
    // selects its analyser.
    if (options.isSet("vf")) videoClass = videoClassOf(fourCharacters(options.getValue("vf")));
    fps = FrameRate::fromFps(options.getFloat("fps", 0.0f));
    // 0 means unset, so complete() can still fill the size from another set.
    width = options.getInt("fw", 0);
    height = options.getInt("fh", 0);
}

void VideoParams::complete(const VideoParams& other)
{
    if (codec.empty()) codec = other.codec;
    if (!videoClass.known()) videoClass = other.videoClass;
    if (!fps.isSet()) fps = other.fps;
    if (width == 0) width = other.width;
    if (height == 0) height = other.height;
    if (timescale == 0 || timescaleIsDefault) {
        timescale = other.timescale;
        timescaleIsDefault = false;
    }
    // esds and esDescriptor are taken together, so that both come from the same source.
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
    // Noted before the defaults overwrite the fields, since the warnings come last and print the
    // values in use once the frame duration is derived.
    const bool noTimescale = timescale <= 0;
    const bool noRate = !fps.isSet();
    if (noTimescale) timescale = defaultTimescale;
    if (noRate) fps = defaultFps;
    updateFrameDuration();
    if (noTimescale)
        VANTREL_LOG(Logger::WARNING, "video time scale unknown, using " << timescale
                                         << " (option -ref names a reference movie that has one)");
    if (noRate) VANTREL_LOG(Logger::WARNING, "video frame rate unknown, using " << fps << " (set it with option -fps)");
}

void VideoParams::updateFrameDuration()
{
    if (timescale <= 0 || !fps.isSet()) {
        frameDuration = 0;
        return;
    }
    const FrameTiming timing = exactTiming(static_cast<std::uint32_t>(timescale), fps);
    // Both results must fit the signed fields; a larger one would turn negative in the cast, so
    // the duration is left unset and the time scale unchanged.
    if (timing.timescale > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        timing.duration > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        frameDuration = 0;
        return;
    }
    timescale = static_cast<std::int32_t>(timing.timescale);
    frameDuration = static_cast<std::int32_t>(timing.duration);
}
