#include "analysers/audio/handover/InterleavedTracksHandover.h"

#include "analysers/ScanSettings.h"
#include "analysers/audio/gap/GapAudio.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <limits>

InterleavedTracksHandover::InterleavedTracksHandover(OutputMovie& movie, const ScanSettings& settings,
    GapAudioPart& aacFrames)
    : m_movie(movie)
    , m_settings(settings)
    , m_aac(aacFrames)
    , m_empty(&movie)
{
}

bool InterleavedTracksHandover::wanted(const OutputMovie& movie)
{
    return movie.refFile != nullptr && movie.refFile->ownCodecTracks() > 0
        && !movie.refFile->getAudioTrackOrder().empty();
}

// Its chunks are judged by the track order alone, not by the runs around them.
void InterleavedTracksHandover::tookVideo(const ScanBuffer&, std::int64_t) {}

GapHandedOver InterleavedTracksHandover::handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame)
{
    return handOver(input, start, frame, false);
}

std::int64_t InterleavedTracksHandover::handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    return handOver(input, start, end, true).end;
}

GapHandedOver InterleavedTracksHandover::handOver(ScanBuffer& input, std::int64_t start, std::int64_t end,
    bool trailing)
{
    // Sound stops at an index, a file header or empty space.
    const std::int64_t stop = std::min(soundStopAt(m_empty, input, start, end), end);
    // Past the last picture, what the end of the input cuts short where a
    // round of chunks would begin is a picture cut off there, no sound.
    const bool inputEnds = trailing && stop >= static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), INT64_MAX));
    const std::vector<AudioChunkShare>& order = m_movie.refFile->getAudioTrackOrder();
    // A PCM chunk has no mark of its own: it is taken once an AAC chunk
    // follows it or it ends the gap, never on its size alone.
    std::vector<AudioChunkShare> unconfirmed;
    std::int64_t unconfirmedFrom = start;
    std::int64_t at = start;
    // A gap may begin with any track's chunk: a whole round of tracks that
    // finds none ends the walk.
    for (std::size_t step = 0, idle = 0; at < stop && idle < order.size(); ++step) {
        const AudioChunkShare& track = order[step % order.size()];
        std::int64_t next = at;
        if (isAac(track)) {
            const GapHandedOver aac = aacChunkEnd(input, at, stop, trailing || at != start);
            if (aac.frameRefused) return {start, true};
            next = aac.end;
            if (next > at) handOverPcm(input, unconfirmedFrom, unconfirmed);
        } else if (std::vector<AudioChunkShare> last = lastRound(order, step, at, stop); !last.empty()) {
            // The recording's last chunks end the gap.
            if (unconfirmed.empty()) unconfirmedFrom = at;
            unconfirmed.insert(unconfirmed.end(), last.begin(), last.end());
            next = stop;
            handOverPcm(input, unconfirmedFrom, unconfirmed);
        } else if (const std::int64_t bytes = pcmChunkBytes(at, stop, track, !inputEnds || step % order.size() != 0);
                   bytes > 0) {
            if (unconfirmed.empty()) unconfirmedFrom = at;
            unconfirmed.push_back({track.track, bytes});
            next = at + bytes;
            if (next == stop) handOverPcm(input, unconfirmedFrom, unconfirmed);
        }
        if (next == at && !unconfirmed.empty()) break;
        idle = next > at ? 0 : idle + 1;
        at = next;
    }
    // Nothing follows the sound after the last picture (a picture cut off
    // by the end at most): its whole chunks stand as they are.
    if (trailing && !unconfirmed.empty()) handOverPcm(input, unconfirmedFrom, unconfirmed);
    return {unconfirmed.empty() ? at : unconfirmedFrom};
}

bool InterleavedTracksHandover::isAac(const AudioChunkShare& track) const
{
    return track.track < m_movie.audio.tracks && m_movie.audio.family() == CodecFamily::Aac;
}

GapHandedOver InterleavedTracksHandover::aacChunkEnd(ScanBuffer& input, std::int64_t at, std::int64_t end,
    bool trailing)
{
    if (!m_settings.aac) return m_aac.handOverAudio(input, at, end, trailing);
    // The AAC analyser has taken the chunks of the gap already.
    const ClaimedBytes::Range taken = m_movie.claimedBytes().firstEndingAfter(static_cast<std::uint64_t>(at));
    if (taken.start > static_cast<std::uint64_t>(at)) return {at};
    return {std::min(static_cast<std::int64_t>(taken.end), end)};
}

std::int64_t InterleavedTracksHandover::pcmChunkBytes(std::int64_t at, std::int64_t end,
    const AudioChunkShare& track, bool shortMayEnd) const
{
    // A reference that tells no chunk size gives the track the rest of the gap.
    // One sample holds at most what its 32-bit size tells, whatever the reference claims.
    const std::int64_t wanted = std::min<std::int64_t>(track.bytes > 0 ? std::min(track.bytes, end - at) : end - at,
        std::numeric_limits<std::int32_t>::max());
    const auto free = static_cast<std::int64_t>(
        m_movie.claimedBytes().freeRun(static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(wanted)));
    const std::int64_t frame = pcmFrameBytes(track.track);
    const std::int64_t bytes = free - free % frame;
    // A gap holds whole chunks: one shorter than the reference's must end it
    // (the bytes before the first picture, a timecode sample, are no sound).
    if (bytes < track.bytes && (at + bytes != end || !shortMayEnd)) return 0;
    return bytes;
}

std::vector<AudioChunkShare> InterleavedTracksHandover::lastRound(const std::vector<AudioChunkShare>& order,
    std::size_t step, std::int64_t at, std::int64_t end) const
{
    // Only PCM chunks, two or more, up to the end of the round; shorter
    // than whole chunks, as a recording's last ones are.
    const std::size_t first = step % order.size();
    const std::int64_t rest = end - at;
    unsigned __int128 whole = 0;
    unsigned __int128 perSecond = 0;
    for (std::size_t i = first; i < order.size(); ++i) {
        if (isAac(order[i])) return {};
        whole += static_cast<std::uint64_t>(std::max<std::int64_t>(order[i].bytes, 0));
        perSecond += bytesPerSecond(order[i].track);
    }
    if (order.size() - first < 2 || static_cast<unsigned __int128>(rest) >= whole || perSecond == 0) return {};
    if (m_movie.claimedBytes().freeRun(static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(rest))
        < static_cast<std::uint64_t>(rest))
        return {};
    // The tracks run in step: each holds the same span of sound, so the
    // rest splits by their bytes a second, each share whole frames.
    std::vector<AudioChunkShare> shares;
    for (std::size_t i = first; i < order.size(); ++i) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(rest) * bytesPerSecond(order[i].track);
        const auto bytes = static_cast<std::int64_t>(scaled / perSecond);
        if (scaled % perSecond != 0 || bytes == 0 || bytes % pcmFrameBytes(order[i].track) != 0
            || bytes > std::numeric_limits<std::int32_t>::max())
            return {};
        shares.push_back({order[i].track, bytes});
    }
    return shares;
}

std::uint64_t InterleavedTracksHandover::bytesPerSecond(std::int32_t track) const
{
    const QTTrack* reference = m_movie.refFile->getAudioTrack(track);
    return reference ? static_cast<std::uint64_t>(pcmFrameBytes(track)) * reference->sampleRate : 0;
}

void InterleavedTracksHandover::handOverPcm(ScanBuffer& input, std::int64_t from, std::vector<AudioChunkShare>& chunks)
{
    for (const AudioChunkShare& chunk : chunks) {
        VANTREL_LOG(Logger::INFO, "audio track " << chunk.track + 1 << " chunk at " << from << "  size=" << chunk.bytes);
        m_movie.addAudioSample(input, static_cast<std::uint64_t>(from), static_cast<std::int32_t>(chunk.bytes),
            0xFFFFFFFFu, chunk.track);
        from += chunk.bytes;
    }
    chunks.clear();
}

std::int64_t InterleavedTracksHandover::pcmFrameBytes(std::int32_t track) const
{
    const QTTrack* reference = m_movie.refFile->getAudioTrack(track);
    const std::int64_t bytes = reference ? std::int64_t {reference->channels} * ((reference->sampleBits + 7) / 8) : 0;
    return std::max<std::int64_t>(bytes, 1);
}
