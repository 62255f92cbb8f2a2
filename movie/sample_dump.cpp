// Writing the collected samples: each is read again from the input, in
// bounded pieces, and appended to the clip and to the raw streams, up to the
// "save" percentage of each kind.

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/AudioTrackSplit.h"
#include "movie/OpenGop.h"
#include "movie/SampleBytes.h"
#include "movie/chance_audio.h"
#include "qt/codec_table.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>

namespace {

constexpr std::uint64_t copyWindowSize = 1048576;
// A picture's sequence header, its extensions and quantiser matrices and
// the GOP header lie within these first bytes.
constexpr std::uint32_t kOpenGopHeadBytes = 1024;

// bytes × percent / 100, truncated; in floating point so that no product overflows.
std::int64_t savedPortion(std::int64_t bytes, std::int32_t percent)
{
    const double portion = std::trunc(static_cast<double>(bytes) * percent / 100.0);
    return static_cast<std::int64_t>(std::clamp(portion, -9.0e18, 9.0e18));
}

QTSampleSource sourceOf(const SampleBytes& bytes)
{
    return [&bytes](std::uint32_t from, std::uint32_t& count) {
        count = bytes.pieceAt(from);
        return bytes.readPiece(from, count);
    };
}

// Sample bytes go from the input file to the movie file inside the system
// when it can: one copy of the bytes instead of a read and a write; none
// when they were copied there while the scan went on.
QTSampleCopy copyOf(const SampleBytes& bytes, const ClipWriteAhead& writtenAhead)
{
    return [&bytes, &writtenAhead](int movieFd, std::uint64_t at, std::uint32_t size) {
        if (size != bytes.size()) return false;
        return writtenAhead.holds(at, bytes.offset(), size) || bytes.copyTo(movieFd, at);
    };
}

class DumpProgress {
public:
    explicit DumpProgress(std::int64_t total) : m_total(total), m_lastReport(std::time(nullptr)) {}
    void report(std::int64_t done)
    {
        const std::time_t now = std::time(nullptr);
        if (std::difftime(now, m_lastReport) < 1.0) return;
        m_lastReport = now;
        const double percent = m_total > 0 ? static_cast<double>(done) / static_cast<double>(m_total) * 100.0 : 0.0;
        VANTREL_LOG(Logger::INFO, "progress ofs=" << std::setw(12) << done << " - " << percent << "%");
    }

private:
    std::int64_t m_total;
    std::time_t m_lastReport;
};

}  // namespace

// The audio found in a run of contiguous bytes is shared among the audio
// tracks as the reference lays its audio group out after a picture.
class OutputMovie::AudioRunPieces {
public:
    explicit AudioRunPieces(OutputMovie& movie)
        : m_movie(movie)
        , m_group(movie.refFile ? movie.refFile->getAudioGroupLayout() : std::vector<AudioChunkShare>{})
    {
    }

    // PCM audio of several tracks in the reference's layout; the tracks
    // written ("at") may be fewer.
    bool active() const
    {
        return m_movie.audio.tracks > 0 && m_group.size() > 1 && isPcmCodec(m_movie.audio.codec);
    }

    // The bytes of the sample at `index` of the movie's samples.
    void dump(std::size_t index, const SampleBytes& bytes)
    {
        if (m_next == m_pieces.size()) startRun(index);
        // A sample with no bytes in the input still takes its place in the run.
        const std::uint32_t size = m_movie.samples[index].size;
        for (std::uint32_t done = 0; done < size && m_next < m_pieces.size();) {
            AudioChunkShare& piece = m_pieces[m_next];
            const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(piece.bytes, size - done));
            // Tracks beyond those written ("at") are left out.
            if (piece.track < m_movie.audio.tracks && !bytes.empty())
                m_movie.dumpAudioPiece(piece.track, bytes.part(done, count), bytes.offset() + done);
            done += count;
            piece.bytes -= count;
            if (piece.bytes == 0) ++m_next;
        }
    }

private:
    // The run that begins with the sample at `index`: it ends before the
    // first sample that is not found audio or does not follow on.
    void startRun(std::size_t index)
    {
        const std::vector<Sample>& samples = m_movie.samples;
        std::int64_t total = 0;
        for (std::size_t i = index; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            if (!s.isAudio() || s.track >= 0 || (i > index && s.offset != samples[i - 1].offset + samples[i - 1].size))
                break;
            total += s.size;
        }
        m_pieces = splitAudioRun(m_group, total, m_movie.pcmFrameBytes(Sample::Audio));
        m_next = 0;
    }

    OutputMovie& m_movie;
    std::vector<AudioChunkShare> m_group;
    std::vector<AudioChunkShare> m_pieces;
    std::size_t m_next = 0;
};

bool OutputMovie::dump()
{
    const bool written = dumpSamples();
    // The clip file made ahead is the clip now, or not wanted.
    m_writeAhead.drop();
    return written;
}

bool OutputMovie::dumpSamples()
{
    // After a failed write (a full disk) nothing more is written.
    if (m_writeAhead.failedWriting()) noteWriteAheadFailure();
    if (m_outputFailed) return false;
    if (samples.empty()) {
        VANTREL_LOG(Logger::NOTICE, "nothing to dump");
        return !m_outputFailed;
    }
    ScanBuffer input(inputName, copyWindowSize);
    cutUnwrittenTail(input);
    if (!isPcmCodec(audio.codec) && onlyScatteredAudio(samples)) {
        VANTREL_LOG(Logger::WARNING, "only " << samples.size() << " scattered audio frames and no picture found: "
                                             << "taken as chance matches, not as a recording; nothing written");
        return !m_outputFailed;
    }
    if (soundWithoutItsPictures()) return !m_outputFailed;
    if (!playableSetup()) {
        m_outputFailed = true;
        return false;
    }
    m_dumpedSamples = true;
    settleCompositionOffsets();
    VANTREL_LOG(Logger::NOTICE, "dumping " << savePercent << "% of " << outputName << "...");
    ensure_created();
    create_video_track();
    create_audio_tracks();
    create_data_tracks();
    carryEdits();
    carryTrackReferences();
    m_soundSpan = clipSoundSpan();

    PieceReader reader(input);
    const std::int64_t videoLimit = savedPortion(videoBytes, savePercent);
    const std::int64_t audioLimit = savedPortion(audioBytes, savePercent);
    std::int64_t videoWritten = 0;
    std::int64_t audioWritten = 0;
    std::int64_t done = 0;
    DumpProgress progress(audioBytes + videoBytes);
    VANTREL_LOG(Logger::NOTICE, "dumping total video size: " << videoLimit);
    VANTREL_LOG(Logger::NOTICE, "dumping total audio size: " << audioLimit);

    AudioRunPieces audioRuns(*this);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const Sample& sample = samples[index];
        // The whole movie is written whole: data samples may come after the
        // last picture and sound (a timed text's last sample, rebuilt tables).
        if (savePercent < 100 && videoWritten >= videoLimit && audioWritten >= audioLimit) {
            VANTREL_LOG(Logger::NOTICE, "save portion reached");
            break;
        }
        // A sample that does not lie wholly inside the input gives no bytes,
        // which the container library refuses with its size message.
        const SampleBytes bytes = SampleBytes::inInput(reader, sample.offset, sample.size);
        if (sample.isVideo()) {
            if (videoWritten >= videoLimit) continue;
            dump_video_samples(bytes, sample.compofs, sample.key);
            write_raw_video(bytes, video.videoClass.family());
            videoWritten += bytes.size();
        } else if (sample.isAudio()) {
            if (audioWritten >= audioLimit) continue;
            if (sample.track >= 0) dumpAudioPiece(sample.track, bytes, sample.offset);
            else if (audioRuns.active()) audioRuns.dump(index, bytes);
            else dump_audio_samples(bytes, sample.offset, sample.compofs, sample.decoded);
            audioWritten += bytes.size();
        } else if (sample.track >= 0) {
            if (clipFile) dumpDataSample(sample.track, bytes);
        } else {
            dump_meta_samples(bytes, sample.offset);
            write_raw_audio(bytes);
            audioWritten += bytes.size();
        }
        done += bytes.size();
        progress.report(done);
        if (clipFile && clipFile->writeFailed) m_outputFailed = true;
        if (m_outputFailed) break;
    }
    if (!m_outputFailed) dumpKeptDataSamples(reader);
    // The writer's reads are done: its lines come before the run's summary.
    input.logPendingReadError();
    m_unreadableBytes += input.unreadableBytes();
    m_writtenSampleBytes += static_cast<std::uint64_t>(done);
    VANTREL_LOG(Logger::NOTICE, "dump completed");
    m_soundSpan.tell(outputName);
    flushRawStreams();
    return !m_outputFailed;
}

SoundSpan OutputMovie::clipSoundSpan() const
{
    const QTTrack* pictures = clipFile ? clipFile->videoTrack : nullptr;
    if (!pictures) return {0, 0, 0, 0};
    const auto count = static_cast<std::uint64_t>(
        std::count_if(samples.begin(), samples.end(), [](const Sample& sample) { return sample.isVideo(); }));
    if (!refFile) return {count, pictures->sampleDuration, pictures->mediaTimescale, 0};
    std::vector<const QTTrack*> sounds;
    for (std::int32_t i = 0; refFile->getAudioTrack(i) != nullptr; ++i) sounds.push_back(refFile->getAudioTrack(i));
    return {count, pictures->sampleDuration, pictures->mediaTimescale, refFile->getAudioSamplesPerChunk(),
        SoundSpan::soundShareOf(refFile->getVideoTrack(), refFile->getAudioTrack(0)),
        SoundSpan::leadOf(refFile->getVideoTrack(), sounds)};
}


void OutputMovie::dump_video_samples(const SampleBytes& bytes, std::uint32_t compofs, bool key)
{
    if (!clipFile) return;
    VANTREL_LOG(Logger::TRACE, "dump_video_samples");
    const bool partial = key && partialSyncPicture(bytes);
    QTAddSampleFrom(clipFile, clipFile->videoTrack, bytes.size(), static_cast<std::int32_t>(compofs), sourceOf(bytes),
                    copyOf(bytes, m_writeAhead), key && !partial);
    if (partial) QTMarkPartialSync(clipFile->videoTrack);
}

// QuickTime movies tell open-GOP pictures apart, and so does a reference
// that lists some; elsewhere every key picture is a sync sample.
bool OutputMovie::partialSyncPicture(const SampleBytes& bytes) const
{
    const QTTrack* reference = refFile ? refFile->getVideoTrack() : nullptr;
    const QTTrack* pictures = clipFile ? clipFile->videoTrack : nullptr;
    if (!pictures || pictures->sampleCount == 0 || video.videoClass.family() != CodecFamily::Mpeg2) return false;
    if (QTIsoFamily(clipFile->ftyp) && !(reference && !reference->partialSync.empty())) return false;
    std::uint32_t count = std::min<std::uint32_t>(bytes.size(), kOpenGopHeadBytes);
    const std::uint8_t* head = count ? bytes.readPiece(0, count) : nullptr;
    return head && opensOpenGop(std::span(head, count));
}

void OutputMovie::dump_audio_samples(const SampleBytes& bytes, std::uint64_t offset, std::uint32_t compofs,
    bool decoded)
{
    (void)compofs;  // audio samples always get composition offset 0
    if (clipFile) VANTREL_LOG(Logger::TRACE, "dump_audio_samples");
    if (audio.tracks <= 1) {
        dumpAudioPiece(0, bytes, offset, decoded);
        return;
    }
    // One chunk per track, one after the other, as the reference interleaves
    // them. An unknown chunk size (0 or negative) gives every track nothing.
    const std::int32_t chunkSize = refFile ? std::max(refFile->getAudioChunkSize(), 0) : 0;
    const std::int32_t tracks = std::min<std::int32_t>(audio.tracks, QT_MAX_TRACKS);
    std::uint32_t position = 0;
    for (std::int32_t i = 0; i < tracks; ++i) {
        const std::uint32_t count = std::min(bytes.size() - position, static_cast<std::uint32_t>(chunkSize));
        dumpAudioPiece(i, bytes.part(position, count), offset);
        position += count;
        if (position == bytes.size()) break;
    }
}

void OutputMovie::dumpAudioPiece(std::int32_t track, const SampleBytes& bytes, std::uint64_t offset, bool decoded)
{
    const bool exists = track >= 0 && static_cast<std::size_t>(track) < m_clipAudioTracks.size();
    QTTrack* clipTrack = exists ? m_clipAudioTracks[static_cast<std::size_t>(track)] : nullptr;
    const std::uint32_t admitted = clipTrack ? m_soundSpan.admit(*clipTrack, bytes.size(), decoded) : bytes.size();
    if (admitted == 0 && bytes.size() > 0) return;
    const SampleBytes kept = admitted < bytes.size() ? bytes.part(0, admitted) : bytes;
    // A raw stream is of one codec and one track: the first; it leaves out
    // the sound the clip refused.
    if (track == 0) write_raw_audio(kept);
    if (!clipFile) return;
    QTAddSampleFrom(clipFile, clipTrack, kept.size(), 0, sourceOf(kept), copyOf(kept, m_writeAhead));
    if (check) check_sample(clipTrack, refFile ? refFile->getAudioTrack(track) : nullptr, offset);
}

void OutputMovie::dump_meta_samples(const SampleBytes& bytes, std::uint64_t offset)
{
    (void)offset;
    if (!clipFile) return;
    VANTREL_LOG(Logger::TRACE, "dump_meta_samples");
    QTAddSampleFrom(clipFile, clipFile->getMetaTrack(), bytes.size(), 0, sourceOf(bytes), copyOf(bytes, m_writeAhead));
}

void OutputMovie::dumpDataSample(std::int32_t track, const SampleBytes& bytes)
{
    const bool exists = track >= 0 && static_cast<std::size_t>(track) < m_clipDataTracks.size();
    QTTrack* clipTrack = exists ? m_clipDataTracks[static_cast<std::size_t>(track)] : nullptr;
    if (!clipTrack) return;
    QTAddSampleFrom(clipFile, clipTrack, bytes.size(), 0, sourceOf(bytes), copyOf(bytes, m_writeAhead));
}
