// The parameter records in the log: one labelled line per value.

#include "core/logging.h"
#include "movie/AudioParams.h"
#include "movie/MovieParams.h"
#include "movie/VideoClass.h"
#include "movie/VideoParams.h"

#include <iomanip>

namespace {

// Labels are padded on the right to 18 characters so that the colons line up. The longest, "video
// frame height", has exactly 18; a longer one would push its colon out of the column. The level is
// cast unchecked, so callers must pass a value of Logger::Level.
template <typename T>
void logParam(std::uint32_t level, const char* label, const T& value)
{
    VANTREL_LOG(static_cast<Logger::Level>(level), std::left << std::setw(18) << label << ": " << value);
}

}  // namespace

void VideoParams::print(std::uint32_t level) const
{
    logParam(level, "video class", videoClass.name());
    logParam(level, "video codec", codec);
    logParam(level, "video fps", fps);
    logParam(level, "video frame width", width);
    logParam(level, "video frame height", height);
    logParam(level, "video time scale", timescale);
}

void AudioParams::print(std::uint32_t level) const
{
    logParam(level, "audio codec", codec);
    logParam(level, "audio channels", channels);
    logParam(level, "audio sample rate", sampleRate);
    logParam(level, "audio sample size", sampleSize);
    logParam(level, "audio tracks", tracks);
}

// Like the other two print methods, this logs the fields as they stand, so a value not yet filled
// in shows as it is held.
void MovieParams::print(std::uint32_t level) const
{
    logParam(level, "movie filename", fileName);
    logParam(level, "movie file type", codecText(ftyp.majorBrand));
    logParam(level, "movie track count", trackCount);
    logParam(level, "movie time scale", timescale);
}
