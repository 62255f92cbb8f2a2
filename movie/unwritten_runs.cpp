// A run of one byte value before a clip's first picture or after its last
// is no sound: slack on a card around a recording, or space the camera
// reserved and never wrote. Digital silence between pictures stays sound.

#include "core/byte_runs.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/codec_table.h"

#include <algorithm>

namespace {

// The bytes at the head (or tail) of [offset, offset + size) that lie in a
// run of one value of at least `least` bytes, measured on into the input
// before (or after) them.
std::uint64_t edgeRun(ScanBuffer& input, std::uint64_t offset, std::uint32_t size, bool head, std::int64_t least)
{
    const auto edge = static_cast<std::int64_t>(head ? offset : offset + size);
    const std::int64_t inside = oneValueRun(input, edge, size, head);
    if (inside == 0 || inside >= least || least <= 0) return static_cast<std::uint64_t>(inside);
    std::uint8_t value = 0;
    if (input.read(&value, static_cast<std::uint64_t>(head ? edge : edge - 1), 1) != 1) return 0;
    const std::int64_t outside = bytesOfValue(input, edge, value, least - inside, !head);
    return inside + outside >= least ? static_cast<std::uint64_t>(inside) : 0;
}

}  // namespace

OutputMovie::SoundPart OutputMovie::soundAtClipEdge(ScanBuffer& input, std::uint64_t offset, std::uint32_t size) const
{
    if (size == 0 || oneValueRun(input, static_cast<std::int64_t>(offset), size, true) == size) return {offset, 0};
    // Only PCM can lose part of a sample, in whole frames, and only to a run
    // longer than its own first or last frames may be: a reference chunk.
    const std::int64_t least = refFile ? refFile->getAudioChunkSize() : 0;
    if (!isPcmCodec(audio.codec) || least <= 0) return {offset, size};
    const std::uint64_t frame = pcmFrameBytes(Sample::Audio);
    std::uint64_t head = edgeRun(input, offset, size, true, least);
    head -= head % frame;
    std::uint64_t tail = edgeRun(input, offset + head, static_cast<std::uint32_t>(size - head), false, least);
    tail -= tail % frame;
    return {offset + head, static_cast<std::uint32_t>(size - head - tail)};
}

bool OutputMovie::cutUnwrittenHead(ScanBuffer& input, std::uint64_t& offset, std::int32_t& size)
{
    // Sound found before any picture may yet lie behind the first one (an
    // analyser hands a stretch's sound over before its pictures): it is
    // judged when the first picture comes (add_video_samples).
    if (m_lastPicture == noPicture || video.codec.empty() || size <= 0) return true;
    if (offset + static_cast<std::uint64_t>(size) > m_firstPictureOffset) return true;
    const SoundPart sound = soundAtClipEdge(input, offset, static_cast<std::uint32_t>(size));
    if (sound.size == static_cast<std::uint32_t>(size)) return true;
    VANTREL_LOG(Logger::INFO, "audio sample at " << offset << " (" << size << " bytes) before the first picture "
                                                 << (sound.size == 0 ? "is one byte value: left out"
                                                                     : "is cut to its sound at " + std::to_string(sound.offset)
                                                                           + " (" + std::to_string(sound.size) + " bytes)"));
    offset = sound.offset;
    size = static_cast<std::int32_t>(sound.size);
    return size > 0;
}

void OutputMovie::cutUnwrittenTail(ScanBuffer& input)
{
    if (video.codec.empty()) return;
    std::uint64_t picturesEnd = 0;
    for (auto sample = samples.rbegin(); sample != samples.rend() && picturesEnd == 0; ++sample)
        if (sample->isVideo()) picturesEnd = sample->offset + sample->size;
    // The audio group the reference writes after a picture may be a muted
    // camera's silence: only what lies beyond it can be the clip's edge.
    const std::int32_t group = refFile ? std::max(refFile->getAudioChunksSizeAll(), refFile->getAudioChunkSize()) : 0;
    const std::uint64_t groupEnd = picturesEnd + static_cast<std::uint64_t>(std::max(group, 0));
    // Only the clip's edge: the samples from its end back to the first that holds sound.
    while (picturesEnd > 0 && samples.back().isAudio() && samples.back().offset >= picturesEnd) {
        Sample& sample = samples.back();
        if (sample.offset + sample.size <= groupEnd) return;
        const SoundPart sound = soundAtClipEdge(input, sample.offset, sample.size);
        if (sound.size == sample.size) return;
        VANTREL_LOG(Logger::INFO, "audio sample at " << sample.offset << " (" << sample.size
                                                     << " bytes) after the last picture "
                                                     << (sound.size == 0 ? "is one byte value: left out"
                                                                         : "is cut to its sound at " + std::to_string(sound.offset)
                                                                               + " (" + std::to_string(sound.size) + " bytes)"));
        audioBytes -= static_cast<std::int64_t>(sample.size - sound.size);
        if (sound.size > 0) {
            sample.offset = sound.offset;
            sample.size = sound.size;
            return;
        }
        samples.pop_back();
    }
}
