#pragma once
// The application object: owns everything a run needs and turns the command
// line into one action (usage text, container dump or scan job).

#include "core/Options.h"
#include "app/analyser_lineup.h"
#include "app/progress_report.h"
#include "core/logging.h"
#include "movie/Sample.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class StreamAnalyser;
class OutputMovie;
class ScanBuffer;
struct ScanInfo;
class RefFile;

class Vantrel {
public:
    Vantrel();
    Vantrel(const Vantrel&) = delete;
    Vantrel& operator=(const Vantrel&) = delete;

    // Virtual operations in this order: run, destructor, onProgress.
    virtual int run(int argc, const char* const* argv);
    virtual ~Vantrel();
    // Runs after every progress report, right before cancelRequested is tested.
    virtual void onProgress();

    // The scan job: 0 when a movie or raw stream was written; 1 when an
    // input cannot be read, an output may not or cannot be written, an
    // option value cannot be written, or nothing was found.
    int scan(const std::string& inputFileName);
    int dumpContainer(const std::string& path);
    // Lists the file's entropy block by block in the log.
    void calcEntropy(const std::string& path, std::int64_t blockSize);
    void initOptions();
    void printUsage();

    bool setOption(const std::string& name, const std::string& value);
    std::string getOption(const std::string& name) const;
    bool isOption(const std::string& name) const;
    const std::vector<Sample>& getRefVideoSamples();
    const std::vector<Sample>& getRefAudioSamples();
    const std::vector<Sample>& getSamples() const;

    // The clock that paces the progress reports.
    void setClock(SecondsClock secondsClock) { clock = std::move(secondsClock); }

protected:
    bool cancelRequested = false;
    bool dumpRefFile = false;
    std::vector<StreamAnalyser*> analysers;
    std::vector<StreamAnalyser*> activeAnalysers;
    Logger logger;
    std::string inputFile;
    std::string refFileName;
    Options options;
    OutputMovie* movie = nullptr;
    ScanInfo* scanInfo = nullptr;
    RefFile* refFile = nullptr;
    double progress = 0.0;
    // The analysers the scan job may build, in order.
    std::vector<AnalyserRow> lineUp;

private:
    // Set-up of the scan job.
    void startFreshJob();
    bool checkRun() const;
    bool openOutputs();
    bool addLogFileSink();
    void openReference();
    bool referenceFactsKnown() const;
    void learnReference();
    void listEntropy();
    void fillScanInfo(std::uint64_t inputSize);
    // The analysers, the scan loop and the end of the job.
    void buildAnalysers();
    // The reader the scan walks the input with (a failing device in tests).
    virtual std::unique_ptr<ScanBuffer> openInput(const std::string& path, std::uint64_t window);
    // The stream the reference movie is read through (a failing device in tests).
    virtual std::FILE* openReferenceStream(const std::string& path);
    void activateAnalysers(const ScanBuffer& input);
    void runScanLoop(ScanBuffer& input);
    int endScanJob(ScanBuffer& input);
    void logReadErrors(const ScanBuffer& input) const;
    // After a run that found nothing, little, or little of the pictures or
    // the sound: the options that fit the reference's layout, when it tells.
    void adviseOptions(bool nothingFound, bool lowCoverage) const;
    // WARNING when the samples written hold less than half of the bytes
    // scanned; true when they hold more.
    bool reportCoverage(const ScanBuffer& input) const;
    // The bytes the run was to scan; 0 where it keeps less on purpose.
    std::uint64_t scannedBytes(const ScanBuffer& input) const;
    // One picture and little else in a whole run is a chance match, not a
    // repair: its samples are dropped (true) and the run finds nothing.
    bool dropLonePicture(const ScanBuffer& input);
    void destroyAnalysers();
    // Records a progress report; answers whether the user asked to stop.
    bool progressed(double percent);

    SecondsClock clock;
};
