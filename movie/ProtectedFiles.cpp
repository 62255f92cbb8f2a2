/*
 * Decides whether an output path reaches a protected file. Protected files are identified once,
 * when added, while an output is identified at each check, so a link made in between is still
 * followed. Nothing is opened or created here.
 */
#include "movie/ProtectedFiles.h"

#include "core/logging.h"

#include <filesystem>
#include <sys/stat.h>

void ProtectedFiles::add(const std::string& path)
{
    if (path.empty()) return;
    // A file that does not exist yet is kept too, and is then matched by name alone.
    m_files.push_back(identify(path));
}

bool ProtectedFiles::mayWrite(const std::string& path) const
{
    const Identity output = identify(path);
    for (const Identity& file : m_files) {
        if (!same(output, file)) continue;
        VANTREL_LOG(Logger::ERROR, "refusing to write " << path << ": it is the input or reference file "
                                                        << file.path);
        return false;
    }
    return true;
}

bool ProtectedFiles::sameFile(const std::string& first, const std::string& second)
{
    return same(identify(first), identify(second));
}

ProtectedFiles::Identity ProtectedFiles::identify(const std::string& path)
{
    Identity identity;
    identity.path = path;
    // Follows symbolic links, as opening the file for writing would.
    struct stat status {};
    // When stat fails, exists stays false and the comparison rests on the names.
    if (!path.empty() && ::stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = static_cast<std::uint64_t>(status.st_dev);
        identity.inode = static_cast<std::uint64_t>(status.st_ino);
    }
    // Made absolute first: "x.mov" and "./x.mov" name one file, but only the
    // second has a part that exists and so is resolved.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path canonical = error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    // If the path cannot be resolved, its text as given stands in, so there is still a name to
    // compare.
    identity.canonicalName = error ? path : canonical.string();
    return identity;
}

bool ProtectedFiles::same(const Identity& output, const Identity& protectedFile)
{
    // When both exist, device and inode alone decide, which finds a hard link under an unrelated
    // name.
    if (output.exists && protectedFile.exists)
        return output.device == protectedFile.device && output.inode == protectedFile.inode;
    // An output not yet created has no inode to compare, so either spelling of the name is enough
    // to match.
    return output.path == protectedFile.path || output.canonicalName == protectedFile.canonicalName;
}
