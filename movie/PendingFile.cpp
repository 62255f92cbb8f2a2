/*
 * Chooses a temporary path when constructed, registers it as unfinished, and ends in commit, which
 * renames it over the target, or discard, which removes it. The caller creates and writes the file
 * in between. A done flag lets only the first ending act, so the destructor's discard does nothing
 * after a commit.
 */
#include "movie/PendingFile.h"

#include "core/logging.h"
#include "core/unfinished_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

PendingFile::PendingFile(const std::string& name)
    : m_name(name)
    , m_target(name)
    , m_writing(name)
{
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::weakly_canonical(name, error);
        if (!error) m_target = target.string();
    }
    if (::stat(m_target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        // Done from the start: the output is written under its own name, commit reports success
        // and discard removes nothing.
        m_done = true;
        return;
    }
    // In the target's own directory, so the rename never crosses file systems. For clip.mov in
    // process 4242 this gives clip.mov.vantrel-4242.part.
    m_writing = m_target + ".vantrel-" + std::to_string(::getpid()) + ".part";
    m_slot = addUnfinishedFile(m_writing, m_name);
}

bool PendingFile::mayBeCreated(const std::string& role) const
{
    if (m_done) return true;
    // O_EXCL keeps the trial from opening, and then unlinking, a file already there.
    const int descriptor = ::open(m_writing.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    // A file left there by an earlier process is written over, as the output will be.
    if (descriptor < 0 && errno == EEXIST) return true;
    if (descriptor < 0) {
        tellNotCreated(role, errno);
        return false;
    }
    ::close(descriptor);
    ::unlink(m_writing.c_str());
    return true;
}

void PendingFile::tellNotCreated(const std::string& role, int error) const
{
    VANTREL_LOG(Logger::ERROR, role << " " << m_name << ": cannot create " << m_writing
                                    << ", the file it is written under until complete: " << std::strerror(error));
}

bool PendingFile::commit()
{
    if (m_done) return true;
    // Set before the rename: if that fails, the destructor's discard must not remove the complete
    // file.
    m_done = true;
    forget();
    // The file it replaces keeps its permissions.
    struct stat status {};
    if (::stat(m_target.c_str(), &status) == 0) ::chmod(m_writing.c_str(), status.st_mode & 07777);
    if (std::rename(m_writing.c_str(), m_target.c_str()) == 0) return true;
    const int error = errno;
    VANTREL_LOG(Logger::ERROR, "cannot move " << m_writing << " to " << m_name << ": " << std::strerror(error)
                                              << "; the complete file is left as " << m_writing);
    return false;
}

void PendingFile::discard()
{
    if (m_done) return;
    m_done = true;
    forget();
    if (std::remove(m_writing.c_str()) == 0)
        VANTREL_LOG(Logger::WARNING, m_name << " was not written; its unfinished file " << m_writing << " was removed");
}

void PendingFile::forget()
{
    forgetUnfinishedFile(m_slot);
    m_slot = -1;
}
