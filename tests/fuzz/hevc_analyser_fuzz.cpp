// libFuzzer target: arbitrary bytes as a window of a broken H.265 movie.
// H265Header reads and parses the bytes as one unit behind its length field;
// then the H.265 analyser, primed with a fixture reference's parameter sets,
// probes and takes units over the whole window as the scan loop offers it,
// and hands over its pictures and audio.

#include "fuzz/scratch_file.h"
#include "analysers/video/HEVCAnalyser.h"
#include "analysers/scan_driver.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "h265/H265Header.h"
#include "h265/HevcReader.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

RefFile& reference()
{
    static RefFile ref(VANTREL_HEVC_REFERENCE, false);
    static const bool analysed = (ref.analyseChunks(), true);
    (void)analysed;
    return ref;
}

void parseAsOneUnit(const std::uint8_t* data, std::size_t size)
{
    if (size < 7) return;
    H265Header header;
    if (!header.readNalHeader(data, static_cast<std::uint32_t>(size - 5), false)) return;
    header.calcNalLength();
    HevcReader reader;
    header.parseNalUnit(data + 5, size - 5, reader);
    (void)header.isPrevTid0Pic();
    (void)header.getTypeName();
    std::int32_t first = 0;
    H265Header::containsAtomCodes(data, static_cast<std::uint32_t>(size), &first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RefFile& ref = reference();
    parseAsOneUnit(data, size);

    static const std::string path = fuzzing::scratchPath("hevc_analyser_fuzz");
    if (!fuzzing::writeFile(path, data, size)) __builtin_trap();

    auto movie = std::make_unique<OutputMovie>();
    movie->refFile = &ref;
    movie->audio.complete(ref.audio);
    movie->video.complete(ref.video);
    ScanInfo info;
    // The stop offset and new-clip detection from the first byte, so both ends are tried.
    info.settings.maxOffset = size > 0 && (data[0] & 1) ? static_cast<std::int64_t>(size / 2) : 0;
    info.settings.nfd = size > 0 && (data[0] & 2);
    HEVCAnalyser analyser(movie.get(), info.view());
    ScanBuffer input(path, 0x10000);
    scantest::scan(input, info, {&analyser});
    for (const Sample& sample : movie->samples)
        if (sample.offset + sample.size > size) __builtin_trap();
    return 0;
}
