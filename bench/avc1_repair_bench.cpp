// Repair speed for the most common camera formats: an H.264 (or H.265) + AAC
// recording of at least 1 GB without its index, made here with ffmpeg (a 20 s
// piece whose media data is repeated), repaired by the vantrel executable with
// a reference from the same settings. Prints MB/s of the repair beside MB/s
// of plainly reading the same file.
// Usage: bench_avc1_repair [work directory] [megabytes, default 1100] [h264 (default) | h265]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Codec {
    const char* name;
    const char* encode;
    // Log lines of one video and one audio sample handed over.
    const char* videoLine;
    const char* audioLine;
};

const Codec kCodecs[] = {
    {"h264",
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000"
        " -vf noise=alls=12:allf=t -c:v libx264 -preset ultrafast"
        " -x264opts aud=1:nal-hrd=vbr:bitrate=16000:vbv-maxrate=16000:vbv-bufsize=16000:keyint=25"
        " -c:a aac -b:a 192k -ac 2",
        "[INFO] AVC1  at ", "[INFO] AAC   at "},
    {"h265",
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000"
        " -vf noise=alls=12:allf=t -c:v libx265 -tag:v hvc1 -preset ultrafast"
        " -x265-params log-level=error:bitrate=16000:vbv-maxrate=16000:vbv-bufsize=16000:keyint=25"
        " -c:a aac -b:a 192k -ac 2",
        "[INFO] Video_Sample ofs=", "[INFO] Audio_Sample Aac ofs="},
};

bool run(const std::string& command)
{
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

std::uint64_t be(const std::vector<char>& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Where the media data of a movie lies: [first, end) of its payload.
bool findMediaData(const std::vector<char>& movie, std::size_t& first, std::size_t& end)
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
// the piece's media data repeated until the file holds `bytes`.
std::uint64_t writeBroken(const std::string& piecePath, const std::string& brokenPath, std::uint64_t bytes)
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
    return ftyp + mdatSize;
}

double secondsOf(const std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plainRead(const std::string& path)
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

std::uint64_t countLines(const std::string& path, const std::string& prefix)
{
    std::ifstream log(path);
    std::uint64_t count = 0;
    for (std::string line; std::getline(log, line);) count += line.rfind(prefix, 0) == 0;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vantrel-avc1-bench";
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1100;
    const std::string codecName = argc > 3 ? argv[3] : "h264";
    const Codec* codec = nullptr;
    for (const Codec& c : kCodecs)
        if (codecName == c.name) codec = &c;
    if (!codec) {
        std::fprintf(stderr, "unknown codec %s (h264, h265)\n", codecName.c_str());
        return 1;
    }
    fs::create_directories(dir);
    const std::string ref = (dir / "ref.mov").string();
    const std::string piece = (dir / "piece.mov").string();
    const std::string broken = (dir / "broken.mov").string();
    const std::string repaired = (dir / "repaired.mov").string();
    const std::string log = (dir / "repair.log").string();

    std::printf("making the recording in %s ...\n", dir.c_str());
    if (!run(std::string(codec->encode) + " -t 2 '" + ref + "'")) return 1;
    if (!run(std::string(codec->encode) + " -t 20 '" + piece + "'")) return 1;
    const std::uint64_t size = writeBroken(piece, broken, megabytes * 1000000);
    if (size == 0) {
        std::fprintf(stderr, "no media data in %s\n", piece.c_str());
        return 1;
    }

    const double readSeconds = plainRead(broken);
    fs::remove(repaired);
    const auto start = std::chrono::steady_clock::now();
    const bool repairedOk = run(std::string(VANTREL_BINARY) + " -i '" + broken + "' -ref '" + ref + "' -o '" + repaired
        + "' > '" + log + "' 2>&1");
    const double repairSeconds = secondsOf(start);

    const double mb = static_cast<double>(size) / 1e6;
    std::printf("input            : %.1f MB\n", mb);
    std::printf("plain read       : %7.2f s  %8.1f MB/s\n", readSeconds, mb / readSeconds);
    std::printf("repair           : %7.2f s  %8.1f MB/s%s\n", repairSeconds, mb / repairSeconds,
        repairedOk ? "" : "  (vantrel failed)");
    std::printf("video samples    : %llu\n", static_cast<unsigned long long>(countLines(log, codec->videoLine)));
    std::printf("audio samples    : %llu\n", static_cast<unsigned long long>(countLines(log, codec->audioLine)));
    std::printf("repaired movie   : %s\n", fs::exists(repaired) ? repaired.c_str() : "(not written)");
    return repairedOk ? 0 : 1;
}
