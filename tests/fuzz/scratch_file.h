#pragma once
// The file a fuzz target writes each input to, for code that reads files:
// one per process, in VANTREL_FUZZ_SCRATCH (default /tmp).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

inline std::string fuzzScratchPath(const std::string& name)
{
    const char* dir = std::getenv("VANTREL_FUZZ_SCRATCH");
    return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

inline bool writeFuzzInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}
