/*
 * Registers one Logger for the process and passes its messages to sinks kept sorted by level.
 * Messages at WARNING or more severe first go through m_repeats, which decides whether they are
 * written or only counted; finer ones go straight to write. The destructor writes the summaries of
 * repeated lines before it deletes the sinks, which still have to receive them.
 */
#include "core/logging.h"

#include "core/assertion.h"

#include <algorithm>
#include <functional>

namespace {
Logger* this_logger = nullptr;

bool sinkOrder(const std::pair<Logger::Level, LogSink*>& a, const std::pair<Logger::Level, LogSink*>& b)
{
    if (a.first != b.first) return a.first < b.first;
    // std::less gives a total order even for unrelated pointers, which plain < does not promise.
    return std::less<LogSink*>()(a.second, b.second);
}
}

Logger::Logger(Level level)
    : m_level(level)
{
    VANTREL_ASSERT("logging", "Logger", !this_logger);
    this_logger = this;
}

Logger::~Logger()
{
    reportRepeats();
    clearSinks();
    VANTREL_ASSERT("logging", "~Logger", this_logger);
    this_logger = nullptr;
}

bool Logger::exists()
{
    return this_logger != nullptr;
}

Logger* Logger::get()
{
    VANTREL_ASSERT("logging", "get", this_logger);
    return this_logger;
}

bool Logger::enabled(Level level)
{
    // A higher number is a finer level: a logger at INFO (50) lets WARNING (30) through and stops
    // DEBUG (60).
    return this_logger && this_logger->m_level >= level;
}

const char* Logger::levelName(Level level)
{
    static const char* const names[] = {"NONE", "FATAL", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG", "TRACE"};
    // Levels outside 0..79 are never passed; clamp so that a stray one cannot index past the table.
    const std::int32_t index = std::clamp<std::int32_t>(level / 10, 0, 7);
    return names[index];
}

void Logger::addSink(LogSink* sink, Level level)
{
    m_sinks.emplace_back(level, sink);
    std::sort(m_sinks.begin(), m_sinks.end(), sinkOrder);
}

bool Logger::removeSink(LogSink* sink)
{
    auto found = std::find_if(m_sinks.begin(), m_sinks.end(),
                              [sink](const auto& entry) { return entry.second == sink; });
    if (found == m_sinks.end()) return false;
    m_sinks.erase(found);
    return true;
}

void Logger::clearSinks()
{
    while (!m_sinks.empty()) {
        delete m_sinks.back().second;
        m_sinks.pop_back();
    }
}

void Logger::log(Level level, const std::string& message)
{
    if (level > WARNING) {
        write(level, message);
        return;
    }
    switch (m_repeats.admit(level, message)) {
    case RepeatedLines::Verdict::Write:
        write(level, message);
        break;
    case RepeatedLines::Verdict::WriteAndTellLimit:
        write(level, message);
        write(level, RepeatedLines::limitText());
        break;
    case RepeatedLines::Verdict::Count:
        break;
    }
}

void Logger::reportRepeats()
{
    // Summaries go to write and not to log, so that they are not counted as lines themselves.
    for (const RepeatedLines::Summary& summary : m_repeats.takeSummaries())
        write(static_cast<Level>(summary.level), summary.text);
}

void Logger::write(Level level, const std::string& message)
{
    // Goes from the finest sink down, so the first one below the message's level ends the loop:
    // with sinks at 70, 50 and 20, a WARNING (30) reaches the first two.
    for (auto entry = m_sinks.rbegin(); entry != m_sinks.rend(); ++entry) {
        if (entry->first < level) break;
        entry->second->write(level, message);
    }
}
