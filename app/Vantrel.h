#pragma once
// The application object: owns everything a run needs and turns the command
// line into one action (usage text, container dump or scan job).

#include "app/Options.h"
#include "core/logging.h"

#include <string>
#include <vector>

class StreamAnalyser;
class OutputMovie;
class ScanInfo;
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

    int scan(const std::string& inputFileName);
    int dumpContainer(const std::string& path);
    void initOptions();
    void printUsage();

    bool setOption(const std::string& name, const std::string& value);
    std::string getOption(const std::string& name) const;
    bool isOption(const std::string& name) const;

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

private:
    void addLogFileSink();
};
