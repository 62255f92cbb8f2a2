/*
 * Collects the samples of the movie to be written and keeps them from overlapping. A found sample
 * passes a size check and a check for unreadable bytes, then admit claims its byte range, perhaps
 * shortened, and appendSample records it and updates the totals. Earlier finds win, except that
 * PCM chunks, whose edges are inexact, may move off a picture found later. The list, the claimed
 * ranges and the byte totals describe the same samples, so a change to one has to be carried to
 * the others.
 */
#include "movie/OutputMovie.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "core/text_conversion.h"
#include "movie/ClipNames.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"

#include <algorithm>
#include <cerrno>

OutputMovie::OutputMovie() = default;

// The streams are closed in the body, before the members that hold their pending files are
// destroyed.
OutputMovie::~OutputMovie()
{
    if (rawVideo) std::fclose(rawVideo);
    if (rawAudio) std::fclose(rawAudio);
}

void OutputMovie::reset()
{
    outputName.clear();
    inputName.clear();
    baseName.clear();
    extension.clear();
    m_writeAhead.drop();
    audio.setDefaults();
    video.setDefaults();
    samples.clear();
    // As long as this is noPicture, the next video sample counts as the clip's first and triggers
    // the cleanup of the sound before it.
    m_lastPicture = noPicture;
    claimed.clear();
    audioSampleDuration = 1024;
    audioFixedSampleSize = 0;
    check = false;
    refFile = nullptr;
    clipFile = nullptr;
    audioBytes = 0;
    videoBytes = 0;
    clipCounter = 0;
    rawAudio = nullptr;
    rawVideo = nullptr;
    m_clipPending.reset();
    m_rawAudioPending.reset();
    m_rawVideoPending.reset();
    hevcLayout = 0;
    m_dumpedSamples = false;
}

void OutputMovie::setOutputFile(const std::string& name)
{
    outputName = name;
    OutputNameParts parts = splitOutputName(name);
    baseName = std::move(parts.baseName);
    extension = std::move(parts.extension);
}

bool OutputMovie::open_raw_audio(const std::string& path)
{
    rawAudio = openRawStream(path, m_rawAudioPending, "option -oa");
    return rawAudio != nullptr;
}

bool OutputMovie::open_raw_video(const std::string& path)
{
    rawVideo = openRawStream(path, m_rawVideoPending, "option -ov");
    return rawVideo != nullptr;
}

// Opens the pending file's working name, not the path itself. Gives null when the path may not be
// written or the open fails; after a failed open the pending file is dropped too.
std::FILE* OutputMovie::openRawStream(const std::string& path, std::unique_ptr<PendingFile>& pending,
    const char* role)
{
    if (!mayWrite(path)) return nullptr;
    pending = std::make_unique<PendingFile>(path);
    std::FILE* file = std::fopen(pending->writingName().c_str(), "wb");
    if (!file) {
        pending->tellNotCreated(role, errno);
        pending.reset();
    }
    return file;
}

bool OutputMovie::acceptedSize(std::int32_t size, const ScanBuffer& input)
{
    // The sign is tested first, since a negative size would turn into a huge one in the cast. A
    // sample as large as the whole input is refused too.
    return size >= 0 && static_cast<std::uint64_t>(size) < input.fileSize();
}

bool OutputMovie::readable(const ScanBuffer& input, std::uint64_t offset, std::int32_t size, const char* kind)
{
    if (!input.unreadableIn(offset, static_cast<std::uint64_t>(size))) return true;
    VANTREL_LOG(Logger::INFO, kind << " sample at " << offset << " size=" << size << " holds unreadable bytes: left out");
    return false;
}

// Adds a picture, possibly shortened by admit. The clip's first picture also makes the sound
// collected before it go through cutUnwrittenHead.
bool OutputMovie::add_video_samples(ScanBuffer& input, std::uint64_t offset, std::int32_t size,
                                    std::uint32_t compofs, bool key)
{
    VANTREL_LOG(Logger::DEBUG, "add_video_samples");
    if (!acceptedSize(size, input)) {
        VANTREL_LOG(Logger::ERROR, "add_video_samples: invalid size (" << size << ")");
        return false;
    }
    if (!readable(input, offset, size, "video")) return false;
    const std::uint32_t admitted = admit(offset, static_cast<std::uint32_t>(size), Sample::Video);
    // An admitted size of 0 means refusal only if bytes were asked for; an empty sample goes on.
    if (admitted == 0 && size > 0) return false;
    if (noCompositionOffsets) compofs = 0;
    // Has to be taken before appendSample, which sets m_lastPicture.
    const bool firstPicture = m_lastPicture == noPicture;
    appendSample(offset, admitted, Sample::Video, compofs, -1, key);
    if (!firstPicture) return true;
    // The sound found so far that lies in front of the clip's first picture
    // loses its runs of one byte value (see cutUnwrittenHead); what is left
    // out goes in one pass, not one erase a sample.
    std::vector<bool> leftOut(samples.size(), false);
    // Begins at the sample before the picture just appended, which is the last one.
    for (std::size_t i = samples.size() - 1; i-- > 0;) {
        Sample& sample = samples[i];
        // Works on copies, so the sample still has its old size when the byte total is corrected.
        std::uint64_t soundOffset = sample.offset;
        auto soundSize = static_cast<std::int32_t>(sample.size);
        const bool kept = !sample.isAudio() || cutUnwrittenHead(input, soundOffset, soundSize);
        // Takes off what was cut: a 1000-byte sample cut to 800 lowers the total by 200, one left
        // out by the full 1000. Samples that are not sound change nothing.
        audioBytes -= static_cast<std::int64_t>(sample.size) - (kept ? soundSize : 0);
        if (kept) {
            sample.offset = soundOffset;
            sample.size = static_cast<std::uint32_t>(soundSize);
        } else {
            leftOut[i] = true;
        }
    }
    // Moves the kept samples down in their order and then cuts the tail off.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!leftOut[i]) samples[kept++] = samples[i];
    samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(kept), samples.end());
    // The removals shifted the picture's index; it is still the last sample.
    m_lastPicture = samples.size() - 1;
    return true;
}

void OutputMovie::retime_video_sample(std::size_t index, std::uint32_t compofs)
{
    // An index past the end or one that is not a picture is ignored.
    if (index < samples.size() && samples[index].isVideo()) samples[index].compofs = noCompositionOffsets ? 0 : compofs;
}

bool OutputMovie::addAudioSample(ScanBuffer& input, std::uint64_t offset, std::int32_t size, std::uint32_t compofs,
    std::int32_t track)
{
    return addAudio(input, offset, size, compofs, track, false);
}

bool OutputMovie::addDecodedAudioFrame(ScanBuffer& input, std::uint64_t offset, std::int32_t size)
{
    return addAudio(input, offset, size, 0xFFFFFFFFu, -1, true);
}

// The common path of both audio entry points. The order matters: the head is cut before admit, so
// that only the bytes left over are claimed and recorded.
bool OutputMovie::addAudio(ScanBuffer& input, std::uint64_t offset, std::int32_t size, std::uint32_t compofs,
    std::int32_t track, bool decoded)
{
    if (!acceptedSize(size, input)) {
        VANTREL_LOG(Logger::ERROR, "addAudioSample: invalid size (" << size << ")");
        return false;
    }
    if (!readable(input, offset, size, "audio")) return false;
    if (!cutUnwrittenHead(input, offset, size)) return false;
    const std::uint32_t admitted = admit(offset, static_cast<std::uint32_t>(size), Sample::Audio);
    if (admitted == 0 && size > 0) return false;
    appendSample(offset, admitted, Sample::Audio, compofs, track, true, decoded);
    return true;
}

// Records a sample whose range is already settled; callers claim the bytes first through admit.
// Size is the admitted size, which keeps the byte totals in step with the list.
void OutputMovie::appendSample(std::uint64_t offset, std::uint32_t size, std::uint32_t type, std::uint32_t compofs,
    std::int32_t track, bool key, bool decoded)
{
    Sample& sample = samples.emplace_back(offset, size, type, compofs);
    sample.track = track;
    sample.key = key;
    sample.decoded = decoded;
    // Has to come before the next line, which ends the state of having no picture.
    if (type == Sample::Video && m_lastPicture == noPicture) m_firstPictureOffset = offset;
    if (type == Sample::Video) m_lastPicture = samples.size() - 1;
    if (type == Sample::Video) videoBytes += size;
    else if (type == Sample::Audio) audioBytes += size;
    writeSettledAhead();
}

// Claims the free bytes from offset on and returns how many the sample may keep, 0 for none. A
// sample that starts inside a claimed range is refused; one that runs into a later range is cut
// there or, if it is compressed audio, left out.
std::uint32_t OutputMovie::admit(std::uint64_t offset, std::uint32_t size, std::uint32_t type)
{
    const char* kind = type == Sample::Video ? "video" : type == Sample::Audio ? "audio" : "data";
    // Comes before the free run is measured, so that bytes a PCM chunk gives up count as free for
    // the picture.
    if (type == Sample::Video) moveAudioOff(offset, offset + size);
    std::uint64_t admitted = claimed.freeRun(offset, size);
    if (admitted == 0) {
        if (size > 0)
            VANTREL_LOG(Logger::INFO, kind << " sample at " << offset << " (" << size
                                           << " bytes) lies inside a sample found before: left out");
        return 0;
    }
    if (admitted < size) {
        const std::uint64_t claimedAt = offset + admitted;
        const bool compressedAudio = type == Sample::Audio && !isPcmCodec(audio.codec);
        // Cuts to whole frames: with 4-byte frames and 510 bytes free, 510 - 510 % 4 leaves 508.
        // Video has a frame size of 1 here and keeps every free byte.
        admitted = compressedAudio ? 0 : admitted - admitted % pcmFrameBytes(type);
        VANTREL_LOG(Logger::INFO, kind << " sample at " << offset << " (" << size
                                       << " bytes) runs into a sample found before at " << claimedAt
                                       << (admitted == 0 ? ": left out" : ": cut there"));
        if (admitted == 0) return 0;
    }
    claimed.claim(offset, admitted);
    return static_cast<std::uint32_t>(admitted);
}

void OutputMovie::moveAudioOff(std::uint64_t start, std::uint64_t end)
{
    // A PCM chunk is placed only as exactly as its waveform shows: found a
    // few frames early or late, it covers the edge of the picture beside it,
    // which its codec delimits exactly. The chunk moves off the picture by
    // whole frames (its size kept where the bytes it moves to are free).
    if (!isPcmCodec(audio.codec)) return;
    const std::uint64_t frame = pcmFrameBytes(Sample::Audio);
    const std::size_t first = firstRecentSample();
    // Goes backwards through the recent samples only, which bounds the work for each picture.
    for (std::size_t i = samples.size(); i-- > first;) {
        Sample& chunk = samples[i];
        const std::uint64_t chunkEnd = chunk.offset + chunk.size;
        // Sound with a track number of its own stays where it is, and a chunk that merely touches
        // the picture does not overlap it.
        if (!chunk.isAudio() || chunk.track >= 0 || chunkEnd <= start || chunk.offset >= end) continue;
        // Head means the picture covers the chunk's start, tail its end. A chunk wholly under the
        // picture, or one reaching past it on both sides, is neither and stays put.
        const bool head = chunk.offset >= start && end < chunkEnd;
        const bool tail = chunk.offset < start && chunkEnd <= end;
        if (!head && !tail) continue;
        const std::uint64_t overlap = head ? end - chunk.offset : chunkEnd - start;
        // Rounds up to whole frames: an overlap of 10 bytes with 4-byte frames moves the chunk by
        // 12.
        const std::uint64_t moved = (overlap + frame - 1) / frame * frame;
        // A move that would use up the chunk, or one beyond the placement tolerance, is more than
        // an inexact edge, so the chunk keeps its claim.
        if (moved >= chunk.size || moved > pcmPlacementFrames * frame) continue;
        // The whole old range is given back and the new one claimed below; otherwise the bytes
        // under the picture would stay taken.
        claimed.release(chunk.offset, chunk.size);
        const std::uint64_t from = chunk.offset;
        // A head overlap needs free bytes behind the chunk, a tail overlap free bytes in front of
        // it. The offset test keeps the subtraction from wrapping below the start of the file.
        const bool shifts = head ? claimed.freeRun(chunkEnd, moved) == moved
                                 : chunk.offset >= moved && claimed.freeRun(chunk.offset - moved, moved) == moved;
        // A covered head moves the start in both cases; without room behind, the size shrinks by
        // the same amount and the end stays. A covered tail without room in front keeps its start
        // and loses its end.
        if (head) chunk.offset += moved;
        else if (shifts) chunk.offset -= moved;
        if (!shifts) {
            chunk.size -= static_cast<std::uint32_t>(moved);
            audioBytes -= static_cast<std::int64_t>(moved);
        }
        claimed.claim(chunk.offset, chunk.size);
        VANTREL_LOG(Logger::INFO, "audio sample at " << from << " covers " << overlap << " bytes of the picture at "
                                                     << start << ": now at " << chunk.offset << " ("
                                                     << chunk.size << " bytes)");
    }
}

std::size_t OutputMovie::firstRecentSample() const
{
    return samples.size() > recentSamples ? samples.size() - recentSamples : 0;
}

// Tells whether a claimed offset is settled, or may still be the start of a picture that would
// push a PCM chunk aside.
bool OutputMovie::claimsFirmly(std::uint64_t offset) const
{
    if (!claimed.holds(offset)) return false;
    if (!isPcmCodec(audio.codec)) return true;
    // A chunk found a frame or two late covers the head of the picture behind
    // it; that picture is found there, and the chunk moves off it.
    const std::uint64_t movable = pcmPlacementFrames * static_cast<std::uint64_t>(pcmFrameBytes(Sample::Audio));
    // Looks for the recent chunk that holds the offset; a claim outside such chunks counts as firm
    // at the end.
    for (std::size_t i = samples.size(); i-- > firstRecentSample();) {
        const Sample& chunk = samples[i];
        const std::uint64_t chunkEnd = chunk.offset + chunk.size;
        if (!chunk.isAudio() || chunk.track >= 0 || offset < chunk.offset || offset >= chunkEnd) continue;
        // The chunk's first byte is firm. Further in, an offset is firm while more than the
        // movable bytes follow it: with 4-byte frames and a tolerance of n frames, the last 4 * n
        // bytes are open.
        return offset == chunk.offset || chunkEnd - offset > movable || chunkEnd - offset >= chunk.size;
    }
    return true;
}

std::uint32_t OutputMovie::pcmFrameBytes(std::uint32_t type) const
{
    // The fallback of 1 covers other sample types and an unknown sound format; callers divide by
    // the result, so it must not be 0.
    if (type != Sample::Audio || audio.sampleSize < 8 || audio.channels < 1) return 1;
    // 16-bit stereo gives 2 * 2 = 4 bytes.
    return static_cast<std::uint32_t>(audio.sampleSize / 8) * static_cast<std::uint32_t>(audio.channels);
}

void OutputMovie::add_meta_sample(ScanBuffer& input, std::uint64_t offset, std::uint32_t size, std::int32_t dataTrack)
{
    // The track number has to index a data track of the reference, so without a reference no data
    // sample is added.
    if (dataTrack < 0 || !refFile || static_cast<std::size_t>(dataTrack) >= refFile->getDataTracks().size()) return;
    // Clamped so that a size above INT32_MAX does not turn negative in the cast.
    const auto signedSize = static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX));
    if (!acceptedSize(signedSize, input) || !readable(input, offset, signedSize, "data")) return;
    // A data sample is kept whole or not at all.
    if (claimed.freeRun(offset, size) < size) {
        VANTREL_LOG(Logger::INFO, "data sample at " << offset << " (" << size << " bytes) overlaps a sample found before: left out");
        return;
    }
    // The whole range was just found free, so admit grants the full size here.
    appendSample(offset, admit(offset, size, Sample::Meta), Sample::Meta, 0, dataTrack);
}

void OutputMovie::print_params() const
{
    video.print(Logger::NOTICE);
    audio.print(Logger::NOTICE);
    if (refFile) refFile->printParameters(Logger::NOTICE);
}
