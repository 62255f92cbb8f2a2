#pragma once
// The fuzz targets read their input from a file, as the tool does: one
// scratch file per process, in VANTREL_FUZZ_SCRATCH (default /tmp).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace fuzzing {

inline std::string scratchPath(const std::string& target)
{
    const char* dir = std::getenv("VANTREL_FUZZ_SCRATCH");
    return std::string(dir ? dir : "/tmp") + "/" + target + "." + std::to_string(getpid()) + ".mov";
}

// Overwritten in place and then cut to size: a file truncated to nothing and
// written again is flushed to disk at close (ext4), which made every input
// cost a disk write.
inline bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (file < 0) return false;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t step = pwrite(file, data + written, size - written, static_cast<off_t>(written));
        if (step <= 0) break;
        written += static_cast<std::size_t>(step);
    }
    const bool ok = written == size && ftruncate(file, static_cast<off_t>(size)) == 0;
    return close(file) == 0 && ok;
}

} // namespace fuzzing
