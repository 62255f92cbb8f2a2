/*
 * Holds the movie-level values taken from a reference file or from defaults; the fill methods
 * belong after fromFile, which can bring in a time scale of 0.
 */
#include "movie/MovieParams.h"

#include "core/logging.h"

void MovieParams::setDefaults()
{
    timescale = defaultTimescale;
    trackCount = 0;
    ftyp = QTFtyp{};
}

void MovieParams::fromFile(const QTFile* file)
{
    if (!file) return;
    fileName = file->fileName;
    ftyp = file->ftyp;
    trackCount = static_cast<std::int32_t>(file->trackCount);
    timescale = file->movieTimescale;
}

bool MovieParams::fillPlayableDefaultsSilently()
{
    // Zero stands for a time scale not given; one already there is kept.
    if (timescale != 0) return false;
    timescale = defaultTimescale;
    return true;
}

void MovieParams::fillPlayableDefaults()
{
    if (!fillPlayableDefaultsSilently()) return;
    VANTREL_LOG(Logger::WARNING, "movie time scale unknown, using " << defaultTimescale
                                     << " (option -ref names a reference movie that has one)");
}
