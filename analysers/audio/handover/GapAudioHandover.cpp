/*
 * Cuts the sound of a gap to whole units, passes it to the movie and records its extent in the
 * shared scan state. A gap before a frame is first searched for the end of a recording; if one is
 * found, the trailing path takes over from the normal cut.
 */
#include "analysers/audio/handover/GapAudioHandover.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <iomanip>

GapAudioHandover::GapAudioHandover(OutputMovie* movie, ScanView scan, const char* label)
    : m_movie(movie)
    , m_settings(scan.settings)
    , m_state(scan.state)
    , m_label(label)
    , m_audioChunkSize(movie->refFile ? movie->refFile->getAudioChunksSizeAll() : 0)
    , m_empty(movie)
{
}

std::int64_t GapAudioHandover::unit() const
{
    return gapAudioUnit(*m_movie, m_audioChunkSize);
}

std::int64_t GapAudioHandover::pcmFrame() const
{
    return pcmGapFrameBytes(*m_movie);
}

bool GapAudioHandover::handOver(ScanBuffer& input, std::int64_t start, std::int64_t size) const
{
    VANTREL_LOG(Logger::INFO, m_label << std::setw(11) << start << "  size=" << std::setw(10) << size);
    // With the pcm setting on, this is true without touching the movie, so handOverTrailing still
    // notes the piece and moves past it.
    return m_settings.pcm || handOverGapAudio(*m_movie, input, start, size);
}

void GapAudioHandover::note(std::int64_t start, std::int64_t size) const
{
    m_state.lastVideoEnd = start;
    // Inclusive end: 400 bytes from 1000 give 1399.
    m_state.gapEnd = start + size - 1;
}

void GapAudioHandover::handOverPiece(ScanBuffer& input, std::int64_t start, std::int64_t size) const
{
    note(start, size);
    handOver(input, start, size);
}

void GapAudioHandover::tookVideo(const ScanBuffer& input, std::int64_t position)
{
    (void)input;
    (void)position;
}

GapHandedOver GapAudioHandover::handOverGap(ScanBuffer& input, std::int64_t gapStart, std::int64_t frame)
{
    const std::int64_t size = wholeChunkBytes(gapStart, frame, unit());
    // When no whole unit fits, the search for a recording's end is skipped too.
    if (size == 0 || recordingEndedIn(input, gapStart, frame, gapStart)) return {gapStart};
    // Aligned to the frame, not the gap's start: 8 whole bytes before a frame at 110 begin at 102.
    handOverPiece(input, frame - size, size);
    return {frame};
}

bool GapAudioHandover::recordingEndedIn(ScanBuffer& input, std::int64_t from, std::int64_t frame,
    std::int64_t trailingStart)
{
    const std::int64_t stop = soundStopAt(m_empty, input, from, frame);
    if (stop >= frame) return false;
    handOverTrailing(input, trailingStart, stop);
    return true;
}

std::int64_t GapAudioHandover::handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    const std::int64_t size = trailingAudioBytes(*m_movie, input, start, end, unit());
    // A refused piece leaves the scan state untouched, unlike handOverPiece, which notes before
    // handing over.
    if (size <= 0 || !handOver(input, start, size)) return start;
    note(start, size);
    return start + size;
}
