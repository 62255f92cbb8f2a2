#pragma once
// The video parameters with which a repaired movie is written and with which
// the analysers judge the input. 0, the empty text and an empty configuration
// block mean unset.

#include "movie/FrameRate.h"
#include "movie/VideoClass.h"
#include "qt/records.h"

#include <cstdint>
#include <string>

class Options;

struct VideoParams {
    static constexpr std::int32_t esdsCapacity = 8192;
    static constexpr std::int32_t defaultTimescale = 600;
    static constexpr FrameRate defaultFps{30000, 1001};

    VideoParams() = default;
    ~VideoParams() = default;

    void setDefaults();
    // Nothing for a null track.
    void fromTrack(const QTTrack* track);
    // Writes every field the video options cover; an option not given writes 0.
    void fromOptions(const Options& options);
    // Fills only the fields still unset, then derives the frame duration
    // (and a time scale that holds it exactly).
    void complete(const VideoParams& other);
    // A time scale or frame rate that no source gave becomes the default,
    // with a warning, so that no written sample lasts 0 units.
    void fillPlayableDefaults();
    void print(std::uint32_t level) const;

    std::string codec;
    VideoClass videoClass;
    FrameRate fps;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t timescale = 0;
    bool timescaleIsDefault = true;
    std::uint8_t esds[esdsCapacity]{};
    std::int32_t esdsLength = 0;
    std::int32_t frameDuration = 0;
    QTEsDescriptor esDescriptor{};
    QTAvcConfig avcC{};
    QTHevcConfig hvcC{};

private:
    void updateFrameDuration();
};
