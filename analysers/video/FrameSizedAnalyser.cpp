/*
 * Runs the scan for frames that carry their own size. A position is offered by nextCandidate and
 * confirmed by probe; analyse then has the family size the frame, hands over the audio in the gap
 * before it, records it and adds it to the movie. The recorded last frame links the calls: it
 * marks where the next gap starts and where finish and endClip look for trailing audio.
 */
#include "analysers/video/FrameSizedAnalyser.h"

#include "analysers/CandidateSearch.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <iomanip>

// The label is taken from the parameter because m_audio is declared, and so built, before
// m_family.
FrameSizedAnalyser::FrameSizedAnalyser(OutputMovie* movie, ScanView scan, const FrameFamily& family)
    : StreamAnalyser(movie, scan)
    , m_audio(movie, scan, family.audioLabel)
    , m_family(family)
{
}

bool FrameSizedAnalyser::classMatches() const
{
    return m_movie->video.videoClass.admits(m_family.family);
}

bool FrameSizedAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    return opensFrame(offset, window, available) && classMatches();
}

std::uint32_t FrameSizedAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    // Returning count means that the window has no candidate, so a movie of another class costs no
    // search.
    if (!classMatches()) return count;
    // The callback turns a pointer in the window back into an input offset: 24 bytes into a window
    // at 1000 is 1024.
    return searchCandidates(window, count, available, m_family.leadAt, m_family.lead,
        [&](const std::uint8_t* p, std::uint32_t left) { return opensFrame(offset + (p - window), p, left); });
}

// A false result does not always mean that no frame was taken: a family without takesPosition also
// returns false after its frame is in the movie, and the scan offset stays unchanged.
bool FrameSizedAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    const std::int64_t size = acceptFrame(offset, input);
    if (size == 0) return false;
    m_audio.tookVideo(input, offset);
    // Must run before recordFrame, which replaces the end of the previous frame that the gap is
    // measured from.
    if (lastFrame().known && !audioLeftToOthers()) handOverAudioBefore(offset, input);
    recordFrame(offset, size);
    if (m_family.frameLabel)
        VANTREL_LOG(Logger::INFO, m_family.frameLabel << std::setw(11) << offset << "  size=" << std::setw(10) << size);
    m_movie->add_video_samples(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size), 0);
    if (!m_family.takesPosition) return false;
    m_state.offset = offset + size;
    return true;
}

void FrameSizedAnalyser::handOverAudioBefore(std::int64_t offset, ScanBuffer& input)
{
    // The last frame's end is inclusive, so the gap starts one byte later: an end of 1199 and a
    // frame at 1500 give 1200 up to 1500.
    m_audio.handOverGap(input, lastFrame().end + 1, offset);
}

bool FrameSizedAnalyser::audioLeftToOthers() const
{
    // The PCM analyser finds the audio: handing a gap over as well would put
    // the same sound in the movie twice.
    return m_settings.pcm;
}

std::int64_t FrameSizedAnalyser::trailingAudioStart() const
{
    return lastFrame().end + 1;
}

FrameSizedAnalyser::LastFrame FrameSizedAnalyser::lastFrame() const
{
    return {m_state.frameStart > 0, m_state.frameEnd};
}

// Counterpart of lastFrame: a family that keeps its last frame elsewhere has to override both, or
// gaps are measured from the wrong place.
void FrameSizedAnalyser::recordFrame(std::int64_t offset, std::int64_t size)
{
    m_state.frameStart = offset;
    m_state.frameEnd = offset + size - 1;
}

bool FrameSizedAnalyser::runsPastInput(std::int64_t offset, std::int64_t size, const ScanBuffer& input)
{
    // A frame that ends exactly with the input still fits: 100 bytes at 900 of 1000 pass, 101 do
    // not.
    if (static_cast<std::int64_t>(input.fileSize()) - offset >= size) return false;
    m_cutFrame.note(offset, lastFrame().end);
    return true;
}

bool FrameSizedAnalyser::holdsLastFrame() const
{
    // Another analyser's frames set their own class; the last frame is ours only while the class is.
    return classMatches() && lastFrame().known && !audioLeftToOthers();
}

void FrameSizedAnalyser::finish(ScanBuffer& input)
{
    if (!holdsLastFrame()) return;
    const std::int64_t start = trailingAudioStart();
    // The position of a noted cut frame goes into the end of the audio, so that its bytes are not
    // handed over as sound.
    m_audio.handOverTrailing(input, start, trailingAudioEnd(input, m_settings, start, m_cutFrame.at()));
}

// Here the caller supplies the end, so neither the cut frame nor the end of the input is
// consulted.
void FrameSizedAnalyser::endClip(std::int64_t end, ScanBuffer& input)
{
    if (holdsLastFrame()) m_audio.handOverTrailing(input, trailingAudioStart(), end);
}
