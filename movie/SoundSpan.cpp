/*
 * Holds each sound track to a time budget made of the pictures' length, the reference's share and
 * lead, and the track's own priming. admit turns a piece into seconds and adds them to the track's
 * mediaDuration, which it only reads: the budget runs down as that duration grows outside this
 * class. The first piece that does not fit puts the track in m_closed, and from then on only
 * decoder-confirmed pieces of it pass. tell reports from that list.
 */
#include "movie/SoundSpan.h"

#include "core/logging.h"
#include "qt/records.h"

#include <algorithm>
#include <iomanip>

namespace {
// No sample of any audio codec the movie writes lasts longer (AAC with SBR:
// 2048 at the output rate): a longer one in the reference is its timing
// lying, and tells nothing of how long its chunk plays.
constexpr std::uint32_t kLongestAudioSample = 2048;
constexpr double kLargestSoundShare = 2.0;

double secondsOfTrack(const QTTrack& track)
{
    return track.mediaTimescale > 0 ? static_cast<double>(track.mediaDuration) / track.mediaTimescale : 0.0;
}

// Without a fixed sample size a piece counts as one sample whatever its length, so compressed
// sound has to come one frame at a time.
std::uint64_t samplesIn(const QTTrack& track, std::uint32_t bytes)
{
    return track.fixedSampleSize != 0 ? bytes / track.fixedSampleSize : 1;
}

// The encoder's priming the track's start edit skips: no time of the movie.
std::uint64_t skippedAtStart(const QTTrack& track)
{
    // A media time of all ones marks an empty edit, which skips nothing of the media.
    return track.elstCount > 0 && track.elst && track.elst[0].mediaTime != UINT32_MAX ? track.elst[0].mediaTime : 0;
}
}

SoundSpan::SoundSpan(std::uint64_t pictures, std::uint32_t frameDuration, std::uint32_t timescale,
    std::int64_t chunkSamples, double soundShare, double leadSeconds)
    : m_pictureSeconds(timescale > 0 ? static_cast<double>(pictures) * frameDuration / timescale : 0.0)
    , m_soundShare(soundShare)
    , m_leadSeconds(std::max(leadSeconds, 0.0))
    , m_chunkSamples(std::max<std::int64_t>(chunkSamples, 1))
    , m_limited(pictures > 0 && timescale > 0 && frameDuration > 0)
{
}

double SoundSpan::soundShareOf(const QTTrack* pictures, const QTTrack* sound)
{
    const double shown = pictures ? secondsOfTrack(*pictures) : 0.0;
    const double heard = sound ? secondsOfTrack(*sound) : 0.0;
    // Sound of 25 s beside 10 s of pictures gives 2.5, held to 2; sound shorter than the pictures
    // gives 1, so the share never cuts the budget below the pictures' length.
    return shown > 0.0 ? std::clamp(heard / shown, 1.0, kLargestSoundShare) : 1.0;
}

double SoundSpan::secondsOf(const QTTrack& track, std::uint32_t bytes)
{
    if (track.mediaTimescale == 0) return 0.0;
    return static_cast<double>(samplesIn(track, bytes)) * track.sampleDuration / track.mediaTimescale;
}

std::uint32_t SoundSpan::admit(const QTTrack& track, std::uint32_t bytes, bool decoded)
{
    if (!m_limited || track.mediaTimescale == 0 || decoded) return bytes;
    const double piece = secondsOf(track, bytes);
    // Tracks are told apart by address, so a track must stay the same object for the life of this
    // span.
    const auto closed = std::find_if(m_closed.begin(), m_closed.end(), [&](const Closed& c) { return c.track == &track; });
    if (closed != m_closed.end()) {
        closed->refused += piece;
        m_refusedBytes += bytes;
        return 0;
    }
    const double rate = track.mediaTimescale;
    const double chunk =
        static_cast<double>(m_chunkSamples) * std::min(track.sampleDuration, kLongestAudioSample) / rate;
    // The larger of chunk and lead counts, not their sum: 10 s of pictures at share 1, a chunk of
    // 0.02 s and a lead of 0.5 s allow 10.5 s. The priming is added because mediaDuration includes
    // it.
    const double allowed = m_pictureSeconds * m_soundShare + std::max(chunk, m_leadSeconds)
        + static_cast<double>(skippedAtStart(track)) / rate;
    const double kept = static_cast<double>(track.mediaDuration) / rate;
    if (kept + piece <= allowed) return bytes;
    // PCM is cut to the frames that fit; a compressed frame is whole or nothing.
    std::uint32_t fits = 0;
    if (track.fixedSampleSize != 0 && track.sampleDuration > 0 && allowed > kept) {
        const double samples = (allowed - kept) * rate / track.sampleDuration;
        // With 0.1 s left at 48000 frames a second, 4800 frames fit; at 4 bytes each that is 19200
        // bytes. Taking the smaller count before the cast keeps it in range, and the cast drops a
        // partial frame.
        fits = static_cast<std::uint32_t>(std::min<double>(samples, bytes / track.fixedSampleSize)) * track.fixedSampleSize;
    }
    // From here the track is closed even if part of this piece was admitted, so a shorter piece
    // later cannot slip into the remaining gap.
    m_closed.push_back({&track, kept + secondsOf(track, fits), piece - secondsOf(track, fits)});
    m_refusedBytes += bytes - fits;
    return fits;
}

void SoundSpan::tell(const std::string& name) const
{
    // Only the track with the most refused seconds is named; with no track closed nothing is
    // logged.
    const auto most = std::max_element(m_closed.begin(), m_closed.end(),
        [](const Closed& a, const Closed& b) { return a.refused < b.refused; });
    if (most == m_closed.end()) return;
    VANTREL_LOG(Logger::WARNING, std::fixed << std::setprecision(3) << "more sound than the recording can hold: "
                                            << most->kept + most->refused << " s of sound found beside "
                                            << m_pictureSeconds << " s of pictures; the " << most->refused
                                            << " s after its first " << most->kept << " s are not written to "
                                            << name);
}
