#pragma once
// Every line logged while it lives, at `level` and below, through the
// process logger; a logger of its own (at that level) when none exists, as
// when the application object of the test owns one.

#include "core/logging.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class LogCapture {
public:
    explicit LogCapture(Logger::Level level = Logger::TRACE)
    {
        if (!Logger::exists()) m_ownLogger = std::make_unique<Logger>(level);
        m_sink = new Sink(m_entries);
        Logger::get()->addSink(m_sink, level);
    }
    ~LogCapture()
    {
        if (Logger::exists() && Logger::get()->removeSink(m_sink)) delete m_sink;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "[LEVEL] message" lines.
    std::string text() const
    {
        std::string result;
        for (const Entry& entry : m_entries) result += entry.formatted + "\n";
        return result;
    }
    // A message of several lines gives several lines.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        const std::string all = text();
        for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(all.substr(start, end - start));
        return result;
    }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> result;
        for (const std::string& line : lines())
            if (line.rfind(prefix, 0) == 0) result.push_back(line);
        return result;
    }
    // The messages logged at exactly this level, without the level.
    std::vector<std::string> at(Logger::Level level) const
    {
        std::vector<std::string> result;
        for (const Entry& entry : m_entries)
            if (entry.level == level) result.push_back(entry.message);
        return result;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const Entry& entry : m_entries) result.push_back(entry.message);
        return result;
    }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        Logger::Level level;
        std::string message;
        std::string formatted;
    };
    class Sink : public LogSink {
    public:
        explicit Sink(std::vector<Entry>& entries) : m_entries(entries) {}
        void write(Logger::Level level, const std::string& message) override
        {
            m_entries.push_back({level, message, formatLine(level, message)});
        }

    private:
        std::vector<Entry>& m_entries;
    };

    std::unique_ptr<Logger> m_ownLogger;
    std::vector<Entry> m_entries;
    Sink* m_sink = nullptr;
};
