#include "app/Vantrel.h"

#include "app/option_table.h"

namespace {

const char* const logFileName = "vantrel.txt";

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
{
    initOptions();
    // The output movie and the scan state are made here once they exist.
}

Vantrel::~Vantrel()
{
    // The analysers, the reference file, the scan state and the output movie
    // are freed here once the scan job makes them.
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
    if (options.isSet("dump"))
        return dumpContainer(inputFile);

    logger.setLevel(level);
    logger.addSink(new LogConsoleSink, level);
    return scan(options.getString("i", ""));
}

int Vantrel::scan(const std::string& inputFileName)
{
    progress = 0.0;
    inputFile = inputFileName;
    if (options.isSet("log"))
        addLogFileSink();
    // The rest of the job is filled in with the scan job.
    return 0;
}

void Vantrel::addLogFileSink()
{
    // A log file that cannot be made must not end the run: say so and go on
    // with the console alone.
    auto sink = LogFileSink::open(logFileName, true);
    if (!sink) {
        VANTREL_LOG(Logger::ERROR, LogFileSink::openErrorText(logFileName));
        return;
    }
    logger.addSink(sink.release(), logger.getLevel());
}

int Vantrel::dumpContainer(const std::string& path)
{
    // Filled in with the container reader.
    (void)path;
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
