// libFuzzer target: arbitrary bytes scanned as the media data of a broken
// movie by every analyser of the line-up, learnt from a fixture reference.
// The first byte picks the scan options. Every position is offered to every
// analyser, and each candidate search is held to its promise: it never passes
// over a position where the analyser's probe answers true.

#include "analysers/ScanInfo.h"
#include "analysers/StreamAnalyser.h"
#include "app/analyser_lineup.h"
#include "core/file_buffer.h"
#include "fuzz/scratch_file.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

RefFile* reference = nullptr;

void checkCandidateSearch(StreamAnalyser& analyser, std::int64_t offset, const std::uint8_t* window,
    std::uint32_t count, std::uint32_t available)
{
    const std::uint32_t candidate = analyser.nextCandidate(offset, window, count, available);
    if (candidate > count) __builtin_trap();
    for (std::uint32_t i = 0; i < candidate; ++i)
        if (analyser.probe(offset + i, window + i, available - i)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!std::getenv("VANTREL_FUZZ_SHOW_DUMP")) std::freopen("/dev/null", "w", stdout);
    const char* path = std::getenv("VANTREL_FUZZ_REFERENCE");
    reference = new RefFile(path ? path : VANTREL_FUZZ_REFERENCE, false);
    reference->analyseChunks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    static const std::string path = fuzzing::scratchPath("analyser_window_fuzz");
    const std::uint8_t flags = data[0];
    if (!fuzzing::writeFile(path, data + 1, size - 1)) return 0;

    auto movie = std::make_unique<OutputMovie>();
    movie->refFile = reference;
    movie->audio.complete(reference->audio);
    movie->video.complete(reference->video);
    ScanInfo info;
    info.settings.maxOffset = 0;
    info.settings.pcm = flags & 1;
    info.settings.aac = flags & 2;
    info.settings.single = flags & 4;
    info.settings.nfd = flags & 8;
    followFamilies(info, *movie);
    std::vector<std::unique_ptr<StreamAnalyser>> analysers;
    for (const AnalyserRow& row : analyserLineUp()) analysers.emplace_back(row.make(movie.get(), info.view()));

    ScanBuffer input(path, 0x10000);
    for (auto& analyser : analysers) analyser->start();
    // The tool's loop in small blocks: each position goes to the analysers in
    // order until one takes it.
    for (int blocks = 0; blocks < 64; ++blocks) {
        const std::uint8_t* window = input.get(static_cast<std::uint64_t>(info.state.offset), 0x1000);
        const std::int32_t n = input.available();
        if (n <= 0) break;
        const std::uint32_t count = static_cast<std::uint32_t>(n);
        for (auto& analyser : analysers) checkCandidateSearch(*analyser, info.state.offset, window, count, count);
        const std::int64_t blockStart = info.state.offset;
        info.state.offset += n;
        bool taken = false;
        for (std::uint32_t i = 0; i < count && !taken; ++i)
            for (auto& analyser : analysers)
                if (analyser->isActive() && analyser->probe(blockStart + i, window + i, count - i)
                    && analyser->analyse(blockStart + i, input)) {
                    taken = true;
                    break;
                }
        if (taken && info.state.offset <= blockStart) __builtin_trap();
    }
    for (auto& analyser : analysers) analyser->finish(input);
    for (const Sample& sample : movie->getSamples())
        if (sample.offset + static_cast<std::uint64_t>(sample.size) > size - 1) __builtin_trap();
    return 0;
}
