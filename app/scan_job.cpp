// The scan job up to the analysers: fresh state, outputs, input, reference,
// parameter merge, reference layout, entropy listing and scan state.

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "app/Vantrel.h"
#include "app/analyser_lineup.h"
#include "app/run_checks.h"
#include "app/scan_range.h"
#include "core/file_buffer.h"
#include "movie/HevcParameterSetsInBand.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/parameter_merge.h"


namespace {

// 8 MiB, 1024 times the 0x2000 bytes the scan loop asks for per block, and room for its longest
// stretch of 0x100000 positions with 5000 bytes of look-ahead.
constexpr std::uint64_t scanWindowSize = 0x800000;
const char* const logFileName = "vantrel.txt";
constexpr std::int32_t defaultSampleRate = 48000;
// Larger entropy blocks fit neither the block size nor the read size.
constexpr std::int64_t entropyBlockLimitKiB = 2097152;

}

// Answers 1 when the job is refused or cannot start, otherwise what endScanJob() answers. The
// steps build on each other: the reference must be open before the parameters are merged, and
// scanInfo filled before the analysers are built and the scan loop runs.
int Vantrel::scan(const std::string& inputFileName)
{
    startFreshJob();
    inputFile = inputFileName;
    // Known before any output is created, so that no output can be either.
    refFileName = options.getString("ref", inputFile);
    // Has to follow startFreshJob(), which replaces movie: names protected on the old object would
    // be gone with it. checkRun() and openOutputs() then rely on them through mayWrite().
    movie->protectFile(inputFile);
    movie->protectFile(refFileName);
    if (!checkRun()) return 1;
    if (!openOutputs()) return 1;
    movie->check = options.isSet("check");

    // Owned here for the whole job, since the analysers still use the buffer in finish() after the
    // loop has ended.
    const std::unique_ptr<ScanBuffer> reader = openInput(inputFile, scanWindowSize);
    ScanBuffer& input = *reader;
    if (!input.isOpen()) {
        VANTREL_LOG(Logger::FATAL, "error opening input file");
        return 1;
    }
    movie->inputName = inputFile;
    openReference();
    // Dereferences refFile, so openReference() comes first. The in-band parameter sets that
    // referenceFactsKnown() may take are written to movie->video after this merge.
    mergeParameters(movie->video, movie->audio, options, *refFile, inputFile);
    if (!referenceFactsKnown(*reader)) return 1;
    learnReference();
    // The reference is read: its lines come before the scan's.
    refFile->logPendingReadError();

    VANTREL_LOG(Logger::INFO, "------------------------");
    movie->print_params();
    VANTREL_LOG(Logger::INFO, "------------------------");
    movie->reset_clip(true);
    if (options.isSet("entropy")) listEntropy();
    fillScanInfo(input.fileSize());
    // Taken from the settings, so only valid once fillScanInfo() has run.
    movie->set_noctts(scanInfo->settings.noctts);
    // Null when the reference has no video track; the answer is then false, not "without offsets".
    const QTTrack* refVideo = refFile->getVideoTrack();
    movie->set_reference_without_offsets(refVideo && refVideo->cttsCount == 0);
    movie->set_save_percent(options.getInt("save", 100));

    // Needs the samples that learnReference() collects for this option; no analyser is built and
    // the input is not scanned.
    if (options.isSet("sim")) {
        VANTREL_LOG(Logger::NOTICE, "simulating successful scan...");
        movie->import_reffile_samples();
        return endScanJob(input);
    }
    buildAnalysers();
    activateAnalysers(input);
    runScanLoop(input);
    // The scan loop leaves finishing to its caller.
    for (StreamAnalyser* analyser : activeAnalysers) analyser->finish(input);
    return endScanJob(input);
}

// The result is not null even if the file cannot be opened; callers must ask isOpen().
std::unique_ptr<ScanBuffer> Vantrel::openInput(const std::string& path, std::uint64_t window)
{
    return std::make_unique<ScanBuffer>(path, window);
}

// Null when the file cannot be opened. openReference() passes that on to RefFile and asks isOpen()
// afterwards.
std::FILE* Vantrel::openReferenceStream(const std::string& path)
{
    return std::fopen(path.c_str(), "rb");
}

// Everything that would make the job fail later, told before it starts.
bool Vantrel::checkRun() const
{
    if (!checkReadableFile(inputFile, "input file")) return false;
    if (refFileName != inputFile && !checkReadableFile(refFileName, "reference file")) return false;
    std::vector<NamedOutput> outputs;
    for (const char* option : {"o", "oa", "ov"}) {
        if (options.isSet(option)) outputs.push_back({std::string("option -") + option, options.getValue(option)});
    }
    if (options.isSet("log")) outputs.push_back({"log file", logFileName});
    // Every output is tested by itself before the names are compared with each other, so the first
    // unusable one ends the check.
    for (const NamedOutput& output : outputs) {
        if (!movie->mayWrite(output.name) || !checkWritableName(output.name, output.role.c_str())) return false;
    }
    if (!checkOutputsApart(outputs)) return false;
    // Clip names matter only when both options are set; they must differ from the other outputs
    // and from the two files being read.
    if (options.isSet("nfd") && options.isSet("o")
        && !checkClipNamesApart(options.getValue("o"), outputs, {inputFile, refFileName}))
        return false;
    return checkOptionValues(options);
}

// Lets scan() run again on the same object without leftovers from the previous job. refFile is not
// replaced here but in openReference().
void Vantrel::startFreshJob()
{
    delete movie;
    movie = new OutputMovie;
    delete scanInfo;
    scanInfo = new ScanInfo;
    movie->reset();
    destroyAnalysers();
    progress = 0.0;
}

bool Vantrel::openOutputs()
{
    if (options.isSet("o")) {
        const std::string name = options.getValue("o");
        if (!movie->mayWrite(name)) return false;
        // Set before the next call, which is given no name of its own.
        movie->setOutputFile(name);
        if (!movie->clipNamesCreatable(options.isSet("nfd"))) return false;
    }
    if (options.isSet("oa") && !movie->open_raw_audio(options.getValue("oa"))) return false;
    if (options.isSet("ov") && !movie->open_raw_video(options.getValue("ov"))) return false;
    if (options.isSet("log")) return addLogFileSink();
    return true;
}

// False only when the log name is one that movie may not write, such as an input that is itself
// vantrel.txt; openOutputs() then fails and the job ends.
bool Vantrel::addLogFileSink()
{
    if (!movie->mayWrite(logFileName)) return false;
    // A log file that cannot be made must not end the run: say so and go on
    // with the console alone.
    auto sink = LogFileSink::open(logFileName, true);
    if (!sink) {
        VANTREL_LOG(Logger::ERROR, LogFileSink::openErrorText(logFileName));
        return true;
    }
    // release() gives up ownership, so the sink must be neither used nor deleted here afterwards.
    logger.addSink(sink.release(), logger.getLevel());
    return true;
}

// A reference that cannot be opened costs only a warning: refFile still points to an object, which
// the later steps dereference without a test.
void Vantrel::openReference()
{
    if (refFileName == inputFile) VANTREL_LOG(Logger::WARNING, "using input file as reference!");
    delete refFile;
    refFile = new RefFile(refFileName, false, openReferenceStream(refFileName));
    if (!refFile->isOpen()) VANTREL_LOG(Logger::WARNING, "error opening reffile => poor repair results!");
    // movie holds the same raw pointer, so any code replacing refFile must set this again or movie
    // keeps a deleted object.
    movie->refFile = refFile;
    if (!dumpRefFile) return;
    VANTREL_LOG(Logger::NOTICE, "---------reffile parameters----------");
    refFile->dump();
    VANTREL_LOG(Logger::NOTICE, "---------reffile parameters complete-----");
}

// A fact the reference holds damaged, and no option sets, would be guessed:
// the run stops before the scan and names the option.
bool Vantrel::referenceFactsKnown(ScanBuffer& input)
{
    for (const RefusedFact& fact : refFile->getRefusedFacts()) {
        // An empty option name means that no option can supply the fact; only in-band sets can
        // then save the run.
        if (!fact.option.empty() && options.isSet(fact.option)) continue;
        if (fact.inBandSetsServe && takeInBandParameterSets(input)) continue;
        const std::string remedy = fact.option.empty() ? "option -ref names a reference movie that has one"
                                                       : "set it with option -" + fact.option;
        VANTREL_LOG(Logger::ERROR, "no " << fact.what << " to repair with: the reference's is damaged (" << remedy
                                         << ")");
        return false;
    }
    return true;
}

// Changes movie->video only on success, so a failed search leaves the merged parameters as they
// were.
bool Vantrel::takeInBandParameterSets(ScanBuffer& input)
{
    const std::optional<QTHevcConfig> sets = hevcConfigInBand(input);
    if (!sets) return false;
    VANTREL_LOG(Logger::WARNING, "the recording's own H.265 parameter sets are used in place of the reference's");
    movie->video.hvcC = *sets;
    return true;
}

void Vantrel::learnReference()
{
    refFile->analyseChunks();
    scanInfo->settings.limits = referenceLimits(refFile->getLargestVideoSample());
    if (options.isSet("verify") || options.isSet("sim")) refFile->collectSamples();
    // Still 0 after the merge means that no rate was found, and the default steps in.
    if (movie->audio.sampleRate == 0) movie->audio.sampleRate = defaultSampleRate;
    movie->video.fillPlayableDefaults();
}

// A block size out of range skips just the listing; the scan goes on.
void Vantrel::listEntropy()
{
    const std::int64_t kib = options.getInt("entropy", 0);
    if (kib < 0 || kib >= entropyBlockLimitKiB) {
        VANTREL_LOG(Logger::WARNING, "entropy listing skipped: block size " << kib << " kB out of range (0 to "
                                                                            << entropyBlockLimitKiB - 1 << ")");
        return;
    }
    // The largest size let through, 2097151 KiB, gives 2147482624 bytes, which still fits a signed
    // 32-bit number; one KiB more would be 2^31.
    calcEntropy(inputFile, kib * 1024);
}

void Vantrel::fillScanInfo(std::uint64_t inputSize)
{
    // Comes first, as it would otherwise wipe the start offset set below.
    scanInfo->state.reset();
    scanInfo->settings.nfd = options.isSet("nfd");
    scanInfo->settings.pcm = options.isSet("pcm");
    scanInfo->settings.pcmcut = options.getInt("pcmcut", 0);
    scanInfo->settings.aac = options.isSet("aac");
    scanInfo->settings.noctts = options.isSet("noctts");
    scanInfo->settings.single = options.isSet("single");
    scanInfo->settings.strictfnc = options.isSet("strictfnc");
    // Rounded down: 25 percent of 1050 bytes is 10 * 25 + 50 * 25 / 100 = 250 + 12 = 262.
    scanInfo->state.offset = percentOfSize(inputSize, options.getInt("start", 0));
    // 0 means no stop offset.
    scanInfo->settings.maxOffset = percentOfSize(inputSize, options.getInt("stop", 100));
    scanInfo->settings.qtrc = options.isSet("qtrc");
    // Last, because it is handed the settings filled above.
    decideForReference(*movie, scanInfo->settings);
}
