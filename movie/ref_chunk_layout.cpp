// The chunk layout of the reference: its first chunks, visited in file order
// across all tracks, give the statistics the analysers size samples with.

#include "core/logging.h"
#include "h264/NalData.h"
#include "movie/HevcParameterSets.h"
#include "movie/RefFile.h"
#include "movie/SampleTableWalk.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <bitset>
#include <iomanip>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t noStop = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t lastChunkCounted = 40;
constexpr std::int32_t defaultAudioChunksSizeAll = 96200;
constexpr std::uint64_t largestChunk = std::numeric_limits<std::int32_t>::max();

struct Chunk {
    std::uint32_t track = 0;
    std::uint64_t start = 0;
    std::uint64_t stop = noStop;
    std::int32_t stopTrack = -1;  // -1: no chunk of any track starts after this one
};

struct ChunkCount {
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    std::uint64_t end = 0;  // where the last counted sample ends
};

// The low 32 bits of the distance from `from` to the chunk's stop, read as
// a signed value; none for a chunk with no stop.
std::optional<std::int32_t> measuredTo(const Chunk& chunk, std::uint64_t from)
{
    if (chunk.stopTrack < 0) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(chunk.stop - from));
}

std::string measureText(const std::optional<std::int32_t>& value)
{
    return value ? std::to_string(*value) : "none";
}

// Whether every chunk of the group is of another audio track.
bool eachTrackOnce(const std::vector<AudioChunkShare>& group)
{
    std::bitset<QT_MAX_TRACKS> seen;
    for (const AudioChunkShare& share : group) {
        if (share.track < 0 || static_cast<std::uint32_t>(share.track) >= QT_MAX_TRACKS || seen.test(static_cast<std::size_t>(share.track)))
            return false;
        seen.set(static_cast<std::size_t>(share.track));
    }
    return true;
}

}  // namespace

class ChunkLayoutWalk {
public:
    ChunkLayoutWalk(RefFile& ref, StreamReads bytes, std::uint64_t fileSize);
    void run();

private:
    bool chooseChunk(Chunk& chunk) const;
    void findStop(Chunk& chunk) const;
    // Samples are walked one by one where the sizes differ, or where the
    // log shows each video sample; uniform sizes are counted at once.
    ChunkCount countSamples(const Chunk& chunk, bool video);
    ChunkCount countEachSample(const Chunk& chunk, bool video, std::uint32_t samplesPerChunk);
    ChunkCount countUniformSamples(const Chunk& chunk, bool video, std::uint32_t samplesPerChunk);
    std::uint64_t sampleLimit(const QTTrack& track) const;
    void logVideoSample(const Chunk& chunk, std::uint64_t position, std::uint32_t size);
    void takeVideoSize(std::uint32_t size);
    std::uint64_t closeGroup(const Chunk& chunk, std::uint64_t bytes);
    bool plausible(const Chunk& chunk, const ChunkCount& count) const;
    void takeAudioChunk(const Chunk& chunk, const ChunkCount& count, std::optional<std::int32_t> stopGap,
        const std::string& head);
    // Keeps the order in which the written audio tracks' chunks first come,
    // and each one's largest chunk.
    void noteTrackOrder(std::int32_t index, std::uint64_t bytes);
    // The index among the audio tracks of the movie's track `track`; -1 for none.
    std::int32_t audioIndexOf(std::uint32_t track) const;
    void takeVideoChunk(const ChunkCount& count, std::optional<std::int32_t> stopGap);

    static constexpr std::uint64_t loggedSampleLimit = 10000;

    RefFile& m_ref;
    std::uint64_t m_loggedSamples = 0;
    StreamReads m_bytes;
    std::uint64_t m_fileSize;
    std::uint32_t m_trackCount;
    std::vector<std::uint64_t> m_nextChunk;
    std::vector<std::uint64_t> m_nextSample;
    std::vector<CompositionOffsetWalk> m_compositionOffsets;
    std::bitset<QT_MAX_TRACKS> m_groupTracks;
    std::uint64_t m_groupBytes = 0;
    std::int32_t m_audioGroupPosition = 0;
    std::vector<AudioChunkShare> m_audioGroup;
};

ChunkLayoutWalk::ChunkLayoutWalk(RefFile& ref, StreamReads bytes, std::uint64_t fileSize)
    : m_ref(ref)
    , m_bytes(bytes)
    , m_fileSize(fileSize)
    , m_trackCount(static_cast<std::uint32_t>(std::clamp<std::int32_t>(ref.movie.trackCount, 0, QT_MAX_TRACKS)))
    , m_nextChunk(m_trackCount, 1)
    , m_nextSample(m_trackCount, 1)
{
    for (std::uint32_t i = 0; i < m_trackCount; ++i) m_compositionOffsets.emplace_back(ref.getTrack(i));
}

void ChunkLayoutWalk::run()
{
    VANTREL_LOG(Logger::INFO, "trkcount=" << m_ref.movie.trackCount);
    for (std::uint32_t visited = 0;; ++visited) {
        Chunk chunk;
        if (!chooseChunk(chunk)) return;
        findStop(chunk);
        const QTTrack& track = *m_ref.getTrack(chunk.track);
        const std::string handler = fourcharstr(track.handlerType);
        const bool video = fourchareq(track.handlerType, "vide");
        const bool audio = fourchareq(track.handlerType, "soun");

        const ChunkCount count = countSamples(chunk, video);
        // The last chunk of the movie has no stop: nothing follows to measure to.
        const std::optional<std::int32_t> stopGap = measuredTo(chunk, count.end);
        const std::optional<std::int32_t> available = measuredTo(chunk, chunk.start);
        const std::uint64_t groupTotal = closeGroup(chunk, count.bytes);
        const std::string head = readBytesAt(m_bytes, chunk.start, 8);

        if (plausible(chunk, count)) {
            if (audio) takeAudioChunk(chunk, count, stopGap, head);
            if (video) takeVideoChunk(count, stopGap);
        }
        if (Logger::enabled(Logger::INFO)) {
            const std::string tail = readBytesAt(m_bytes, chunk.stop - 8, 8);
            VANTREL_LOG(Logger::INFO, "CHUNK  start=" << std::setw(10) << chunk.start << std::setw(10) << "  stop="
                                                      << std::setw(10) << chunk.stop << "  scnt=" << std::setw(6)
                                                      << count.samples << "  ssz=" << std::setw(8) << count.bytes
                                                      << "  avail=" << std::setw(8) << measureText(available)
                                                      << "  stopgap=" << std::setw(8) << measureText(stopGap)
                                                      << "  alltrksz=" << std::setw(8) << groupTotal
                                                      << "  track=" << chunk.track << " (" << handler << ")  "
                                                      << toHexString(head) << " - " << toHexString(tail));
        }
        if (visited + 1 > lastChunkCounted) return;
        ++m_nextChunk[chunk.track];
    }
}

// The track whose next chunk starts first; the lower index wins a tie. A
// start of 0 counts as none so far, as the chunk tables never hold one.
bool ChunkLayoutWalk::chooseChunk(Chunk& chunk) const
{
    bool found = false;
    for (std::uint32_t i = 0; i < m_trackCount; ++i) {
        const QTTrack& track = *m_ref.getTrack(i);
        if (m_nextChunk[i] > track.stcoCount) continue;
        const std::uint64_t start = track.stco[m_nextChunk[i] - 1];
        if (!found || start < chunk.start || chunk.start == 0) {
            chunk.track = i;
            chunk.start = start;
            found = true;
        }
    }
    return found;
}

// The first start after this chunk's among the next chunks of all tracks,
// counting this chunk as visited.
void ChunkLayoutWalk::findStop(Chunk& chunk) const
{
    for (std::uint32_t i = 0; i < m_trackCount; ++i) {
        const QTTrack& track = *m_ref.getTrack(i);
        const std::uint64_t next = m_nextChunk[i] + (i == chunk.track ? 1 : 0);
        if (next > track.stcoCount) continue;
        const std::uint64_t start = track.stco[next - 1];
        if (start > chunk.start && start < chunk.stop) {
            chunk.stop = start;
            chunk.stopTrack = static_cast<std::int32_t>(i);
        }
    }
}

// Bounded by the track's sample count and, for per-sample sizes, by the
// entries the size table really holds.
std::uint64_t ChunkLayoutWalk::sampleLimit(const QTTrack& track) const
{
    if (track.fixedSampleSize != 0) return track.sampleCount;
    return std::min(track.sampleCount, track.stszCount);
}

ChunkCount ChunkLayoutWalk::countSamples(const Chunk& chunk, bool video)
{
    const QTTrack& track = *m_ref.getTrack(chunk.track);
    const std::uint32_t samplesPerChunk =
        QTGetSamplesPerChunk(&track, static_cast<std::uint32_t>(m_nextChunk[chunk.track]));
    const bool eachLogged = video && Logger::enabled(Logger::DEBUG) && m_fileSize != noStop;
    if (track.fixedSampleSize == 0 || eachLogged) return countEachSample(chunk, video, samplesPerChunk);
    return countUniformSamples(chunk, video, samplesPerChunk);
}

ChunkCount ChunkLayoutWalk::countEachSample(const Chunk& chunk, bool video, std::uint32_t samplesPerChunk)
{
    const QTTrack& track = *m_ref.getTrack(chunk.track);
    const std::uint64_t limit = sampleLimit(track);
    // A sample must end by the stop, and inside the file.
    const std::uint64_t end = std::min(chunk.stop, m_fileSize);
    std::uint64_t& next = m_nextSample[chunk.track];
    ChunkCount count{0, 0, chunk.start};
    while (next <= limit) {
        const std::uint32_t size = QTGetSampleSize(&track, static_cast<std::uint32_t>(next));
        if (video) logVideoSample(chunk, count.end, size);
        if (count.end > end || size > end - count.end) break;
        if (video) takeVideoSize(size);
        count.bytes += size;
        count.end += size;
        ++next;
        // A figure of 0 counts one sample.
        if (++count.samples >= samplesPerChunk) break;
    }
    return count;
}

ChunkCount ChunkLayoutWalk::countUniformSamples(const Chunk& chunk, bool video, std::uint32_t samplesPerChunk)
{
    const QTTrack& track = *m_ref.getTrack(chunk.track);
    const std::uint64_t limit = sampleLimit(track);
    const std::uint64_t end = std::min(chunk.stop, m_fileSize);
    const std::uint64_t size = track.fixedSampleSize;
    std::uint64_t& next = m_nextSample[chunk.track];
    const std::uint64_t wanted = std::max<std::uint64_t>(samplesPerChunk, 1);
    const std::uint64_t left = next <= limit ? limit - next + 1 : 0;
    const std::uint64_t fitting = chunk.start <= end ? (end - chunk.start) / size : 0;
    const std::uint64_t samples = std::min({wanted, left, fitting});
    if (video && samples > 0) takeVideoSize(track.fixedSampleSize);
    next += samples;
    return ChunkCount{samples, samples * size, chunk.start + samples * size};
}

void ChunkLayoutWalk::logVideoSample(const Chunk& chunk, std::uint64_t position, std::uint32_t size)
{
    if (!Logger::enabled(Logger::DEBUG)) return;
    // A hostile table may claim millions of samples: the log stays readable.
    if (m_loggedSamples == loggedSampleLimit) {
        ++m_loggedSamples;
        VANTREL_LOG(Logger::DEBUG, "further reference samples not logged (" << loggedSampleLimit << " logged)");
    }
    if (m_loggedSamples > loggedSampleLimit) return;
    ++m_loggedSamples;
    const std::uint64_t sample = m_nextSample[chunk.track];
    const std::string head = readBytesAt(m_bytes, position, 32);
    const std::string tail = readBytesAt(m_bytes, position + size - 8, 8);
    VANTREL_LOG(Logger::DEBUG, "SAMPLE  ofs " << position << ", sample " << sample << ", size=" << size
                                              << ", compofs=" << m_compositionOffsets[chunk.track].offsetOf(sample)
                                              << "  " << toHexString(head) << " - " << toHexString(tail));
    if (m_ref.video.videoClass.family() == CodecFamily::Avc)
        m_ref.nalData.seq_analyze(m_bytes, static_cast<std::int64_t>(position), static_cast<std::int32_t>(size),
                                  m_ref.getVideoTrack());
    const QTHevcConfig* hvcC = m_ref.getHevcConfig();
    if (hvcC && m_ref.video.videoClass.family() == CodecFamily::Hevc)
        m_ref.hevcUtils.seq_analyze(m_bytes, static_cast<std::int64_t>(position),
                                    static_cast<std::int32_t>(std::min<std::uint32_t>(size, largestChunk)),
                                    hevcParameterSets(*hvcC));
    VANTREL_LOG(Logger::DEBUG, std::string(83, '-'));
}

void ChunkLayoutWalk::takeVideoSize(std::uint32_t size)
{
    if (m_ref.videoSampleSizeMin == 0 || size < m_ref.videoSampleSizeMin) m_ref.videoSampleSizeMin = size;
    if (m_ref.videoSampleSizeMax == 0 || size > m_ref.videoSampleSizeMax) m_ref.videoSampleSizeMax = size;
}

// An interleave group ends with a chunk whose stop lies in another track that
// already has a chunk in the group; its byte total is only logged.
std::uint64_t ChunkLayoutWalk::closeGroup(const Chunk& chunk, std::uint64_t bytes)
{
    m_groupTracks.set(chunk.track);
    m_groupBytes += bytes;
    if (chunk.stopTrack < 0 || static_cast<std::uint32_t>(chunk.stopTrack) == chunk.track ||
        !m_groupTracks.test(static_cast<std::size_t>(chunk.stopTrack)))
        return 0;
    const std::uint64_t total = m_groupBytes;
    m_groupTracks.reset();
    m_groupBytes = 0;
    return total;
}

// A chunk of more than 2 GiB is no chunk of a real recording: its tables lie.
bool ChunkLayoutWalk::plausible(const Chunk& chunk, const ChunkCount& count) const
{
    if (count.bytes <= largestChunk && count.samples <= largestChunk) return true;
    VANTREL_LOG(Logger::WARNING, "chunk at " << chunk.start << " holds " << count.bytes << " bytes in "
                                             << count.samples << " samples, more than a chunk can: not used");
    return false;
}

void ChunkLayoutWalk::takeAudioChunk(const Chunk& chunk, const ChunkCount& count,
    std::optional<std::int32_t> stopGap, const std::string& head)
{
    const std::int32_t audioTracks = m_ref.audio.tracks;
    const std::int32_t index = audioIndexOf(chunk.track);
    noteTrackOrder(index, count.bytes);
    // Tracks of another codec tell nothing of the first codec's chunks, nor
    // do tracks left out.
    if (index < 0 || index >= audioTracks) return;
    if (m_audioGroupPosition == audioTracks) {
        m_ref.audioChunksSizeAll = 0;
        m_ref.audioChunksStopGap = 0;
        m_ref.audioStopGapKnown = false;
        m_audioGroupPosition = 0;
        m_audioGroup.clear();
    }
    const std::uint64_t groupBytes = static_cast<std::uint64_t>(m_ref.audioChunksSizeAll) + count.bytes;
    if (m_audioGroupPosition < audioTracks && groupBytes <= largestChunk) {
        m_ref.audioChunkSize = static_cast<std::int32_t>(count.bytes);
        if (m_ref.audioChunksStopGap == 0 && stopGap) {
            m_ref.audioChunksStopGap = *stopGap;
            m_ref.audioStopGapKnown = true;
        }
        m_ref.audioChunksSizeAll = static_cast<std::int32_t>(groupBytes);
        ++m_audioGroupPosition;
        m_ref.audioSamplesPerChunk = static_cast<std::int32_t>(count.samples);
        m_audioGroup.push_back({index, static_cast<std::int64_t>(count.bytes)});
        if (m_audioGroupPosition == audioTracks && eachTrackOnce(m_audioGroup)) m_ref.audioGroupLayout = m_audioGroup;
    }
    m_ref.audio.dataStart = head.empty() ? 0 : static_cast<std::uint8_t>(head[0]);
}

void ChunkLayoutWalk::noteTrackOrder(std::int32_t index, std::uint64_t bytes)
{
    if (index < 0 || index >= m_ref.audio.tracks + m_ref.ownCodecTrackCount) return;
    std::vector<AudioChunkShare>& order = m_ref.audioTrackOrder;
    const auto known = std::find_if(order.begin(), order.end(), [&](const AudioChunkShare& share) { return share.track == index; });
    const auto chunk = static_cast<std::int64_t>(bytes);
    if (known == order.end()) order.push_back({index, chunk});
    else known->bytes = std::max(known->bytes, chunk);
}

std::int32_t ChunkLayoutWalk::audioIndexOf(std::uint32_t track) const
{
    const QTTrack* record = m_ref.getTrack(track);
    const std::uint32_t count = std::min<std::uint32_t>(m_ref.file->audioTrackCount, QT_MAX_TRACKS);
    for (std::uint32_t i = 0; i < count; ++i)
        if (m_ref.file->audioTracks[i] == record) return static_cast<std::int32_t>(i);
    return -1;
}

void ChunkLayoutWalk::takeVideoChunk(const ChunkCount& count, std::optional<std::int32_t> stopGap)
{
    if (m_ref.videoSamplesPerChunk == 0) m_ref.videoSamplesPerChunk = static_cast<std::int32_t>(count.samples);
    if (m_ref.videoChunksStopGap == 0 && stopGap) {
        m_ref.videoChunksStopGap = *stopGap;
        m_ref.videoStopGapKnown = true;
    }
}

void RefFile::analyseChunks()
{
    if (!isOpen()) return;
    VANTREL_LOG(Logger::NOTICE, "---------reffile analyse (chunks)----------");
    // The parsed movie's own stream: one record of the reference's read errors.
    ChunkLayoutWalk(*this, file->bytes(), movieFileSize()).run();
    if (audioChunksSizeAll == 0) audioChunksSizeAll = defaultAudioChunksSizeAll;
    analyseVideoSamples();
    readDataTracks();
    composeFingerprint();
    VANTREL_LOG(Logger::NOTICE, "---------reffile analyse complete----------");
}
