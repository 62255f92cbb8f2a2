/*
 * Turns a message into a line such as "[INFO] text" and sends it to standard output, flushed each
 * time, or to a given stream, flushed only on request.
 */
#include "core/logging.h"

#include <iostream>

std::string LogSink::formatLine(Logger::Level level, const std::string& message)
{
    std::string line = "[";
    line += Logger::levelName(level);
    line += "] ";
    line += message;
    return line;
}

void LogConsoleSink::write(Logger::Level level, const std::string& message)
{
    std::cout << formatLine(level, message) << std::endl;
}

LogStreamSink::LogStreamSink(std::ostream* stream, bool flush)
    : m_stream(stream)
    , m_flush(flush)
{
}

void LogStreamSink::write(Logger::Level level, const std::string& message)
{
    // With a null stream the message is dropped silently.
    if (!m_stream) return;
    *m_stream << formatLine(level, message);
    if (m_flush)
        *m_stream << std::endl;
    else
        *m_stream << '\n';
}
