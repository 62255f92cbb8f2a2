/*
 * Settles the video and audio parameters of a scan job; the order of the calls alone ranks the
 * sources, as a later one cannot replace a value already set.
 */
#include "movie/parameter_merge.h"

#include "core/Options.h"
#include "movie/AudioParams.h"
#include "movie/RefFile.h"
#include "movie/VideoParams.h"

#include <memory>

namespace {

void completeFrom(VideoParams& video, AudioParams& audio, const RefFile& source)
{
    video.complete(source.getVideoParams());
    audio.complete(source.getAudioParams());
}

}  // namespace

void mergeParameters(VideoParams& video, AudioParams& audio, const Options& options, const RefFile& reference,
    const std::string& inputFile)
{
    audio.fromOptions(options);
    video.fromOptions(options);
    // With fps unset by the options, 25 in the reference and 30 in the input, this branch gives 25
    // and the other 30.
    if (options.isSet("refprio")) {
        completeFrom(video, audio, reference);
        const auto inputHeader = std::make_unique<RefFile>(inputFile, true);
        completeFrom(video, audio, *inputHeader);
        return;
    }
    const auto inputHeader = std::make_unique<RefFile>(inputFile, false);
    completeFrom(video, audio, *inputHeader);
    completeFrom(video, audio, reference);
}
