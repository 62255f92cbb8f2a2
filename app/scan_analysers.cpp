// The second half of the scan job: the analyser line-up, the scan loop and
// the end of the job.

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "app/Vantrel.h"
#include "app/option_advice.h"
#include "app/scan_loop.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <sstream>

// Creates the analysers in table order, which sets who is asked first. The vector owns these raw
// pointers until destroyAnalysers() deletes them.
void Vantrel::buildAnalysers()
{
    for (const AnalyserRow& row : lineUp)
        if (isBuilt(row.when, options, scanInfo->settings)) analysers.push_back(row.make(movie, scanInfo->view()));
}

void Vantrel::activateAnalysers(const ScanBuffer& input)
{
    // Keeps a repeated call from listing an analyser twice.
    activeAnalysers.clear();
    for (StreamAnalyser* analyser : analysers) {
        // Being built is not enough: an analyser that reports itself inactive is neither started
        // nor asked, but still gets deleted at the end.
        if (!analyser->isActive()) continue;
        VANTREL_LOG(Logger::NOTICE, "using analyser: " << analyser->name());
        activeAnalysers.push_back(analyser);
    }
    VANTREL_LOG(Logger::NOTICE, "input size = " << input.fileSize());
    VANTREL_LOG(Logger::NOTICE, "start ofs  = " << scanInfo->state.offset);
    VANTREL_LOG(Logger::NOTICE, " stop ofs  = " << scanInfo->settings.maxOffset);
    // Installed before start(), so that a family learnt there already reaches the settings.
    followFamilies(*scanInfo, *movie);
    for (StreamAnalyser* analyser : activeAnalysers) analyser->start();
    // Looks at activeAnalysers when called, not now, and passes the clip's end to each of them in
    // line-up order.
    scanInfo->state.endClip = [this](std::int64_t end, ScanBuffer& in) {
        for (StreamAnalyser* analyser : activeAnalysers) analyser->endClip(end, in);
    };
}

void Vantrel::runScanLoop(ScanBuffer& input)
{
    ScanLoop(input, *scanInfo, activeAnalysers, clock, [this](double percent) { return progressed(percent); }).run();
}

// Called by the scan loop with the percentage; true ends the scan.
bool Vantrel::progressed(double percent)
{
    progress = percent;
    onProgress();
    // An output that cannot be written (a full disk) ends the scan: what it
    // would find could not be written either.
    return cancelRequested || movie->outputFailed();
}

// Closes the run and gives the exit code: 0 only if samples were written and the outputs finished
// without failure.
int Vantrel::endScanJob(ScanBuffer& input)
{
    // The scan's reads are done: its lines come before the writer's.
    input.logPendingReadError();
    if (options.isSet("verify")) movie->verify();
    // Must come before dump(): it may empty movie->samples, and then there is nothing left to
    // write.
    dropLonePicture(input);
    movie->dump();
    movie->reset_clip(false);
    movie->print_params();
    logReadErrors(input);
    logger.reportRepeats();
    VANTREL_LOG(Logger::INFO, "scan end");
    // A run that found nothing repaired nothing.
    if (!movie->dumpedSamples() && !movie->outputFailed()) {
        VANTREL_LOG(Logger::ERROR, "no sample was found in " << inputFile);
        adviseOptions(true, false);
        movie->finishRawStreams(false);
        return 1;
    }
    // After a failed output the share kept would say nothing about the options. reportCoverage()
    // logs its own warning first, and its false becomes lowCoverage.
    if (!movie->outputFailed()) adviseOptions(false, !reportCoverage(input));
    // Covers every clip of the run, the last one's closing included.
    return movie->finishRawStreams(!movie->outputFailed()) ? 0 : 1;
}

// One line for every read error of the run; the reference is named only
// when it had some.
void Vantrel::logReadErrors(const ScanBuffer& input) const
{
    // A run may have no reference, which then counts as no errors.
    const std::uint64_t inReference = refFile ? refFile->unreadableBytes() : 0;
    if (input.unreadableBytes() + movie->unreadableBytes() + inReference == 0) return;
    std::ostringstream reference;
    if (inReference != 0) reference << ", " << inReference << " in the reference";
    VANTREL_LOG(Logger::WARNING, "read errors: " << input.unreadableBytes() << " bytes unreadable while scanning, "
                                                 << movie->unreadableBytes() << " while writing" << reference.str()
                                                 << "; they were taken as zeros");
}

// Gathers what optionAdvice() needs from the reference, the movie and the settings, then logs its
// answer if there is one.
void Vantrel::adviseOptions(bool nothingFound, bool lowCoverage) const
{
    if (!refFile) return;
    ReferenceLayout reference;
    reference.picturesWantSingle = refFile->video.videoClass.family() == CodecFamily::Avc
        && refFile->getH264Slices().wantsOptionSingle();
    const AudioParams& sound = movie->audio;
    reference.aacBetweenPictures = refFile->audio.family() == CodecFamily::Aac && refFile->getAudioChunkSize() > 0;
    // A duration of 1024 at 48000 Hz gives about 0.0213 s; 47 such samples in a chunk make
    // chunkSeconds about 1.003. An unknown rate gives 0 instead of a division by zero.
    const double frameSeconds =
        sound.sampleRate > 0 ? static_cast<double>(movie->audioSampleDuration) / sound.sampleRate : 0.0;
    // A negative count is taken as none.
    reference.chunkSeconds = std::max(refFile->getAudioSamplesPerChunk(), 0) * frameSeconds;

    RunOutcome run;
    run.nothingFound = nothingFound;
    run.lowCoverage = lowCoverage;
    std::uint64_t pictures = 0, frames = 0;
    for (const Sample& sample : movie->samples) {
        if (sample.isVideo()) ++pictures;
        else if (sample.isAudio()) ++frames;
    }
    const VideoParams& video = movie->video;
    // 300 pictures of duration 1001 at timescale 30000 give 10.01 s. Without a timescale the span
    // stays 0, and sound is then never judged too little.
    if (video.timescale > 0) run.pictureSeconds = static_cast<double>(pictures) * video.frameDuration / video.timescale;
    // Sound of another codec leaves this at 0, as no AAC was found.
    if (sound.family() == CodecFamily::Aac) run.aacSeconds = static_cast<double>(frames) * frameSeconds;
    run.soundBeyondPictures = movie->refusedSoundBytes() > 0;
    VANTREL_LOG(Logger::DEBUG, "advice: " << pictures << " pictures of " << run.pictureSeconds << " s, " << frames
                                          << " sound samples, AAC of " << run.aacSeconds << " s, chunk of "
                                          << reference.chunkSeconds << " s");
    // Passes the settings as they stand after the scan, so AAC turned on by decideForFamily()
    // counts as given.
    const std::string advice =
        optionAdvice(reference, run, {scanInfo->settings.single, scanInfo->settings.aac});
    if (!advice.empty()) VANTREL_LOG(Logger::NOTICE, advice);
}

void Vantrel::destroyAnalysers()
{
    if (scanInfo) {
        // The hooks go first, since they refer to the analysers, the movie and the scan state.
        scanInfo->state.endClip = nullptr;
        scanInfo->state.familyLearnt = nullptr;
    }
    activeAnalysers.clear();
    // activeAnalysers holds copies of some of these pointers, so deleting through this list alone
    // frees each analyser once.
    for (StreamAnalyser* analyser : analysers) delete analyser;
    analysers.clear();
}
