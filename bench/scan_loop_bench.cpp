// Times the scan loop over a large generated file: with no analyser, and
// with cheap fake probes, beside merely reading the same file.
//   bench_scan_loop [size in MiB, default 512] [directory, default /tmp]

#include "analysers/StreamAnalyser.h"
#include "analysers/ScanInfo.h"
#include "app/scan_loop.h"
#include "core/file_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Serves both as the buffer size of the plain read and as the size handed to ScanBuffer: 0x800000
// bytes is 8 MiB, so the default 512 MiB takes 64 full reads in readOnly().
constexpr std::uint64_t window = 0x800000;

// A probe of the kind real analysers make: a big-endian length and a header byte.
class LengthPrefixProbe : public StreamAnalyser {
public:
    explicit LengthPrefixProbe(ScanView scan, std::uint8_t marker)
        : StreamAnalyser(nullptr, scan)
        , m_marker(marker)
    {
    }
    bool probe(std::int64_t, const std::uint8_t* window, std::uint32_t available) override
    {
        // The length check comes first because the tests below index the window directly, up to
        // byte 5.
        if (available < 8) return false;
        // Two zero bytes keep the big-endian length below 65536. Over random bytes the test holds
        // about once in 2^25 positions (8 + 8 + 8 + 1 bits), so nearly every call is a rejection.
        return window[0] == 0 && window[1] == 0 && window[4] == m_marker && (window[5] & 0x80) == 0;
    }
    bool analyse(std::int64_t, ScanBuffer&) override { return false; }
    bool isActive() override { return true; }
    std::string name() override { return "LengthPrefixProbe"; }

private:
    std::uint8_t m_marker;
};

void writeFile(const std::string& path, std::uint64_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        std::exit(1);
    }
    // A fixed seed gives the same bytes on each invocation, so timings can be compared between
    // builds.
    std::mt19937_64 generator(1);
    std::vector<std::uint64_t> chunk(1 << 17);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : chunk) word = generator();
        // The chunk is 1 MiB (2^17 words of 8 bytes); the last write is cut to what is left of
        // `size`.
        const std::uint64_t count = std::min<std::uint64_t>(chunk.size() * 8, size - written);
        std::fwrite(chunk.data(), 1, count, file);
        written += count;
    }
    std::fclose(file);
}

double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double readOnly(const std::string& path)
{
    // Opening the file and allocating the buffer fall inside the timing, as constructing the
    // ScanBuffer does in scan().
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> buffer(window);
    // Reads straight into the buffer, as the scan's reader does.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::uint64_t sum = 0;
    for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) sum += buffer[count - 1];
    std::fclose(file);
    const double elapsed = seconds(start);
    // Using the sum makes the result of the reads observable, so they cannot be dropped as unused;
    // a blank line appears only when it equals 1.
    if (sum == 1) std::puts("");
    return elapsed;
}

double scan(const std::string& path, const std::vector<StreamAnalyser*>& analysers, ScanInfo& scanInfo)
{
    const auto start = std::chrono::steady_clock::now();
    ScanBuffer input(path, window);
    // The same ScanInfo serves every run, so the offset is put back to 0 before each one.
    scanInfo.state.offset = 0;
    scanInfo.settings.maxOffset = 0;
    ScanLoop(input, scanInfo, analysers, [] { return std::int64_t{0}; }, nullptr).run();
    return seconds(start);
}

// The best of three runs: the page cache makes the first one noisy.
template <class Run>
double best(Run run)
{
    double fastest = run();
    for (int i = 0; i < 2; ++i) fastest = std::min(fastest, run());
    return fastest;
}

void report(const char* label, double elapsed, std::uint64_t size)
{
    // MB here is 10^6 bytes while the argument is in MiB: 512 MiB is 536.9 MB, so 0.5 s prints as
    // 1073.7 MB/s.
    std::printf("%-28s %8.3f s  %9.1f MB/s\n", label, elapsed, static_cast<double>(size) / 1e6 / elapsed);
}

}

int main(int argc, char** argv)
{
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
    const std::string directory = argc > 2 ? argv[2] : "/tmp";
    const std::uint64_t size = mib * 1024 * 1024;
    const std::string path = directory + "/vantrel-scan-loop-bench.bin";
    writeFile(path, size);

    ScanInfo scanInfo;
    // Byte 4 can equal only one of the three markers, so no position satisfies more than one
    // probe.
    LengthPrefixProbe first(scanInfo.view(), 0x65);
    LengthPrefixProbe second(scanInfo.view(), 0x41);
    LengthPrefixProbe third(scanInfo.view(), 0x21);

    std::printf("scan loop over %llu MiB (%s)\n", static_cast<unsigned long long>(mib), path.c_str());
    report("read only", best([&] { return readOnly(path); }), size);
    report("scan, no analyser", best([&] { return scan(path, {}, scanInfo); }), size);
    report("scan, 1 fake probe", best([&] { return scan(path, {&first}, scanInfo); }), size);
    report("scan, 3 fake probes", best([&] { return scan(path, {&first, &second, &third}, scanInfo); }), size);
    std::filesystem::remove(path);
    return 0;
}
