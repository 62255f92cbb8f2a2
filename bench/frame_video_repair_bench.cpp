// Repair speed for the frame-sized video codecs, one case per family
// (ProRes, DV, AIC): the committed fixture recording's media data repeated
// until the broken file holds the size asked for, repaired by the vantrel
// executable with the fixture's reference. Prints MB/s of the repair beside
// MB/s of `cp` and of plainly reading the same file.
// Usage: bench_frame_video_repair [work directory] [megabytes per case, default 1100]

#include "repair_bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace bench;

struct Case {
    const char* family;
    const char* fixture;
    const char* videoLine;
};

const Case kCases[] = {
    {"ProRes", "prores422hq_twos", "[INFO] prores   at "},
    {"DV", "dv_pal_sowt", "[INFO] dvc   at "},
    {"AIC", "aic_sowt", "[INFO] AIC   at "},
};

std::string fixture(const Case& c, const char* kind)
{
    return std::string(VANTREL_TEST_DATA) + "/" + c.fixture + "." + kind + ".mov";
}

bool runCase(const Case& c, const fs::path& dir, std::uint64_t megabytes)
{
    const std::string broken = (dir / "broken.mov").string();
    const std::string repaired = (dir / "repaired.mov").string();
    const std::string log = (dir / "repair.log").string();
    if (writeBroken(fixture(c, "rec"), broken, megabytes * 1000000) == 0) {
        std::fprintf(stderr, "no media data in %s\n", fixture(c, "rec").c_str());
        return false;
    }
    const double readSeconds = plainRead(broken);
    const double cpSeconds = copySeconds(broken, (dir / "copy.mov").string());
    fs::remove(repaired);
    const auto start = std::chrono::steady_clock::now();
    const bool repairedOk = run(std::string(VANTREL_BINARY) + " -i '" + broken + "' -ref '" + fixture(c, "ref")
        + "' -o '" + repaired + "' > '" + log + "' 2>&1");
    const double repairSeconds = secondsOf(start);

    const double mb = static_cast<double>(fs::file_size(broken)) / 1e6;
    std::printf("%-7s %s: %.1f MB, repair %.2f s %.1f MB/s, cp %.2f s %.1f MB/s, read %.1f MB/s, %llu frames%s\n",
        c.family, c.fixture, mb, repairSeconds, mb / repairSeconds, cpSeconds, cpSeconds > 0 ? mb / cpSeconds : 0.0,
        mb / readSeconds, static_cast<unsigned long long>(countLines(log, c.videoLine)),
        repairedOk ? "" : "  (vantrel failed)");
    fs::remove(broken);
    fs::remove(repaired);
    return repairedOk;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vantrel-frame-video-bench";
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1100;
    fs::create_directories(dir);
    bool allOk = true;
    for (const Case& c : kCases) allOk = runCase(c, dir, megabytes) && allOk;
    return allOk ? 0 : 1;
}
