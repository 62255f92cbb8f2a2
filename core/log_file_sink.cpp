/*
 * Opens a log file through a descriptor, wraps it in a stdio handle and presents that as an
 * ostream, so that the write of LogStreamSink serves unchanged. OpenedFile owns the handle, and
 * both ways to get a sink go through its open: the public constructor throws when that yields
 * null, while the static open returns null in turn.
 */
#include "core/logging.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An output stream buffer over a stdio file, which does the buffering.
class StdioOutputBuffer : public std::streambuf {
public:
    explicit StdioOutputBuffer(std::FILE* file)
        : m_file(file)
    {
    }

protected:
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        return std::fputc(ch, m_file) == EOF ? traits_type::eof() : ch;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(count), m_file));
    }

    int sync() override { return std::fflush(m_file) == 0 ? 0 : -1; }

private:
    std::FILE* m_file;
};

// Opens for writing without following a symbolic link and without blocking on
// a FIFO; only a regular file is accepted, and truncated only once accepted.
int openRegularFileForWriting(const std::string& fileName)
{
    // O_NOFOLLOW fails the open when the last path component is a symbolic link. O_TRUNC is left
    // out so that nothing is cut before the type is checked.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat status {};
    // The order matters: the file is emptied only after fstat has shown a regular file, and
    // O_NONBLOCK, wanted only for the open, is cleared last.
    const bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) == 0
        && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!usable) {
        ::close(fd);
        return -1;
    }
    return fd;
}
}

struct LogFileSink::OpenedFile {
    explicit OpenedFile(std::FILE* handle)
        : file(handle)
        , buffer(handle)
        , stream(&buffer)
    {
    }
    ~OpenedFile()
    {
        stream.flush();
        std::fclose(file);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    static std::unique_ptr<OpenedFile> open(const std::string& fileName)
    {
        const int fd = openRegularFileForWriting(fileName);
        if (fd < 0) return nullptr;
        std::FILE* handle = ::fdopen(fd, "w");
        if (!handle) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<OpenedFile>(handle);
    }

    std::FILE* file;
    StdioOutputBuffer buffer;
    std::ostream stream;
};

// The stream address given to the base stays valid after the move, which hands over the pointer
// and leaves the object in place.
LogFileSink::LogFileSink(std::unique_ptr<OpenedFile> file, bool flush)
    : LogStreamSink(&file->stream, flush)
    , m_file(std::move(file))
{
}

LogFileSink::LogFileSink(const std::string& fileName, bool flush)
    : LogStreamSink(nullptr, flush)
    , m_file(OpenedFile::open(fileName))
{
    if (!m_file) throw std::runtime_error(openErrorText(fileName));
    // The base was built before m_file and so got a null stream; the real one can only be set
    // here.
    m_stream = &m_file->stream;
}

LogFileSink::~LogFileSink() = default;

std::unique_ptr<LogFileSink> LogFileSink::open(const std::string& fileName, bool flush)
{
    auto file = OpenedFile::open(fileName);
    if (!file) return nullptr;
    return std::unique_ptr<LogFileSink>(new LogFileSink(std::move(file), flush));
}

std::string LogFileSink::openErrorText(const std::string& fileName)
{
    return "Could not open file \"" + fileName + "\" for logging!";
}
