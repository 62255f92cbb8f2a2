/*
 * Sets up and tears down the application object and picks what a run does. run parses the
 * arguments, then either dumps the container or sets up console logging and hands the input to
 * scan. The option calls pass straight through to options, while the sample getters read from the
 * movie made in the constructor or from a reference that may be null.
 */
#include "app/Vantrel.h"
#include "qt/dump.h"
#include "qt/read.h"
#include "qt/records.h"

#include "analysers/ScanInfo.h"
#include "analysers/StreamAnalyser.h"
#include "app/option_table.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

namespace {

// The thresholds are inclusive: 4 gives INFO, 5 to 9 give DEBUG, and 10 or more give TRACE.
Logger::Level levelForVerbosity(int verbosity)
{
    if (verbosity >= 10)
        return Logger::TRACE;
    if (verbosity >= 5)
        return Logger::DEBUG;
    return Logger::INFO;
}

}

Vantrel::Vantrel()
    : logger(Logger::INFO)
    , lineUp(analyserLineUp())
    , clock(wallClockSeconds)
{
    initOptions();
    movie = new OutputMovie;
    scanInfo = new ScanInfo;
}

Vantrel::~Vantrel()
{
    destroyAnalysers();
    delete refFile;
    delete scanInfo;
    delete movie;
}

int Vantrel::run(int argc, const char* const* argv)
{
    // No sink while the arguments are examined: parse errors and the echo
    // go to standard output alone.
    logger.clearSinks();
    dumpRefFile = true;

    if (argc <= 1) {
        printUsage();
        return 0;
    }
    if (!options.parse(argc, argv))
        return 1;
    options.printSet();

    const Logger::Level level = levelForVerbosity(options.getInt("v", 0));
    inputFile = options.getString("i", "");
    // A dump returns before the console sink is added, and its result becomes the result of the
    // run.
    if (options.isSet("dump"))
        return dumpContainer(inputFile);

    logger.setLevel(level);
    logger.addSink(new LogConsoleSink, level);
    return scan(options.getString("i", ""));
}

int Vantrel::dumpContainer(const std::string& path)
{
    QTFile* file = QTOpen(path, QT_DUMP_HEADERS, true);
    if (!file) return 1;  // QTOpen has said why; a dump that did not happen is no success
    QTDump(file);
    QTClose(file);
    return 0;
}

void Vantrel::onProgress()
{
}

void Vantrel::initOptions()
{
    registerOptionTable(options);
}

void Vantrel::printUsage()
{
    printUsageText(options);
}

bool Vantrel::setOption(const std::string& name, const std::string& value)
{
    return options.set(name, value);
}

std::string Vantrel::getOption(const std::string& name) const
{
    return options.getValue(name);
}

bool Vantrel::isOption(const std::string& name) const
{
    return options.isSet(name);
}

const std::vector<Sample>& Vantrel::getRefVideoSamples()
{
    // Static, because the caller gets a reference that has to outlive this call.
    static const std::vector<Sample> none;
    if (!refFile) return none;
    // An empty list counts as not collected yet, so a reference that yields no video samples is
    // gone through again on each call.
    if (refFile->getVideoSamples().empty()) refFile->collectSamples();
    return refFile->getVideoSamples();
}

const std::vector<Sample>& Vantrel::getRefAudioSamples()
{
    static const std::vector<Sample> none;
    if (!refFile) return none;
    if (refFile->getAudioSamples().empty()) refFile->collectSamples();
    return refFile->getAudioSamples();
}

const std::vector<Sample>& Vantrel::getSamples() const
{
    // Needs no null check, unlike the reference getters, as the constructor makes the movie.
    return movie->getSamples();
}
