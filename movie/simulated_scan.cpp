// The simulated scan: the reference's own samples collected as if a perfect
// scan had found them in the input.

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

void OutputMovie::import_reffile_samples()
{
    VANTREL_LOG(Logger::NOTICE, "importing reffile samples...");
    static const std::vector<Sample> none;
    const std::vector<Sample>& videoSamples = refFile ? refFile->getVideoSamples() : none;
    const std::vector<Sample>& audioSamples = refFile ? refFile->getAudioSamples() : none;
    // Only the input's size is asked of this reader; nothing is read through it.
    ScanBuffer input(inputName, 1);
    VANTREL_LOG(Logger::NOTICE, "importing video samples: " << videoSamples.size());
    for (const Sample& sample : videoSamples)
        add_video_samples(input, sample.offset, static_cast<std::int32_t>(sample.size), sample.compofs);
    VANTREL_LOG(Logger::NOTICE, "importing audio samples: " << audioSamples.size());
    for (const Sample& sample : audioSamples)
        addAudioSample(input, sample.offset, static_cast<std::int32_t>(sample.size), sample.compofs);
}
