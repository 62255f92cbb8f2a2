// What the reference's video samples tell the analysers beyond the chunk
// layout: the largest sample of the whole track, and for H.264 the slices
// its first samples hold.

#include "core/logging.h"
#include "movie/RefFile.h"
#include "movie/SampleTableWalk.h"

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
    const std::uint64_t samples = listedSamples(*track);
    // A sample larger than the file is a lie of the table, not a picture.
    for (std::uint64_t i = 0; i < samples && track->fixedSampleSize == 0; ++i)
        if (track->stsz[i] <= fileSize) largestVideoSample = std::max<std::uint64_t>(largestVideoSample, track->stsz[i]);
    if (samples > 0 && track->fixedSampleSize != 0 && track->fixedSampleSize <= fileSize)
        largestVideoSample = track->fixedSampleSize;

    if (video.videoClass.family() != CodecFamily::Avc) return;
    SampleSlices slices(track->avcC);
    CompositionOffsetWalk compositionOffsets(track);
    const StreamReads bytes = file->bytes();
    visitFirstSamples(*track, fileSize, kSlicedSamples, [&](std::uint64_t sample, std::uint64_t offset, std::uint64_t size) {
        slices.add(bytes, offset, size, compositionOffsets.offsetOf(sample));
    });
    h264Slices = slices.shape(video.frameDuration);
    VANTREL_LOG(Logger::DEBUG, "video sample size largest: " << largestVideoSample << ", H.264 slice types 0x"
                                                            << std::hex << h264Slices.sliceTypes << std::dec << " in "
                                                            << h264Slices.samples << " samples, "
                                                            << h264Slices.samplesOfOneSlice << " of one slice, order count step "
                                                            << h264Slices.orderCountStep);
}
