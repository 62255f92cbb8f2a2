// Opening, closing and naming the clip files of a run.

#include "core/logging.h"
#include "movie/ClipNames.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>
#include <cstring>

void OutputMovie::ensure_created()
{
    if (baseName.empty() || clipFile) return;
    VANTREL_LOG(Logger::DEBUG, "ensure_created");
    // Every clip is checked: a later clip's name may reach the input too.
    if (!mayWrite(outputName)) {
        m_outputFailed = true;
        return;
    }
    MovieParams reference = clipMovieParams();
    reference.fillPlayableDefaults();
    const std::string& writingName = clipWritingName();
    clipFile = m_writeAhead.takeClip(writingName, reference);
    if (!clipFile) clipFile = QTCreate(writingName, reference.timescale, 0, reference.ftyp);
    if (!clipFile) {
        // The container library has said why; the name stays for the next try.
        m_outputFailed = true;
        return;
    }
    clipFile->hevcLayout = hevcLayout;
    const QTTrack* refAudio = refFile ? refFile->getAudioTrack(0) : nullptr;
    if (refAudio && refAudio->fixedSampleSize != 0) {
        audioSampleDuration = refAudio->sampleDuration;
        audioFixedSampleSize = refAudio->fixedSampleSize;
    }
    if (const QTTrack* refVideo = refFile ? refFile->getVideoTrack() : nullptr)
        std::memcpy(clipFile->videoMatrix, refVideo->matrix, sizeof clipFile->videoMatrix);
}

bool OutputMovie::clipNamesCreatable(bool laterClips) const
{
    if (baseName.empty()) return true;
    if (!PendingFile(outputName).mayBeCreated("option -o")) return false;
    if (!laterClips) return true;
    const std::string laterClip = clipFileName(baseName, extension, triedLaterClip);
    return PendingFile(laterClip).mayBeCreated("option -o " + outputName + " with -nfd, clip");
}

const std::string& OutputMovie::clipWritingName()
{
    if (!m_clipPending || m_clipPending->name() != outputName) m_clipPending = std::make_unique<PendingFile>(outputName);
    return m_clipPending->writingName();
}

MovieParams OutputMovie::clipMovieParams() const
{
    return refFile ? refFile->getMovieParams() : MovieParams();
}

// Samples no later find can change go into the clip file while the scan goes
// on. Only the whole clip of a movie output does: a save portion, or a clip
// already open, writes its own way.
void OutputMovie::writeSettledAhead()
{
    if (m_writeAhead.failedWriting()) noteWriteAheadFailure();
    std::size_t settled = firstRecentSample();
    // Sound after the last picture may yet turn out to be the clip's end
    // (see cutUnwrittenTail): it waits for the next picture.
    if (!video.codec.empty()) {
        const bool pictureKnown = m_lastPicture < samples.size() && samples[m_lastPicture].isVideo();
        settled = std::min(settled, pictureKnown ? m_lastPicture + 1 : std::size_t{0});
    }
    if (!m_writeAhead.due(settled) || baseName.empty() || clipFile || savePercent != 100 || inputName.empty() ||
        m_outputFailed)
        return;
    if (!m_writeAhead.started()) {
        MovieParams reference = clipMovieParams();
        // The warning of an unknown time scale is the dump's to give.
        reference.fillPlayableDefaultsSilently();
        if (!m_writeAhead.start(inputName, clipWritingName(), reference)) return;
    }
    m_writeAhead.handOver(samples, settled);
}

void OutputMovie::noteWriteAheadFailure()
{
    if (m_outputFailed) return;
    VANTREL_LOG(Logger::ERROR, "cannot write movie " << outputName << ": " << m_writeAhead.writeError()
                                                     << "; stopping");
    m_outputFailed = true;
    m_writeAhead.drop();
}

void OutputMovie::reset_clip(bool clearSamples)
{
    VANTREL_LOG(Logger::DEBUG, "reset_clip");
    m_writeAhead.drop();
    if (clipFile) {
        printTotals();
        // The container library logs what failed; the run must not end as a success.
        if (!QTClose(clipFile)) m_outputFailed = true;
        clipFile = nullptr;
        // Only a whole clip of a run that has written everything so far
        // takes its name.
        if (m_clipPending && (m_outputFailed || !m_clipPending->commit())) {
            m_outputFailed = true;
            m_clipPending->discard();
        }
        m_clipPending.reset();
        ++clipCounter;
        outputName = clipFileName(baseName, extension, clipCounter);
    }
    audioBytes = 0;
    videoBytes = 0;
    if (!clearSamples) return;
    samples.clear();
    m_lastPicture = noPicture;
}

void OutputMovie::next_clip()
{
    reset_clip(true);
    VANTREL_LOG(Logger::INFO, "next clip: " << outputName);
}

void OutputMovie::printTotals() const
{
    VANTREL_LOG(Logger::INFO, "total video size: " << videoBytes);
    VANTREL_LOG(Logger::INFO, "total audio size: " << audioBytes);
}
