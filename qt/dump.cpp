/*
 * Prints a readable summary of a parsed movie to standard output: the movie's own values first,
 * then one block per track with its codec data and the head of each sample table. QTDump walks the
 * tracks by index and hands each to dumpTrack, which is a member because it needs the movie time
 * scale: a track's movie duration counts in that scale, its media duration in the track's own. The
 * text helpers answer with static buffers, so a printf here takes at most one result from each.
 */
#include "qt/dump.h"
#include "qt/records.h"
#include "qt/sample_queries.h"

#include <cinttypes>

namespace {
constexpr std::uint32_t kRowsShown = 22;

// Whole seconds of a duration; a time scale of 0 counts as 1.
std::uint64_t wholeSeconds(std::uint64_t duration, std::uint32_t timescale)
{
    // Integer division drops the fraction: 1000 units at 600 per second give 1.
    return duration / (timescale ? timescale : 1);
}

// The text is hexstr's static buffer, so it holds only until the next call of either function, and
// long data is cut to the bytes hexstr shows.
const char* hexOf(std::span<const std::uint8_t> bytes)
{
    return hexstr(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Fits unsigned fields to the %d of the format strings; values from 2^31 up come out negative,
// 0xFFFFFFFF as -1.
int asPrinted(std::uint32_t value)
{
    return static_cast<int>(value);
}

// Prints the count line, then one row per entry up to kRowsShown, then "..."
// when the table has that many entries or more.
template <typename Row>
void dumpTable(const char* countFormat, std::uint32_t count, Row printRow)
{
    std::printf(countFormat, asPrinted(count));
    for (std::uint32_t i = 0; i < count && i < kRowsShown; ++i) printRow(i);
    if (count >= kRowsShown) std::printf("...\n");
}
}  // namespace

void QTDump(QTFile* file)
{
    if (!file) return;
    std::printf("---------------- QTDump -------------\n");
    // Offsets are printed through double, which is exact up to 2^53.
    std::printf("       mdatofs: %11.0f\n", static_cast<double>(file->mdatOffset));
    std::printf("       moovofs: %11.0f\n", static_cast<double>(file->moovOffset));
    std::printf("movietimescale: %d Hz\n", asPrinted(file->movieTimescale));
    std::printf(" movieduration: %" PRIu64 " timescales (=%" PRIu64 " sec)\n", file->movieDuration,
                wholeSeconds(file->movieDuration, file->movieTimescale));
    std::printf("    trackcount: %d\n", asPrinted(file->trackCount));
    for (std::uint32_t i = 0; i < file->trackCount; ++i) {
        std::printf("------------- track %d ------------\n", asPrinted(i));
        file->dumpTrack(&file->tracks[i]);
    }
}

void QTFile::dumpTrack(const QTTrack* t)
{
    std::printf("           type: %s\n", fourcharstr(t->handlerType));
    std::printf("             id: %d\n", asPrinted(t->id));
    std::printf("  movieduration: %" PRIu64 " timescales (=%" PRIu64 " sec)\n", t->trackDuration,
                wholeSeconds(t->trackDuration, movieTimescale));
    std::printf(" mediatimescale: %d Hz\n", asPrinted(t->mediaTimescale));
    std::printf("  mediaduration: %" PRIu64 " timescales (=%" PRIu64 " sec)\n", t->mediaDuration,
                wholeSeconds(t->mediaDuration, t->mediaTimescale));
    std::printf("   onesampledur: %d timescales (=%.2f fps)\n", asPrinted(t->sampleDuration), QTGetTrackFps(t));
    std::printf("            fmt: %s\n", fourcharstr(t->format));
    std::printf("            dim: %d x %d\n", asPrinted(t->width), asPrinted(t->height));
    std::printf("  audiochannels: %d\n", t->channels);
    std::printf("audiosamplerate: %d\n", asPrinted(t->sampleRate));
    std::printf("audiosamplesize: %d\n", t->sampleBits);
    const QTHevcConfig& hevc = t->hvcC;
    // Both loops stop at the fixed maximum as well as at the stored count, so a count beyond the
    // maximum prints just the leading entries.
    for (std::uint32_t i = 0; i < hevc.arrayCount && i < QT_MAX_HEVC_ARRAYS; ++i) {
        std::printf("        naltype: %02x\n", hevc.nalType[i]);
        for (std::uint32_t j = 0; j < hevc.nalCount[i] && j < QT_MAX_HEVC_UNITS; ++j)
            std::printf("        nalunit: %s\n", hexOf(slotBytes(hevc.nalUnit[i][j], hevc.nalLength[i][j])));
    }
    // Only the first picture and the first sequence parameter set are shown, even when the track
    // holds more.
    std::printf("           pps:  %s\n", hexOf(slotBytes(t->avcC.pps[0], t->avcC.ppsLength[0])));
    std::printf("           sps:  %s\n", hexOf(slotBytes(t->avcC.sps[0], t->avcC.spsLength[0])));
    const QTEsDescriptor& es = t->esDescriptor;
    std::printf("   devspecinfo:  %s\n", hexOf(slotBytes(es.decSpecificInfo, es.decSpecificInfoLength)));
    std::printf("     objtypeid:  %xh\n", t->esDescriptor.objectTypeIndication);
    std::printf("    samplecount: %d\n", asPrinted(t->sampleCount));
    std::printf("fixedsamplesize: %d\n", asPrinted(t->fixedSampleSize));

    // Rows are numbered from 1, as the container format numbers samples and chunks, so a
    // firstchunk value below can be looked up directly among the chunk rows.
    dumpTable("samplesizecount: %d\n", t->stszCount, [&](std::uint32_t i) {
        std::printf("     samplesize:    sample      %10d, size        %10d\n", asPrinted(i + 1), asPrinted(t->stsz[i]));
    });
    dumpTable("     chunkcount: %d\n", t->stcoCount, [&](std::uint32_t i) {
        std::printf("       chunkofs:    chunk       %10d, ofs        %11.0f\n", asPrinted(i + 1),
                    static_cast<double>(t->stco[i]));
    });
    // Each row starts a run that lasts until the next row's first chunk: rows (1, 10) and (5, 8)
    // mean that chunks 1 to 4 hold 10 samples each.
    dumpTable("smpletochunkcnt: %d\n", t->stscCount, [&](std::uint32_t i) {
        std::printf("  sampletochunk:    firstchunk  %10d, samplecount %10d\n", asPrinted(t->stsc[i].firstChunk),
                    asPrinted(t->stsc[i].samplesPerChunk));
    });
    // Run-length coded as well: the count line gives the number of runs, not of samples.
    dumpTable("timetosamplecnt: %d\n", t->sttsCount, [&](std::uint32_t i) {
        std::printf("   timetosample:    samplecount %10d, duration    %10d\n", asPrinted(t->stts[i].sampleCount),
                    asPrinted(t->stts[i].sampleDuration));
    });
    // Offsets print as signed numbers, so a stored 0xFFFFFF9C shows as -100.
    dumpTable("   composofscnt: %d\n", t->cttsCount, [&](std::uint32_t i) {
        std::printf(" compositionofs:    samplecount %10d, ofs         %10d\n", asPrinted(t->ctts[i].sampleCount),
                    asPrinted(t->ctts[i].sampleOffset));
    });
    // The track duration counts in the movie time scale, the media time in the media time scale. A
    // media time of -1 marks an empty edit.
    dumpTable("    editlistcnt: %d\n", t->elstCount, [&](std::uint32_t i) {
        std::printf("       editlist:    trkduration %10d, mediatime   %10d, mediarate %10.0f\n",
                    asPrinted(t->elst[i].trackDuration), asPrinted(t->elst[i].mediaTime), t->elst[i].mediaRate);
    });
}
