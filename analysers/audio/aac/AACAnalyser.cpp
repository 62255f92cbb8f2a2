#include "analysers/audio/aac/AACAnalyser.h"

#include "analysers/ScanInfo.h"
#include "analysers/audio/aac/AacFillLedSearch.h"
#include "analysers/framing/AVC1Layout.h"
#include "analysers/framing/HEVCLayout.h"
#include "analysers/framing/StartCodeSearch.h"
#include "analysers/walkpool/WalkPool.h"
#include "core/byte_blocks.h"
#include "core/cpu_count.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <iomanip>
#include <utility>

namespace {
// Whether start-code video of the family resumes at offset with a picture or
// the headers in front of one.
bool videoResumesAt(CodecFamily family, ScanBuffer& input, std::int64_t offset)
{
    // The reference's chunk figure is that of its last chunk, often the
    // longer flush at the end of a short movie, while chunks between
    // pictures may hold a single frame. Such a chunk is taken only when a
    // picture (or the headers in front of one) begins right after it.
    if (family != CodecFamily::Mpeg2 && family != CodecFamily::Mpeg4) return false;
    const ScanBlock next = input.readBlock(static_cast<std::uint64_t>(offset), 4);
    return next.size() >= 4 && opensPicture(family, next.data());
}

// Whether H.264 or H.265 video resumes at offset: a unit of the family no
// longer than the reference's pictures allow, wholly inside the input.
bool unitResumesAt(CodecFamily family, ScanBuffer& input, std::int64_t offset, const ReferenceLimits& limits)
{
    if (family != CodecFamily::Avc && family != CodecFamily::Hevc) return false;
    constexpr std::int64_t kHeadBytes = 6;
    const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(offset), kHeadBytes);
    if (head.size() < kHeadBytes) return false;
    const auto inputSize = static_cast<std::int64_t>(input.fileSize());
    if (family == CodecFamily::Avc)
        return avc1::unitJoinsRun({head.data(), head.size()}, offset, inputSize, limits.avcSliceLength);
    return hevc::looksLikeUnit(head.data(), limits.hevcSliceLength)
        && offset + 4 + readBE32(head.data()) <= inputSize;
}
}

AACAnalyser::AACAnalyser(OutputMovie* movie, ScanView scan)
    : StreamAnalyser(movie, scan)
    , m_poolOfSeveral(WalkPool::threadsFor(cpu_count::usableCpus()) >= 2)
    , m_audio(*movie, scan.settings)
{
}

bool AACAnalyser::isActive()
{
    // With the audio codec still unknown the MPEG-4 Part 2 analyser may name
    // AAC during the scan, so the analyser stays in the line-up for it.
    const CodecFamily audio = m_movie->audio.family();
    const bool mp4vMayNameAac = audio == CodecFamily::None && m_movie->video.videoClass.admits(CodecFamily::Mpeg4);
    // Audio known to be another codec is never searched for AAC frames.
    const bool aacAsked = m_settings.aac && audio == CodecFamily::None;
    return aacAsked || audio == CodecFamily::Aac || mp4vMayNameAac;
}

AacFrameHead::Lead AACAnalyser::lead()
{
    const RefFile* ref = m_movie->refFile;
    const std::uint8_t dataStart = ref != nullptr ? ref->audio.dataStart : 0;
    // Start-code video takes no positions: every candidate inside its
    // pictures is walked, and one-frame chunks are taken there. Its search
    // keeps to the reference chunk's first byte, half as many chance matches.
    const CodecFamily video = m_movie->video.videoClass.family();
    if (video == CodecFamily::Mpeg4 || video == CodecFamily::Mpeg2) return {dataStart, 0xFF};
    return m_audio.lead(dataStart);
}

bool AACAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    if (!m_settings.aac || offset <= m_lastEnd || offset < m_settledBefore || available < 1) return false;
    if (framesSettledFrom(offset) > offset) return false;
    if (m_movie->refFile == nullptr) return false;
    const std::span<const std::uint8_t> bytes(window, available);
    const bool mayStart = (lead().admits(window[0]) && mayStartChunk(m_audio.walkedHeadRules(), bytes))
        || fillLedAtFrameStart(offset, bytes) || rightBeforePicture(bytes);
    if (!mayStart) m_repeats.settledByBytes(offset, offset + 1);
    return mayStart;
}

bool AACAnalyser::mayStartChunk(const AacFrameHead* rules, std::span<const std::uint8_t> bytes)
{
    // A walk from a head the rules refuse decodes no frame and makes no
    // chunk: refused here, in the search, not one walk at a time.
    return rules == nullptr
        || rules->mayStartFrame(bytes.first(std::min<std::size_t>(bytes.size(), AacFrameHead::usefulBytes)));
}

std::uint32_t AACAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    const RefFile* ref = m_movie->refFile;
    if (!m_settings.aac || ref == nullptr) return count;
    noteMediaDataStart(offset, window, count, available);
    std::uint32_t from = 0;
    const std::int64_t refusedTo = framesSettledFrom(std::max({offset, m_lastEnd + 1, m_settledBefore}));
    if (offset < refusedTo) {
        const std::int64_t refused = refusedTo - offset;
        if (refused >= count) return count;
        from = static_cast<std::uint32_t>(refused);
    }
    auto found = static_cast<std::uint32_t>(firstHead(offset, window, from, count, available));
    for (const std::int64_t frameStart : {m_state.lastVideoEnd, m_mediaDataStart}) {
        const std::int64_t at = frameStart - offset;
        if (at >= from && at < found
            && fillLedAtFrameStart(frameStart, {window + at, static_cast<std::size_t>(available - at)}))
            found = static_cast<std::uint32_t>(at);
    }
    found = firstBeforePicture(window, from, found, available);
    m_repeats.settledByBytes(offset, offset + found);
    return found;
}

std::size_t AACAnalyser::firstHead(std::int64_t offset, const std::uint8_t* window, std::uint32_t from,
    std::uint32_t count, std::uint32_t available)
{
    const AacFrameHead::Lead first = lead();
    AacHeadSearch* search = m_audio.walkedHeadSearch(first);
    if (search == nullptr) return byte_blocks::firstMasked(window, from, count, first.value, first.mask);
    if (nearSettledFrames(offset + from)) return search->firstKeepingVerdicts(window, from, count, available);
    return m_audio.firstCandidate(*search, offset, window, from, count, available);
}

bool AACAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    const std::int64_t clearEnd = std::exchange(m_othersClearEnd, 0);
    for (;;) {
        analyseAt(offset, input);
        if (m_handedOver) return false;
        const std::int64_t settled = m_settledBefore;
        refuseRepeatedBytes(offset, input);
        if (m_settledBefore != settled) m_repeats.forget();
        const std::int64_t next
            = walkOn(framesSettledFrom(std::max(offset + 1, m_settledBefore)) - 1, clearEnd, input);
        if (next >= clearEnd) return false;
        offset = next;
    }
}

void AACAnalyser::analyseAt(std::int64_t offset, ScanBuffer& input)
{
    m_handedOver = false;
    planCandidateWalks(input, offset);
    if (picturesEndUnseen()) {
        const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(offset), 5, m_lookedBack);
        if (rightBeforePicture({head.data(), head.size()})) {
            handOverBeforePicture(offset, input);
            return;
        }
    }
    const std::int32_t walked
        = m_audio.walkCandidate(input, offset, chunkWalkBytes, m_boundaries, !nearSettledFrames(offset));
    if (!isChunk(m_boundaries, input)) {
        settleRepeats(offset, walked, input);
        return;
    }
    m_repeats.forget();
    if (fillLedAmidPicture(input)) return;
    chainPastWalkLimit(input);
    if (endBeforePicture(input) && !isChunk(m_boundaries, input)) return;
    if (picturesEndUnseen()) {
        const std::int64_t fillLed = fillLedFrameEndingAt(offset, input);
        if (fillLed >= 0) m_boundaries.insert(m_boundaries.begin(), fillLed);
    }
    // The chunk may change what the walks after it read as frames.
    m_framesSettled = {};
    handOverChunk(input);
}

void AACAnalyser::handOverChunk(ScanBuffer& input)
{
    const std::int64_t offset = m_boundaries.front();
    VANTREL_LOG(Logger::INFO, "AAC c at " << std::setw(11) << offset << "  size=" << std::setw(10)
                                          << m_boundaries.back() - offset);
    m_handedOver = true;
    m_movie->audio.codec = "mp4a";
    m_audio.handOverFrames(input, m_boundaries, "AAC s at ", 11, 10);
    m_lastEnd = m_boundaries.back() - 1;
    // The MPEG-4 Part 2 frame held open ends before the first chunk after it.
    if (m_movie->video.videoClass.family() == CodecFamily::Mpeg4 && m_state.frameEnd < m_state.frameStart)
        m_state.frameEnd = offset - 1;
}

bool AACAnalyser::fillLedAmidPicture(ScanBuffer& input)
{
    // Noise opens with a fill element's id one byte in eight, and the
    // element's count may reach anywhere: such a walk is sound only where a
    // picture follows it, as it does every chunk of these recordings.
    if (!picturesEndUnseen() || m_boundaries.size() < 2) return false;
    const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(m_boundaries.front()), 1);
    if (head.size() < 1 || !opensWithFillId(head.data()[0]) || lead().admits(head.data()[0])) return false;
    return !videoResumesAt(m_movie->video.videoClass.family(), input, m_boundaries.back());
}

bool AACAnalyser::endBeforePicture(ScanBuffer& input)
{
    // Only H.264 tells its pictures by a slice header: a frame of chance
    // decoded from a picture's length prefix ends the chunk before it.
    if (m_movie->video.videoClass.family() != CodecFamily::Avc) return false;
    if (!m_pictureHeads) m_pictureHeads.emplace(m_movie->video.avcC);
    const auto inputSize = static_cast<std::int64_t>(input.fileSize());
    for (std::size_t i = 0; i + 1 < m_boundaries.size(); ++i) {
        const ScanBlock head = input.readBlock(static_cast<std::uint64_t>(m_boundaries[i]), AVC1PictureHead::headBytes);
        if (!m_pictureHeads->opensPicture({head.data(), head.size()}, m_boundaries[i], inputSize,
                m_settings.limits.avcSliceLength))
            continue;
        VANTREL_LOG(Logger::DEBUG, "AAC   walk ends before the picture at " << m_boundaries[i]);
        m_boundaries.resize(i + 1);
        return true;
    }
    return false;
}

void AACAnalyser::settleRepeats(std::int64_t offset, std::int32_t covered, ScanBuffer& input)
{
    const bool frames = m_boundaries.size() > 1;
    if (covered < 0 || input.unreadableBytes() != 0 || (frames && !m_settlesWalksOfFrames)) {
        m_repeats.forget();
        return;
    }
    // A walk of no frame makes no chunk whatever lies around it. One of
    // frames is judged by its bytes, the video family and the reference's
    // chunks; besides, a picture ending right before it, or its frame ending
    // the input or right before a unit wholly inside the input, makes it a
    // chunk. A walk of the same bytes later on ends farther from the
    // input's end, where no more units fit, and its reach stays inside the
    // input: only a picture ending right before it may change its verdict.
    const std::int64_t end = frames ? m_repeats.walkedRefusedFrames(offset, input)
                                    : m_repeats.walkedNoFrame(offset, input);
    if (!m_repeats.settlesFrames()) {
        m_settledBefore = std::max(m_settledBefore, end);
        return;
    }
    if (end <= offset + 1) return;
    const CodecFamily video = m_movie->video.videoClass.family();
    if (offset + 1 > m_framesSettled.to || video != m_framesSettled.video) m_framesSettled = {offset + 1, end, video};
    m_framesSettled.to = std::max(m_framesSettled.to, end);
}

bool AACAnalyser::nearSettledFrames(std::int64_t position) const
{
    return m_framesSettled.to > 0 && position < m_framesSettled.to + kSettledNear;
}

std::int64_t AACAnalyser::framesSettledFrom(std::int64_t position) const
{
    const FramesSettled& settled = m_framesSettled;
    if (position < settled.from || position >= settled.to || m_movie->video.videoClass.family() != settled.video)
        return position;
    const std::int64_t pictureEnd = m_state.lastVideoEnd;
    return pictureEnd > 0 && pictureEnd >= position && pictureEnd < settled.to ? pictureEnd : settled.to;
}

void AACAnalyser::refuseRepeatedBytes(std::int64_t offset, ScanBuffer& input)
{
    // From every position whose reach stays inside a run of one byte value
    // a walk reads the same bytes, so one refused walk refuses them all.
    constexpr std::uint32_t reach = walkReach;
    std::uint32_t held = 0;
    const std::uint8_t* bytes = input.peek(static_cast<std::uint64_t>(offset), held);
    if (bytes == nullptr || held < reach || bytes[reach - 1] != bytes[0]) return;
    const std::uint32_t run = repeatedBytes(bytes, held);
    if (run >= reach) m_settledBefore = std::max(m_settledBefore, offset + run - reach + 1);
}

std::int32_t AACAnalyser::chunkFrames() const
{
    return m_movie->refFile != nullptr ? m_movie->refFile->getAudioSamplesPerChunk() : 0;
}

bool AACAnalyser::isChunk(std::span<const std::int64_t> boundaries, ScanBuffer& input) const
{
    // The boundaries are the start and the end of each frame: a walk that
    // decoded no frame is no chunk, even when the reference tells no chunk
    // size (a chunk of no bytes would end the picture held open before it).
    if (boundaries.size() < 2) return false;
    const CodecFamily video = m_movie->video.videoClass.family();
    const bool videoResumes = videoResumesAt(video, input, boundaries.back());
    // A reference cut before its audio tables tells no chunk size; a frame
    // or two of chance inside a picture would then pass for a chunk and cut
    // the picture, so start-code video must resume right after it.
    if (chunkFrames() <= 0 && (video == CodecFamily::Mpeg2 || video == CodecFamily::Mpeg4)) return videoResumes;
    // A chunk holds at least half as many frames as a reference chunk, or
    // fewer when its frames end exactly where the video resumes. Where the
    // reference's chunks hold more than one frame, or inside start-code
    // video's pictures, which the scan walks through, a frame alone is a
    // chunk only beside a picture, right after one or right before one:
    // noise decodes as a frame now and then, seldom as two in a row.
    const auto frames = static_cast<std::int64_t>(boundaries.size()) - 1;
    const bool halfAChunk = frames >= std::max<std::int64_t>(chunkFrames() / 2, 1);
    if (frames == 1 && !videoResumes && (chunkFrames() > 1 || picturesEndUnseen()))
        return besidePicture(boundaries.front(), boundaries.back(), input);
    return halfAChunk || videoResumes;
}

bool AACAnalyser::videoFollows(std::int64_t position, ScanBuffer& input) const
{
    const CodecFamily video = m_movie->video.videoClass.family();
    return videoResumesAt(video, input, position) || unitResumesAt(video, input, position, m_settings.limits);
}

bool AACAnalyser::besidePicture(std::int64_t start, std::int64_t end, ScanBuffer& input) const
{
    if ((m_state.lastVideoEnd > 0 && start == m_state.lastVideoEnd) || start == m_mediaDataStart) return true;
    // The recording's last frame may end it.
    if (end == static_cast<std::int64_t>(input.fileSize())) return true;
    return m_movie->refFile != nullptr && unitResumesAt(m_movie->video.videoClass.family(), input, end, m_settings.limits);
}

std::int64_t AACAnalyser::walkOn(std::int64_t offset, std::int64_t end, ScanBuffer& input)
{
    // The walks done ahead stand for the scan's own only over bytes it read
    // alike, and they skip heads no frame starts with, which must then make
    // no chunk either.
    if (!m_audio.walksCandidatesAhead() || offset + 1 >= end || input.unreadableBytes() != 0 || chunkFrames() < 2
        || nearSettledFrames(offset + 1))
        return end;
    bool refusedFrames = false;
    // The walks ahead know the lead's candidates only.
    const std::int64_t settleEnd = firstBeforePictureFrom(offset + 1, end, input);
    const AacWalkAhead::Settled settled = m_audio.settle(offset + 1, settleEnd,
        [&](std::int64_t, std::span<const std::int64_t> boundaries) {
            if (boundaries.size() < 2) return false;
            // Analysed where it lies, a walk of frames over repeated bytes
            // may settle a whole stretch at once.
            if (m_settlesWalksOfFrames || isChunk(boundaries, input)) return true;
            refusedFrames = true;
            return false;
        });
    if (refusedFrames)
        m_repeats.forget();
    else
        m_repeats.settledByBytes(offset + 1, settled.position);
    m_settledBefore = settled.position;
    return settled.stopped ? settled.position : end;
}

AACAnalyser::CandidateWalks AACAnalyser::wantedCandidateWalks(std::int64_t offset)
{
    // Start-code video: its analysers take no positions.
    const CodecFamily video = m_movie->video.videoClass.family();
    if (video == CodecFamily::Mpeg4 || video == CodecFamily::Mpeg2) return CandidateWalks::Every;
    if (video != CodecFamily::Avc) return CandidateWalks::None;
    // H.264 runs are taken whole: the scan asks for the chunks behind them.
    // Farther from the last run taken than its scout looks for the next one
    // (noise, bytes no picture reads as), it stops at every candidate, until
    // runs follow each other again: a picture of chance now and then is no
    // recording.
    constexpr int kRunsOfRecording = 8;
    // One pool thread walks what the scan's own search lists; several search too.
    const CandidateWalks everyOne = m_poolOfSeveral ? CandidateWalks::Every : CandidateWalks::Listed;
    // A new clip clears lastVideoEnd; the last run taken stays where it was.
    const std::int64_t videoEnd = m_state.lastVideoEnd;
    if (videoEnd > m_lastRunEnd) {
        m_runsNear = videoEnd - m_lastRunEnd <= AacWalkAhead::runReach ? m_runsNear + 1 : 1;
        m_lastRunEnd = videoEnd;
    }
    if (m_candidateWalks == everyOne)
        return m_runsNear >= kRunsOfRecording ? CandidateWalks::AfterRuns : everyOne;
    m_runsNear = 0;
    return offset - m_lastRunEnd > AacWalkAhead::runReach ? everyOne : CandidateWalks::AfterRuns;
}

void AACAnalyser::planCandidateWalks(ScanBuffer& input, std::int64_t from)
{
    if (m_movie->video.videoClass.family() == CodecFamily::None) return;
    const CandidateWalks wanted = wantedCandidateWalks(from);
    if (wanted == m_candidateWalks) return;
    m_candidateWalks = wanted;
    if (wanted == CandidateWalks::None || m_movie->refFile == nullptr) return;
    m_audio.walkCandidatesAhead(input, {lead(), chunkWalkBytes, from, wanted == CandidateWalks::AfterRuns,
                                           wanted == CandidateWalks::Listed, m_settings.limits.avcSliceLength});
}
