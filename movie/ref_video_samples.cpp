// What the reference's video samples tell the analysers beyond the chunk
// layout: the largest sample of the whole track, and for H.264 the slices
// its first samples hold.

#include "core/logging.h"
#include "movie/RefFile.h"
#include "movie/SampleTableWalk.h"
#include "qt/sample_queries.h"

#include <algorithm>

namespace {
// Samples whose slices are read: enough for every picture type of a
// recording's first groups of pictures.
constexpr std::uint64_t kSlicedSamples = 300;
}

void RefFile::analyseVideoSamples()
{
    const QTTrack* track = getVideoTrack();
    if (track == nullptr) return;
    const std::uint64_t fileSize = movieFileSize();
    const std::uint64_t samples =
        track->fixedSampleSize != 0 ? track->sampleCount : std::min(track->sampleCount, track->stszCount);
    // A sample larger than the file is a lie of the table, not a picture.
    for (std::uint64_t i = 0; i < samples && track->fixedSampleSize == 0; ++i)
        if (track->stsz[i] <= fileSize) largestVideoSample = std::max<std::uint64_t>(largestVideoSample, track->stsz[i]);
    if (samples > 0 && track->fixedSampleSize != 0 && track->fixedSampleSize <= fileSize)
        largestVideoSample = track->fixedSampleSize;

    if (video.videoClass.family() != CodecFamily::Avc) return;
    SampleSlices slices(track->avcC);
    SampleOffsetWalk offsets(track);
    CompositionOffsetWalk compositionOffsets(track);
    const StreamReads bytes = file->bytes();
    for (std::uint64_t sample = 1; sample <= std::min(samples, kSlicedSamples); ++sample) {
        const std::uint64_t offset = offsets.offsetOf(sample);
        const std::uint32_t size = QTGetSampleSize(track, static_cast<std::uint32_t>(sample));
        if (offset == 0 || offset > fileSize || size > fileSize - offset) break;
        slices.add(bytes, offset, size, compositionOffsets.offsetOf(sample));
    }
    h264Slices = slices.shape(video.frameDuration);
    VANTREL_LOG(Logger::DEBUG, "video sample size largest: " << largestVideoSample << ", H.264 slice types 0x"
                                                            << std::hex << h264Slices.sliceTypes << std::dec << " in "
                                                            << h264Slices.samples << " samples, "
                                                            << h264Slices.samplesOfOneSlice << " of one slice, order count step "
                                                            << h264Slices.orderCountStep);
}
