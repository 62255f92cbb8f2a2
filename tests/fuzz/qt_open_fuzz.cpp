// libFuzzer target: arbitrary bytes opened as a movie, walked with every
// dump line on, summarised and queried. Built by scripts/fuzz, not by CMake.

#include "fuzz/scratch_file.h"
#include "qt/qt.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void queryTrack(const QTTrack* track)
{
    std::uint32_t samples = std::min<std::uint32_t>(track->sampleCount, 2000);
    for (std::uint32_t s = 0; s <= samples + 1; ++s) {
        QTGetSampleOffset(track, s);
        QTGetSampleSize(track, s);
        QTGetSampleCompositionOffset(track, static_cast<std::int32_t>(s));
    }
    std::uint32_t chunks = std::min<std::uint32_t>(track->stcoCount, 100);
    for (std::uint32_t c = 0; c <= chunks + 1; ++c) {
        QTGetSamplesPerChunk(track, c);
        QTGetChunkSize(track, c);
    }
    QTGetTrackFps(track);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The dump goes to standard output; keep the fuzzer's own output readable.
    if (!std::getenv("VANTREL_FUZZ_SHOW_DUMP")) std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = fuzzing::scratchPath("qt_open_fuzz");
    if (!fuzzing::writeFile(path, data, size)) return 0;
    QTFile* file = QTOpen(path, QT_DUMP_HEADERS | QT_DUMP_TABLES, true);
    if (!file) return 0;
    QTDump(file);
    for (std::uint32_t i = 0; i < file->trackCount; ++i) queryTrack(&file->tracks[i]);
    if (file->level != -1) __builtin_trap();
    QTClose(file);
    return 0;
}
