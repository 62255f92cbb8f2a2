// Repair speed on recordings as large as a card holds, against copying the
// same file. A short piece is encoded with ffmpeg once and its media data
// repeated into a recording of the size asked (default 1600 MB) without an
// index; then, in the same run and with the file in the page cache, `cp` of
// the file and each repair are timed, and the peak memory of the repair and
// the pictures it found are reported. The files are removed at the end
// unless VANTREL_BENCH_KEEP is set (and a later run in the same directory
// then uses the kept reference and piece again).
//
// Usage: bench_repair_speed LAYOUT [work directory] [megabytes]
//   camera  H.264 with an access unit delimiter and two slices per picture,
//           AAC audio; repaired with no options
//   atomdump  the camera layout repaired with no options, then with
//           "-atomdump"; the second time is also given as a multiple of the first
//   single  H.264 with one NAL unit per picture, 1080p at 60 Mbit/s (key
//           pictures of 600 KB and more), AAC audio; repaired with
//           "-single -aac", then with no options (which finds few pictures)
//   pcm     the camera layout with 16-bit PCM audio; repaired with "-pcm";
//           then "-pcm" over 100 MB of noise, where no walk finds a waveform,
//           and over 100 MB of one unbroken run of PCM, cut into chunks
//   hevc    H.265 ('hvc1') 1080p at 80 Mbit/s with AAC audio; repaired with
//           no options
//   mpeg2   XDCAM HD422 MPEG-2 ('xd5e', 50 Mbit/s, B-frames) with 16-bit PCM
//           in one chunk per group; repaired with no options
//   mpeg4   MPEG-4 Part 2 ('mp4v', B-frames) with AAC; repaired with no options
//   mjpeg   Motion JPEG ('jpeg') with 16-bit PCM after every frame;
//           repaired with no options
//   keyframes  H.264 as "single", 1080p at 50 Mbit/s and more, with key pictures
//           as a camera makes them: a still noisy scene, so that a key
//           picture (3 MB and more) is many times the size of those after it;
//           repaired with "-single -aac"
//   prores  ProRes 422 HQ ('apch') 1080p with 16-bit PCM; no options
//   dv      DV PAL ('dvc ') with 16-bit PCM; no options
//
// VANTREL_BENCH_BINARY=PATH[:PATH...] times these builds instead of this
// tree's, each on the same recording (before -> after); VANTREL_BENCH_RUNS=N
// repeats every copy and repair N times. VANTREL_BENCH_COLD=1 empties the
// page cache before each copy and each repair (root only), so both read the
// file from the disk, as a repair of a card does.

#include "repair_bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace bench;

struct Layout {
    const char* name;
    const char* videoOptions;
    const char* audioOptions;
    std::vector<const char*> repairOptions; // one repair per entry
    bool pcmOverNoise = false;
    const char* frameSize = "1280x720";
    // Temporal noise makes every picture big; still noise only the key pictures.
    const char* filter = "noise=alls=12:allf=t";
};

constexpr const char* kCameraVideo
    = "-c:v libx264 -preset ultrafast -x264opts aud=1:slices=2:nal-hrd=vbr:bitrate=16000:vbv-maxrate=16000:vbv-bufsize=16000:keyint=25";

constexpr const char* kAac = "-c:a aac -b:a 192k -ac 2";

const Layout kLayouts[] = {
    {"camera", kCameraVideo, kAac, {""}},
    {"atomdump", kCameraVideo, kAac, {"", "-atomdump"}},
    {"single", "-c:v libx264 -preset ultrafast -x264opts nal-hrd=vbr:bitrate=60000:vbv-maxrate=60000:vbv-bufsize=60000:keyint=25",
        kAac, {"-single -aac", ""}, false, "1920x1080"},
    {"pcm", kCameraVideo, "-c:a pcm_s16le -ac 2", {"-pcm"}, true},
    // 1080p25 at 80 Mbit/s: key pictures of 600 KB to 1.4 MB.
    {"hevc", "-s 1920x1080 -c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params log-level=error:bitrate=80000:keyint=25",
        kAac, {""}},
    // XDCAM HD422 1080p25 at 50 Mbit/s: one audio chunk of a group's
    // duration in front of each sequence header, as the camera writes it.
    {"mpeg2", "-s 1920x1080 -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -tag:v xd5e",
        "-c:a pcm_s16be -ac 1 -af asetnsamples=n=23040:p=0,asetpts=PTS+0.34/TB", {""}},
    {"mpeg4", "-c:v mpeg4 -g 25 -bf 2 -b:v 16M", kAac, {""}},
    // Motion JPEG cameras write one frame and one frame's audio in turn.
    {"mjpeg", "-c:v mjpeg -q:v 3", "-c:a pcm_s16be -ac 1 -af asetnsamples=n=1920:p=0", {""}},
    {"keyframes", "-c:v libx264 -preset veryfast -x264opts nal-hrd=vbr:bitrate=65000:vbv-maxrate=100000:vbv-bufsize=100000:keyint=25",
        kAac, {"-single -aac"}, false, "1920x1080", "noise=alls=40"},
    {"prores", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "-c:a pcm_s16le -ac 2", {""}, false, "1920x1080"},
    {"dv", "-c:v dvvideo -pix_fmt yuv420p", "-c:a pcm_s16le -ac 2", {""}, false, "720x576"},
};

std::string encodeCommand(const Layout& layout, int seconds, const std::string& path)
{
    return std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=") + layout.frameSize + ":rate=25"
        + " -f lavfi -i sine=frequency=440:sample_rate=48000 -vf " + layout.filter + " "
        + layout.videoOptions + " " + layout.audioOptions + " -t " + std::to_string(seconds) + " '" + path + "'";
}

struct Timed {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system, steadier than the wall clock on a busy machine
    long peakKiB = 0;
};

double seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs the program with its arguments (output to `log`), timing it and
// taking its own peak resident memory from the kernel.
Timed spawnTimed(const std::vector<std::string>& arguments, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Timed result;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) return result;
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakKiB = usage.ru_maxrss;
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// The kernel counts the memory of the process that started a program in
// the program's peak (a child starts out as a copy of its parent, and keeps
// the parent's high mark through exec), so a program is timed by a fresh
// copy of this benchmark that has held nothing: it runs the program and
// writes "ok seconds cpuSeconds peakKiB" to `result`.
int timedChild(int argc, char** argv)
{
    const std::string log = argv[2];
    const std::string result = argv[3];
    const std::vector<std::string> arguments(argv + 4, argv + argc);
    const Timed measured = spawnTimed(arguments, log);
    std::ofstream(result) << measured.ok << " " << measured.seconds << " " << measured.cpuSeconds << " "
                          << measured.peakKiB << "\n";
    return 0;
}

Timed timed(const std::vector<std::string>& arguments, const std::string& log)
{
    // Each program starts with nothing waiting to be written back: the
    // recording just made, or the copy before, would otherwise slow the
    // writes of whichever runs next.
    ::sync();
    const std::string result = log + ".timed";
    std::vector<std::string> wrapped = {"/proc/self/exe", "--timed", log, result};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    Timed measured;
    if (!spawnTimed(wrapped, "/dev/null").ok) return measured;
    std::ifstream(result) >> measured.ok >> measured.seconds >> measured.cpuSeconds >> measured.peakKiB;
    fs::remove(result);
    return measured;
}

// Packets of a movie's first stream of a kind ("v" or "a"), as ffprobe counts them.
std::uint64_t packets(const std::string& path, const char* kind)
{
    if (!fs::exists(path)) return 0;
    const std::string command = std::string("ffprobe -v error -select_streams ") + kind
        + ":0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return 0;
    unsigned long long count = 0;
    if (std::fscanf(pipe, "%llu", &count) != 1) count = 0;
    ::pclose(pipe);
    return count;
}

// Bytes no encoder made, the same in every run.
void writeNoise(const std::string& path, std::uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<char> block(1 << 20);
    for (std::uint64_t written = 0; written < bytes; written += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int k = 0; k < 8; ++k) block[i + static_cast<std::size_t>(k)] = static_cast<char>(state >> (8 * k));
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void printTimes(double mb, const Timed& copied, const Timed& repair)
{
    std::printf("  cp         : %7.2f s  %8.1f MB/s\n", copied.seconds, mb / copied.seconds);
    std::printf("  repair     : %7.2f s  %8.1f MB/s  %.2fx the copy  peak %.1f MB  cpu %.2f s%s\n", repair.seconds,
        mb / repair.seconds, repair.seconds / copied.seconds, static_cast<double>(repair.peakKiB) / 1024.0,
        repair.cpuSeconds, repair.ok ? "" : "  (vantrel failed)");
}

// "-pcm" over a file of no movie at all, beside `cp` of it.
void timePcmOnly(const char* what, const std::string& path, const std::string& ref, const fs::path& dir,
    const std::string& log)
{
    const std::string copy = (dir / "copy.bin").string();
    const std::string repaired = (dir / "repaired-pcm.mov").string();
    const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
    timed({"cat", path}, "/dev/null");
    const Timed copied = timed({"cp", path, copy}, log);
    fs::remove(copy);
    const Timed repair = timed({VANTREL_BINARY, "-i", path, "-ref", ref, "-o", repaired, "-pcm"}, log);
    fs::remove(repaired);
    std::printf("%s, %.1f MB, options [-pcm]\n", what, mb);
    printTimes(mb, copied, repair);
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The builds to time: VANTREL_BENCH_BINARY, a list split at ':', or this tree's.
std::vector<std::string> benchBinaries()
{
    const char* listed = std::getenv("VANTREL_BENCH_BINARY");
    if (!listed) return {VANTREL_BINARY};
    std::vector<std::string> binaries;
    std::string text = listed;
    for (char& c : text)
        if (c == ':') c = ' ';
    return split(text);
}

struct Files {
    std::string broken, ref, copy, repaired, log;
};

bool coldRuns()
{
    const char* cold = std::getenv("VANTREL_BENCH_COLD");
    return cold && std::string(cold) == "1";
}

// What the next program reads comes from the disk: the page cache is
// written back and emptied. False (and the cache left) when this process
// may not, as when it is not root.
bool emptyPageCache()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

// Before a timed program: the file read from the disk in a cold run, from
// the page cache otherwise.
void prepareCache(const std::string& path)
{
    static const bool cold = coldRuns();
    static bool warned = false;
    if (cold && emptyPageCache()) return;
    if (cold && !warned) {
        std::printf("  (the page cache cannot be emptied here: timing from the cache)\n");
        warned = true;
    }
    timed({"cat", path}, "/dev/null");
}

// `cp` of the recording and one repair by `binary`, back to back with the
// file in the page cache (or each from the disk in a cold run), and what the
// repaired movie holds.
Timed timeRepair(const std::string& binary, const char* options, const Files& files, double mb, std::uint64_t pictures)
{
    fs::remove(files.copy);
    prepareCache(files.broken);
    const Timed copied = timed({"cp", files.broken, files.copy}, files.log);
    fs::remove(files.copy);
    fs::remove(files.repaired);
    if (coldRuns()) prepareCache(files.broken);
    std::vector<std::string> command = {binary, "-i", files.broken, "-ref", files.ref, "-o", files.repaired};
    for (const std::string& option : split(options)) command.push_back(option);
    const Timed repair = timed(command, files.log);
    // Counted in the repaired movie, whatever the analyser logs.
    const std::uint64_t found = packets(files.repaired, "v");
    std::printf("%s options [%s]\n", binary.c_str(), options);
    printTimes(mb, copied, repair);
    std::printf("  pictures   : %llu of %llu\n", static_cast<unsigned long long>(found),
        static_cast<unsigned long long>(pictures));
    std::printf("  audio      : %llu samples\n", static_cast<unsigned long long>(packets(files.repaired, "a")));
    std::fflush(stdout);
    return repair;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 4 && std::string(argv[1]) == "--timed") return timedChild(argc, argv);
    const Layout* layout = nullptr;
    for (const Layout& candidate : kLayouts)
        if (argc > 1 && std::string(argv[1]) == candidate.name) layout = &candidate;
    if (!layout) {
        std::fprintf(stderr, "usage: bench_repair_speed camera|atomdump|single|pcm|hevc|mpeg2|mpeg4|mjpeg|keyframes|prores|dv [work directory] [megabytes]\n");
        return 2;
    }
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vantrel-repair-bench";
    const std::uint64_t megabytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1600;
    fs::create_directories(dir);
    const std::string ref = (dir / "ref.mov").string();
    const std::string piece = (dir / "piece.mov").string();
    const std::string broken = (dir / "broken.mov").string();
    const std::string copy = (dir / "copy.mov").string();
    const std::string repaired = (dir / "repaired.mov").string();
    const std::string log = (dir / "repair.log").string();

    // A kept reference and piece are used again: encoding takes the longest.
    const bool keep = std::getenv("VANTREL_BENCH_KEEP") != nullptr;
    std::printf("layout %s: making the recording in %s ...\n", layout->name, dir.c_str());
    if (!(keep && fs::exists(ref) && fs::exists(piece))
        && (!run(encodeCommand(*layout, 2, ref)) || !run(encodeCommand(*layout, 20, piece))))
        return 1;
    const std::uint64_t repeats = writeBroken(piece, broken, megabytes * 1000000);
    if (repeats == 0) {
        std::fprintf(stderr, "no media data in %s\n", piece.c_str());
        return 1;
    }
    const std::uint64_t pictures = repeats * packets(piece, "v");
    const double mb = static_cast<double>(fs::file_size(broken)) / 1e6;
    std::printf("input        : %.1f MB, %llu pictures\n", mb, static_cast<unsigned long long>(pictures));

    bool allOk = true;
    const std::vector<std::string> binaries = benchBinaries();
    const int runs = std::max(1, std::atoi(std::getenv("VANTREL_BENCH_RUNS") ? std::getenv("VANTREL_BENCH_RUNS") : "1"));
    // Builds taken in turn within each run, so that a change in the
    // machine's load falls on all of them alike.
    for (int run = 1; run <= runs; ++run)
        for (const std::string& binary : binaries) {
            std::optional<Timed> firstRepair;
            for (const char* options : layout->repairOptions) {
                const Timed repair = timeRepair(binary, options, {broken, ref, copy, repaired, log}, mb, pictures);
                if (!firstRepair) firstRepair = repair;
                else std::printf("  against [%s]: %.2fx its time, %.2fx its cpu\n", layout->repairOptions.front(),
                    repair.seconds / firstRepair->seconds, repair.cpuSeconds / firstRepair->cpuSeconds);
                allOk = allOk && repair.ok;
            }
        }
    if (layout->pcmOverNoise) {
        const std::string noise = (dir / "noise.bin").string();
        writeNoise(noise, 100 * 1000000ull);
        timePcmOnly("noise", noise, ref, dir, log);
        fs::remove(noise);
        const std::string run = (dir / "run.pcm").string();
        if (bench::run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 521 -f s16le '"
                       + run + "'"))
            timePcmOnly("one run of PCM", run, ref, dir, log);
        fs::remove(run);
    }
    // Kept on request, for a profiler run on the same file.
    if (!keep) {
        fs::remove(broken);
        fs::remove(repaired);
    }
    return allOk ? 0 : 1;
}
