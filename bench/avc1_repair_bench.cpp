// Repair speed for the most common camera format: an H.264 + AAC recording
// of at least 1 GB without its index, made here with ffmpeg (a 20 s piece
// whose media data is repeated), repaired by the vantrel executable with a
// reference from the same settings. Prints MB/s of the repair beside MB/s of
// plainly reading the same file.
// Usage: bench_avc1_repair [work directory] [megabytes, default 1100]

#include "repair_bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace bench;

const char* kEncode =
    "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000"
    " -vf noise=alls=12:allf=t -c:v libx264 -preset ultrafast"
    " -x264opts aud=1:nal-hrd=vbr:bitrate=16000:vbv-maxrate=16000:vbv-bufsize=16000:keyint=25"
    " -c:a aac -b:a 192k -ac 2";

} // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vantrel-avc1-bench";
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1100;
    fs::create_directories(dir);
    const std::string ref = (dir / "ref.mov").string();
    const std::string piece = (dir / "piece.mov").string();
    const std::string broken = (dir / "broken.mov").string();
    const std::string repaired = (dir / "repaired.mov").string();
    const std::string log = (dir / "repair.log").string();

    std::printf("making the recording in %s ...\n", dir.c_str());
    if (!run(std::string(kEncode) + " -t 2 '" + ref + "'")) return 1;
    if (!run(std::string(kEncode) + " -t 20 '" + piece + "'")) return 1;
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
    std::printf("video samples    : %llu\n", static_cast<unsigned long long>(countLines(log, "[INFO] AVC1  at ")));
    std::printf("audio samples    : %llu\n", static_cast<unsigned long long>(countLines(log, "[INFO] AAC   at ")));
    std::printf("repaired movie   : %s\n", fs::exists(repaired) ? repaired.c_str() : "(not written)");
    return repairedOk ? 0 : 1;
}
