// Read speed of ScanBuffer: the scan loop's walk through the 8 MiB window
// (whole windows, and held a stretch at a time as the scan loop does, reading
// alone and reading ahead, with a checksum of each byte as the scan's work)
// and the analysers' block copies. Usage: bench_scan_buffer [file] (default: a
// temporary file of 512 MiB of random bytes).

#include "core/file_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr std::uint64_t kScanWindow = 0x800000;
constexpr std::uint32_t kBlockRequest = 0x2000;
constexpr std::uint32_t kOverlap = 5000;
constexpr std::uint32_t kFirstStretch = 0x4000;
constexpr std::uint32_t kLastStretch = 0x100000;

std::string makeFile(std::uint64_t size)
{
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel-bench-input.bin").string();
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(1);
    std::vector<std::uint32_t> chunk(1 << 18);
    for (std::uint64_t written = 0; written < size; written += chunk.size() * 4) {
        for (auto& word : chunk) word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 4));
    }
    return path;
}

template <typename Work>
void report(const char* name, std::uint64_t bytes, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t checksum = work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.1f MB/s  (%llu bytes, checksum %llu)\n", name, bytes / seconds / 1e6,
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(checksum));
}

std::uint64_t walkWindow(const std::string& path)
{
    ScanBuffer buffer(path, kScanWindow);
    std::uint64_t offset = 0;
    std::uint64_t checksum = 0;
    for (;;) {
        const std::uint8_t* data = buffer.get(offset, kBlockRequest);
        const std::int32_t available = buffer.available();
        if (available <= 0) break;
        std::uint32_t step = static_cast<std::uint32_t>(available);
        if (step > kOverlap + 32) step -= kOverlap;
        for (std::uint32_t i = 0; i < step; ++i) checksum += data[i];
        offset += step;
    }
    return checksum;
}

// The scan loop's reads: each block held a stretch at a time, the stretch
// doubling, every byte summed before the next stretch is asked for.
std::uint64_t walkStretches(const std::string& path, bool readingAhead)
{
    ScanBuffer buffer(path, kScanWindow);
    if (readingAhead) buffer.startReadingAhead();
    std::uint64_t offset = 0;
    std::uint64_t checksum = 0;
    for (;;) {
        const std::uint8_t* data = buffer.place(offset, kBlockRequest);
        const std::int32_t available = buffer.available();
        if (available <= 0) break;
        std::uint32_t step = static_cast<std::uint32_t>(available);
        if (step > kOverlap + 32) step -= kOverlap;
        std::uint32_t stretch = kFirstStretch;
        for (std::uint32_t i = 0; i < step; stretch = std::min(2 * stretch, kLastStretch)) {
            const std::uint32_t reach = std::min(step, i + stretch);
            const std::uint32_t wanted = std::min(static_cast<std::uint32_t>(available), reach + kOverlap);
            if (buffer.hold(offset + i, wanted - i) < wanted - i) return checksum;
            for (; i < reach; ++i) checksum += data[i];
        }
        offset += step;
    }
    return checksum;
}

std::uint64_t copyBlocks(const std::string& path, std::uint32_t blockSize)
{
    ScanBuffer buffer(path, 0x100000);
    std::uint64_t checksum = 0;
    for (std::uint64_t offset = 0;; offset += blockSize) {
        const ScanBlock block = buffer.readBlock(offset, blockSize);
        if (block.size() == 0) break;
        checksum += block.data()[0];
    }
    return checksum;
}
}

int main(int argc, char** argv)
{
    const bool generated = argc < 2;
    const std::string path = generated ? makeFile(512ull << 20) : argv[1];
    const std::uint64_t size = std::filesystem::file_size(path);
    report("window walk (scan loop)", size, [&] { return walkWindow(path); });
    report("stretches, reading alone", size, [&] { return walkStretches(path, false); });
    report("stretches, reading ahead", size, [&] { return walkStretches(path, true); });
    report("readBlock 64 KiB", size, [&] { return copyBlocks(path, 64 << 10); });
    report("readBlock 1 MiB", size, [&] { return copyBlocks(path, 1 << 20); });
    if (generated) std::filesystem::remove(path);
    return EXIT_SUCCESS;
}
