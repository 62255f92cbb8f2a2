#pragma once
// Leveled logging: one process-wide Logger hands each message to the sinks
// registered at the message's level or above.

#include "core/repeated_lines.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class LogSink;

// Called only from the scan's thread, and not safe from another: the
// walk-ahead pool's jobs and the sample write-ahead thread never log, and
// the stop-signal handler writes its line with write(2), never through it.
class Logger {
public:
    enum Level : std::int32_t {
        NONE = 0,
        FATAL = 10,
        ERROR = 20,
        WARNING = 30,
        NOTICE = 40,
        INFO = 50,
        DEBUG = 60,
        TRACE = 70,
    };

    explicit Logger(Level level);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    static bool exists();
    static Logger* get();
    // The log sites' gate: a logger exists and its level lets `level` through.
    static bool enabled(Level level);
    static const char* levelName(Level level);

    Level getLevel() const { return m_level; }
    void setLevel(Level level) { m_level = level; }

    // Takes ownership of the sink.
    void addSink(LogSink* sink, Level level);
    // Hands ownership back to the caller; false when the sink is not registered.
    bool removeSink(LogSink* sink);
    void clearSinks();

    // Warnings and errors are bounded by RepeatedLines: a fault met at
    // every position would bury the run's other lines. Finer lines are the
    // run's record (samples, positions) and are all written.
    void log(Level level, const std::string& message);
    // One line for each kind of line that went over the bound, with its count.
    void reportRepeats();

private:
    void write(Level level, const std::string& message);

    std::vector<std::pair<Level, LogSink*>> m_sinks;
    RepeatedLines m_repeats;
    Level m_level;
};

class LogSink {
public:
    virtual void write(Logger::Level level, const std::string& message) = 0;
    virtual ~LogSink() = default;

protected:
    // "[", the level name, "] ", the message; no end of line.
    static std::string formatLine(Logger::Level level, const std::string& message);
};

class LogConsoleSink : public LogSink {
public:
    LogConsoleSink() = default;
    void write(Logger::Level level, const std::string& message) override;
};

class LogStreamSink : public LogSink {
public:
    // The stream is not owned.
    LogStreamSink(std::ostream* stream, bool flush);
    void write(Logger::Level level, const std::string& message) override;

protected:
    std::ostream* m_stream;
    bool m_flush;
};

class LogFileSink : public LogStreamSink {
public:
    // Creates or truncates the file, never through a symbolic link.
    // Throws std::runtime_error with openErrorText(fileName) when that fails.
    LogFileSink(const std::string& fileName, bool flush);
    ~LogFileSink() override;

    // The same without throwing: null when the file cannot be opened.
    static std::unique_ptr<LogFileSink> open(const std::string& fileName, bool flush);
    static std::string openErrorText(const std::string& fileName);

private:
    struct OpenedFile;
    LogFileSink(std::unique_ptr<OpenedFile> file, bool flush);

    std::unique_ptr<OpenedFile> m_file;
};

// The one log pattern: the text is built only when the level passes the gate.
//   VANTREL_LOG(Logger::INFO, "progress ofs=" << std::setw(12) << offset);
#define VANTREL_LOG(level, text)                                      \
    do {                                                              \
        if (::Logger::enabled(level)) {                               \
            std::ostringstream vantrel_log_text_;                     \
            vantrel_log_text_ << text;                                \
            ::Logger::get()->log(level, vantrel_log_text_.str());     \
        }                                                             \
    } while (0)
