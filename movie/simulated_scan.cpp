// The simulated scan: the reference's own samples collected as if a perfect
// scan had found them in the input.

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/records.h"

#include <algorithm>

// The reference's index is taken as it stands: samples it lists over the
// same bytes are not weighed against each other as found ones are.
bool OutputMovie::importable(const ScanBuffer& input, const Sample& sample)
{
    const bool fits = sample.size <= static_cast<std::uint32_t>(INT32_MAX)
                      && acceptedSize(static_cast<std::int32_t>(sample.size), input);
    if (!fits)
        VANTREL_LOG(Logger::ERROR, (sample.isVideo() ? "add_video_samples" : "addAudioSample")
                                       << ": invalid size (" << static_cast<std::int32_t>(sample.size) << ")");
    return fits;
}

void OutputMovie::import_reffile_samples()
{
    VANTREL_LOG(Logger::NOTICE, "importing reffile samples...");
    static const std::vector<Sample> none;
    const std::vector<Sample>& videoSamples = refFile ? refFile->getVideoSamples() : none;
    const std::vector<Sample>& audioSamples = refFile ? refFile->getAudioSamples() : none;
    const std::vector<Sample>& otherAudioSamples = refFile ? refFile->getOtherAudioSamples() : none;
    // Only the input's size is asked of this reader; nothing is read through it.
    ScanBuffer input(inputName, 1);
    VANTREL_LOG(Logger::NOTICE, "importing video samples: " << videoSamples.size());
    // Composition offsets count in the reference's time scale; the written
    // track may have another one that holds its frame period exactly.
    const QTTrack* refVideo = refFile ? refFile->getVideoTrack() : nullptr;
    const std::uint64_t from = refVideo ? refVideo->mediaTimescale : 0;
    const auto to = static_cast<std::uint64_t>(std::max(video.timescale, 0));
    for (const Sample& sample : videoSamples) {
        std::uint32_t compofs = sample.compofs;
        if (from != 0 && to != from)
            compofs = static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(compofs)) *
                                                 static_cast<std::int64_t>(to) / static_cast<std::int64_t>(from));
        if (noCompositionOffsets) compofs = 0;
        if (importable(input, sample)) appendSample(sample.offset, sample.size, Sample::Video, compofs, -1, sample.key);
    }
    VANTREL_LOG(Logger::NOTICE, "importing audio samples: " << audioSamples.size() + otherAudioSamples.size());
    // Each into its own track: every audio track of the reference is written.
    const bool ownTracks = !otherAudioSamples.empty();
    for (const std::vector<Sample>* list : {&audioSamples, &otherAudioSamples})
        for (const Sample& sample : *list)
            if (importable(input, sample))
                appendSample(sample.offset, sample.size, Sample::Audio, sample.compofs,
                    ownTracks ? std::max(sample.track, 0) : -1);
}
