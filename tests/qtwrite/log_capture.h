#pragma once
// A process-wide logger for one test that keeps every line it is handed.

#include <string>
#include <vector>

#include "core/logging.h"

class LogCapture {
public:
    LogCapture() : m_logger(Logger::TRACE) { m_logger.addSink(new Sink(m_lines), Logger::TRACE); }

    // The lines logged at exactly this level.
    std::vector<std::string> at(Logger::Level level) const
    {
        std::vector<std::string> found;
        for (const auto& [lineLevel, text] : m_lines)
            if (lineLevel == level) found.push_back(text);
        return found;
    }

private:
    using Lines = std::vector<std::pair<Logger::Level, std::string>>;
    class Sink : public LogSink {
    public:
        explicit Sink(Lines& lines) : m_lines(lines) {}
        void write(Logger::Level level, const std::string& message) override { m_lines.emplace_back(level, message); }

    private:
        Lines& m_lines;
    };

    Lines m_lines;
    Logger m_logger;
};
