#pragma once
// The fuzz targets read their input from a file, as the tool does: one
// scratch file per process, in VANTREL_FUZZ_SCRATCH (default /tmp).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzing {

inline std::string scratchPath(const std::string& target)
{
    const char* dir = std::getenv("VANTREL_FUZZ_SCRATCH");
    return std::string(dir ? dir : "/tmp") + "/" + target + "." + std::to_string(getpid()) + ".mov";
}

inline bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace fuzzing
