#pragma once
// What the repair benchmarks share: running commands, a broken recording of
// any size made by repeating the media data of a short one, and the times of
// plainly reading and copying that file, beside which the repair speed is
// reported.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

inline bool run(const std::string& command)
{
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

inline std::uint64_t be(const std::vector<char>& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Where the media data of a movie lies: [first, end) of its payload.
inline bool findMediaData(const std::vector<char>& movie, std::size_t& first, std::size_t& end)
{
    std::size_t pos = 0;
    while (pos + 8 <= movie.size()) {
        std::uint64_t size = be(movie, pos, 4);
        std::size_t header = 8;
        if (size == 1 && pos + 16 <= movie.size()) {
            size = be(movie, pos + 8, 8);
            header = 16;
        }
        if (size < header || size > movie.size() - pos) return false;
        if (std::string(movie.data() + pos + 4, 4) == "mdat") {
            first = pos + header;
            end = pos + size;
            return true;
        }
        pos += size;
    }
    return false;
}

// The piece's file type atom, one media data atom with a 64-bit size, and
// the piece's media data repeated until the file holds `bytes`. The count of
// repeats, 0 when the piece has no media data.
inline std::uint64_t writeBroken(const std::string& piecePath, const std::string& brokenPath, std::uint64_t bytes)
{
    std::ifstream in(piecePath, std::ios::binary);
    const std::vector<char> piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t first = 0;
    std::size_t end = 0;
    if (!findMediaData(piece, first, end)) return 0;
    const std::uint64_t payload = end - first;
    const std::uint64_t repeats = (bytes + payload - 1) / payload;
    const std::uint64_t ftyp = be(piece, 0, 4);
    const std::uint64_t mdatSize = 16 + repeats * payload;
    std::ofstream out(brokenPath, std::ios::binary);
    out.write(piece.data(), static_cast<std::streamsize>(ftyp));
    char header[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<char>(mdatSize >> (56 - 8 * i));
    out.write(header, sizeof header);
    for (std::uint64_t i = 0; i < repeats; ++i) out.write(piece.data() + first, static_cast<std::streamsize>(payload));
    return repeats;
}

inline double secondsOf(const std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double plainRead(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> buffer(0x800000);
    std::uint64_t sum = 0;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file))
        for (std::size_t i = 0; i < n; i += 4096) sum += buffer[i];
    std::fclose(file);
    const double seconds = secondsOf(start);
    std::printf("(read checksum %llu)\n", static_cast<unsigned long long>(sum));
    return seconds;
}

inline std::uint64_t countLines(const std::string& path, const std::string& prefix)
{
    std::ifstream log(path);
    std::uint64_t count = 0;
    for (std::string line; std::getline(log, line);) count += line.rfind(prefix, 0) == 0;
    return count;
}

// Seconds that `cp` takes to copy the file.
inline double copySeconds(const std::string& path, const std::string& copy)
{
    const auto start = std::chrono::steady_clock::now();
    const bool copied = run("cp '" + path + "' '" + copy + "'");
    const double seconds = secondsOf(start);
    std::filesystem::remove(copy);
    return copied ? seconds : 0;
}

} // namespace bench
