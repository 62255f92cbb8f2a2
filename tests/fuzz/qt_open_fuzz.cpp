// libFuzzer target: arbitrary bytes opened as a movie, walked with every
// dump line on, summarised and queried; then scanned for surviving atoms as
// the atom scanner does, with their tables loaded and walked, the movie's own
// tracks standing in for the reference.

#include "analysers/atoms/AtomLog.h"
#include "analysers/atoms/SurvivingSamples.h"
#include "analysers/atoms/SurvivingTables.h"
#include "core/logging.h"
#include "fuzz/scratch_file.h"
#include "qt/dump.h"
#include "qt/read.h"
#include "qt/records.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Each query is asked from index 0 up to one past the count, so a track with 3 samples is asked
// for 0 to 4 and the lookups must cope with an index beyond either end of their tables. The
// results are dropped: only a crash or a sanitizer report counts.
void queryTrack(const QTTrack* track)
{
    // The count comes from the input's own bytes and may be huge; the cap bounds the time per
    // input and keeps samples + 1 from wrapping to 0.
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

// Log lines are built (their formatting is under test) and dropped.
class DroppedLines : public LogSink {
public:
    void write(Logger::Level, const std::string&) override {}
};

// Two stages: each recognised atom in the raw bytes feeds the tables, then the model rebuilt from
// them is walked and every sample it hands out must lie inside the input.
void scanAtoms(const std::string& path, const std::uint8_t* data, std::size_t size, const QTFile& reference)
{
    static const AtomDictionary dictionary;
    // The lambda keeps a reference to the open movie and answers null past its last track, so the
    // movie must stay open as long as the tables are in use.
    SurvivingTables tables(path, [&reference](std::uint32_t i) -> const QTTrack* {
        return i < reference.trackCount ? &reference.tracks[i] : nullptr;
    });
    std::string type;
    for (std::size_t i = 0; i < size; ++i) {
        const auto left = static_cast<std::uint32_t>(size - i);
        // The search result is a distance from i. With size 100 and i at 40, a result of 60 puts i
        // at 100, and the check below ends the loop before a read past the data.
        i += findKnownAtomType(data + i, left, left);
        if (i >= size) break;
        if (!recogniseAtom(dictionary, type, static_cast<std::int64_t>(i), data + i, static_cast<std::uint32_t>(size - i)))
            __builtin_trap();  // the search stopped where the probe sees nothing
        if (type == "ftyp") tables.startMovie(static_cast<std::int64_t>(i));
        else if (isSampleTableType(type)) tables.addTable(static_cast<std::int64_t>(i), type);
    }
    const SurvivingTables::Model model = tables.modelToRebuild();
    if (!model.file) return;
    // A negative movieStart would turn into a huge unsigned shift, so it counts as 0.
    const std::uint64_t shift = model.movieStart < 0 ? 0 : static_cast<std::uint64_t>(model.movieStart);
    std::uint64_t handed = 0;
    walkSurvivingSamples(*model.file, shift, size,
                         {[&](std::uint64_t offset, std::int32_t bytes, std::int32_t, bool) {
                              // The cast makes a negative size fail too: -1 becomes 4294967295,
                              // which carries the sum past the end of the input.
                              if (offset + static_cast<std::uint32_t>(bytes) > size) __builtin_trap();
                              ++handed;
                          },
                          [&](std::uint64_t offset, std::int32_t bytes, std::int32_t track) {
                              if (offset + static_cast<std::uint32_t>(bytes) > size) __builtin_trap();
                              // The track is signed in this callback, so both ends of the range
                              // are checked.
                              if (track < 0 || track >= static_cast<std::int32_t>(QT_MAX_TRACKS)) __builtin_trap();
                              ++handed;
                          },
                          [&](std::uint64_t offset, std::int32_t bytes, std::uint32_t track) {
                              if (offset + static_cast<std::uint32_t>(bytes) > size) __builtin_trap();
                              if (track >= QT_MAX_TRACKS) __builtin_trap();
                              ++handed;
                          }});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static Logger logger(Logger::INFO);
    logger.addSink(new DroppedLines, Logger::INFO);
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
    // The level has to be back at -1 once opening, dumping and querying are done.
    if (file->level != -1) __builtin_trap();
    // Must run before QTClose, since the scan reads this file's tracks as its reference.
    scanAtoms(path, data, size, *file);
    QTClose(file);
    return 0;
}
