// libFuzzer target: arbitrary bytes scanned as a damaged recording by the
// ProRes, DV and AIC analysers, with a fixture's reference of their family
// and without one.

#include "fuzz/scratch_file.h"
#include "analysers/video/DVCAnalyser.h"
#include "analysers/video/ICODAnalyser.h"
#include "analysers/video/ProResAnalyser.h"
#include "analysers/ScanInfo.h"
#include "analysers/scan_driver.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The references, analysed once: a missing one gives every statistic 0.
RefFile& reference(int family)
{
    static const char* const names[] = {"prores422hq_twos.ref.mov", "dv_pal_sowt.ref.mov", "aic_sowt.ref.mov",
        "missing.mov"};
    static std::unique_ptr<RefFile> refs[4];
    if (!refs[family]) {
        refs[family] = std::make_unique<RefFile>(std::string(VANTREL_TEST_DATA) + "/" + names[family], false);
        refs[family]->analyseChunks();
    }
    return *refs[family];
}

// A window as large as the input (and no smaller than the scan's request):
// an 8 MiB window zero-filled six times per input would cost most of the run.
std::uint64_t windowFor(std::size_t size)
{
    return std::max<std::uint64_t>(size, 0x2000);
}

template <class Analyser>
void scanWith(const std::string& path, RefFile& ref, bool pcm, std::uint64_t window)
{
    OutputMovie movie;
    movie.refFile = &ref;
    movie.audio.complete(ref.audio);
    movie.video.complete(ref.video);
    ScanInfo info;
    info.settings.maxOffset = 0;
    info.settings.pcm = pcm;
    Analyser analyser(&movie, info.view());
    if (!analyser.isActive()) return;
    ScanBuffer input(path, window);
    scantest::scan(input, info, {&analyser});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::scratchPath("frame_analysers_fuzz");
    if (!fuzzing::writeFile(path, data, size)) return 0;
    const bool pcm = size > 0 && (data[0] & 1);
    scanWith<ProResAnalyser>(path, reference(0), pcm, windowFor(size));
    scanWith<DVCAnalyser>(path, reference(1), pcm, windowFor(size));
    scanWith<ICODAnalyser>(path, reference(2), pcm, windowFor(size));
    scanWith<ProResAnalyser>(path, reference(3), pcm, windowFor(size));
    scanWith<DVCAnalyser>(path, reference(3), pcm, windowFor(size));
    scanWith<ICODAnalyser>(path, reference(3), pcm, windowFor(size));
    std::remove(path.c_str());
    return 0;
}
