/*
 * Tests files, output names and option values before a job starts. Each check returns true when
 * all is well; otherwise it logs one ERROR line and returns false at the first problem it meets.
 * Nothing is created or changed on disk, so the checks can run in any order.
 */
#include "app/run_checks.h"

#include "core/Options.h"
#include "core/logging.h"
#include "movie/ClipNames.h"
#include "movie/ProtectedFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iomanip>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Regular files and block devices share the last answer. Only checkWritableName() can get here
// with a block device, which it refuses as an output.
const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    return "no regular file";
}

// Always false, so that a check can log and fail in one return statement.
bool refuse(const std::string& path, const char* role, const std::string& why)
{
    VANTREL_LOG(Logger::ERROR, role << " " << path << ": " << why);
    return false;
}

// Both ends are allowed values.
struct Range {
    const char* option;
    double low;
    double high;
};

// What a movie track can hold: 16-bit frame sizes, sound entries of up to
// 64 channels and 32-bit samples, one video and 15 audio tracks.
constexpr Range ranges[] = {
    {"fw", 1, 65535},   {"fh", 1, 65535}, {"fps", 0.001, 1000}, {"ar", 1, 1000000},
    {"ac", 1, 64},      {"ab", 1, 32},    {"at", 1, 15},
};

}  // namespace

bool checkReadableFile(const std::string& path, const char* role)
{
    if (path.empty()) return refuse(path, role, "no name given");
    struct stat status {};
    // stat() follows symbolic links, so a link is judged by its target.
    if (::stat(path.c_str(), &status) != 0) return refuse(path, role, std::strerror(errno));
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))
        return refuse(path, role, std::string("is ") + kindOf(status.st_mode) + ", not a movie file or device");
    // stat() also succeeds on a file the user may not read; only opening it shows that. O_NONBLOCK
    // keeps the open itself from waiting.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return refuse(path, role, std::strerror(errno));
    ::close(descriptor);
    return true;
}

bool checkWritableName(const std::string& path, const char* role)
{
    if (path.empty()) return refuse(path, role, "no name given");
    struct stat status {};
    // An existing file needs write permission on itself; for a name that does not exist yet, the
    // folder decides.
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return refuse(path, role, std::string("is ") + kindOf(status.st_mode) + ", not a file to write");
        if (::access(path.c_str(), W_OK) != 0) return refuse(path, role, std::strerror(errno));
        return true;
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "out.mp4" has no parent path and lands in the current folder.
    if (folder.empty()) folder = ".";
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0)
        return refuse(path, role, "folder " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(folderStatus.st_mode)) return refuse(path, role, folder.string() + " is not a folder");
    // Creating a file in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return refuse(path, role, "folder " + folder.string() + ": " + std::strerror(errno));
    return true;
}

bool checkOutputsApart(const std::vector<NamedOutput>& outputs)
{
    // Compares each pair once: with three outputs, 1 with 0, then 2 with 0 and 2 with 1. None or
    // one passes at once.
    for (std::size_t later = 1; later < outputs.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!ProtectedFiles::sameFile(outputs[later].name, outputs[earlier].name)) continue;
            VANTREL_LOG(Logger::ERROR, outputs[later].role << " " << outputs[later].name << ": the same file as "
                                                           << outputs[earlier].role);
            return false;
        }
    }
    return true;
}

bool checkClipNamesApart(const std::string& movieName, const std::vector<NamedOutput>& outputs,
    const std::vector<std::string>& protectedFiles)
{
    const OutputNameParts parts = splitOutputName(movieName);
    for (const NamedOutput& output : outputs) {
        // The movie's own entry is skipped, as it is the first clip and not a later one. Zero
        // stands for no clash; any other number is the clip whose name would hit this output.
        const std::int32_t clip = output.name == movieName ? 0 : clipReaching(movieName, output.name);
        if (clip == 0) continue;
        VANTREL_LOG(Logger::ERROR, output.role << " " << output.name << ": the same file as "
                                               << clipFileName(parts.baseName, parts.extension, clip)
                                               << ", the name -nfd gives a later clip of " << movieName);
        return false;
    }
    for (const std::string& file : protectedFiles) {
        // No exemption for the movie's name here: these files must not be written by any later
        // clip.
        const std::int32_t clip = clipReaching(movieName, file);
        if (clip == 0) continue;
        VANTREL_LOG(Logger::ERROR, "refusing to write " << clipFileName(parts.baseName, parts.extension, clip)
                                                        << ", the name -nfd gives a later clip of " << movieName
                                                        << ": it is the input or reference file " << file);
        return false;
    }
    return true;
}

bool checkOptionValues(const Options& options)
{
    for (const Range& range : ranges) {
        // Options not given are left alone, so no default is judged.
        if (!options.isSet(range.option)) continue;
        // The typed text, so that Int and Float options are judged alike.
        const double value = std::strtod(options.getValue(range.option).c_str(), nullptr);
        // Text that is no number reads as 0 and is refused, since every lower limit is above 0.
        // "-at 16" fails against 15, and "nan" or "inf" fail the finite test.
        if (std::isfinite(value) && value >= range.low && value <= range.high) continue;
        // The default precision of 6 would print the limit 1000000 as 1e+06.
        VANTREL_LOG(Logger::ERROR, "option -" << range.option << " " << options.getValue(range.option)
                                              << " is out of range (" << std::setprecision(12) << range.low << " to "
                                              << range.high << ")");
        return false;
    }
    return true;
}
