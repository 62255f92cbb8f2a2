// The sample table atom and its tables, written from the track's records.
#include "qt/records.h"
#include "qt/write_fields.h"

using namespace qtwrite;

namespace {

// Writes the sample table atom from the records collected while samples were added. writeStbl
// fixes the order, from the sample description to the chunk offsets, and each writer frames its
// own atom and announces its entry count before the entries. The records are only read here: a
// track's last chunk must already have gone through closeChunk, or its run can be missing from
// stsc.
bool isVideo(const QTTrack* track)
{
    return fourchareq(track->handlerType, "vide");
}

bool anyNegativeOffset(const QTTrack* track)
{
    // Offsets are held as unsigned bits, -512 as 0xFFFFFE00, and only the cast brings the sign
    // back.
    for (std::uint32_t i = 0; i < track->cttsCount; ++i)
        if (static_cast<std::int32_t>(track->ctts[i].sampleOffset) < 0) return true;
    return false;
}

}  // namespace

void QTFile::writeStbl(QTTrack* track)
{
    std::uint64_t start = beginAtom("stbl");
    writeStsd(track);
    // No sample group is written: a group description without the table
    // that assigns samples to it tells readers nothing true.
    writeStts(track);
    // The flag decides, not the count: a track with no sync sample at all needs an stss with zero
    // entries, since a missing table means that every sample is one.
    if (track->syncTable) writeStss(track);
    if (!track->partialSync.empty()) writeStps(track);
    // Offsets are recorded for each track when samples are added, but only video tracks get them
    // written.
    if (isVideo(track)) writeCtts(track);
    writeStsc(track);
    writeStsz(track);
    writeCo64(track);
    endAtom(start, "stbl.size");
}

void QTFile::writeSgpd(QTTrack*, const char* groupingType, std::uint32_t entryLength)
{
    std::uint64_t start = beginAtom("sgpd");
    // Version 1 is the form that carries a default entry length, which must match the zeros
    // written below.
    putVersionFlags(this, 1, 0, "sgpd.version", "sgpd.flags");
    writeFourchar(mkfourchar(groupingType));
    put32(this, entryLength, "sgpd.deflength");
    put32(this, 1, "sgpd.entries");
    putZeros(this, entryLength, "sgpd.entry");
    endAtom(start, "sgpd.size");
}

// Each entry is a run: 300 and 1001 stand for 300 samples of 1001 units each. One entry makes an
// atom of 24 bytes, 16 before the table and 8 in it.
void QTFile::writeStts(QTTrack* track)
{
    std::uint64_t start = beginAtom("stts");
    putVersionFlags(this, 0, 0, "stts.version", "stts.flags");
    put32(this, track->sttsCount, "stts.entries");
    for (std::uint32_t i = 0; i < track->sttsCount; ++i) {
        put32(this, track->stts[i].sampleCount, "stts.samplecount", QT_DUMP_TABLES);
        put32(this, track->stts[i].sampleDuration, "stts.duration", QT_DUMP_TABLES);
    }
    endAtom(start, "stts.size");
}

void QTFile::writeCtts(QTTrack* track)
{
    std::uint64_t start = beginAtom("ctts");
    // Version 1 tells readers that the offsets are signed.
    putVersionFlags(this, anyNegativeOffset(track) ? 1 : 0, 0, "ctts.version", "ctts.flags");
    put32(this, track->cttsCount, "ctts.entries");
    for (std::uint32_t i = 0; i < track->cttsCount; ++i) {
        put32(this, track->ctts[i].sampleCount, "ctts.samplecount", QT_DUMP_TABLES);
        // The same 32 bits go out in either version; the version alone tells readers whether to
        // take them as signed.
        put32(this, track->ctts[i].sampleOffset, "ctts.offset", QT_DUMP_TABLES);
    }
    endAtom(start, "ctts.size");
}

// closeChunk adds an entry only where the samples per chunk change. Chunks of 10, 10, 10 and 4
// samples give two entries, first chunk 1 with 10 and first chunk 4 with 4. Chunks count from 1,
// and description 1 is the one entry of stsd.
void QTFile::writeStsc(QTTrack* track)
{
    std::uint64_t start = beginAtom("stsc");
    putVersionFlags(this, 0, 0, "stsc.version", "stsc.flags");
    put32(this, track->stscCount, "stsc.entries");
    for (std::uint32_t i = 0; i < track->stscCount; ++i) {
        put32(this, track->stsc[i].firstChunk, "stsc.firstchunk", QT_DUMP_TABLES);
        put32(this, track->stsc[i].samplesPerChunk, "stsc.samplesperchunk", QT_DUMP_TABLES);
        put32(this, track->stsc[i].sampleDescriptionId, "stsc.sampledescid", QT_DUMP_TABLES);
    }
    endAtom(start, "stsc.size");
}

void QTFile::writeStsz(QTTrack* track)
{
    std::uint64_t start = beginAtom("stsz");
    putVersionFlags(this, 0, 0, "stsz.version", "stsz.flags");
    // A size other than 0 holds for every sample and no table follows, so 1000 PCM samples still
    // make an atom of 20 bytes.
    put32(this, track->fixedSampleSize, "stsz.samplesize");
    // With per-sample sizes the count is the table's, so the atom holds
    // exactly the entries it announces.
    bool sized = track->fixedSampleSize == 0;
    put32(this, sized ? track->stszCount : track->sampleCount, "stsz.entries");
    if (sized)
        for (std::uint32_t i = 0; i < track->stszCount; ++i) put32(this, track->stsz[i], "stsz.size", QT_DUMP_TABLES);
    endAtom(start, "stsz.size");
}

// The 64-bit form is used whatever the movie's length, so chunks beyond 4 GiB need no other path.
// Offsets count from the start of the file, so the media data must not move once samples are
// recorded.
void QTFile::writeCo64(QTTrack* track)
{
    std::uint64_t start = beginAtom("co64");
    putVersionFlags(this, 0, 0, "co64.version", "co64.flags");
    put32(this, track->stcoCount, "co64.entries");
    for (std::uint32_t i = 0; i < track->stcoCount; ++i) put64(this, track->stco[i], "co64.offset", QT_DUMP_TABLES);
    endAtom(start, "co64.size");
}

void QTFile::writeCslg(QTTrack*)
{
    std::uint64_t start = beginAtom("cslg");
    putVersionFlags(this, 0, 0, "cslg.version", "cslg.flags");
    // Five 32-bit values, as version 0 of the atom holds them.
    putZeros(this, 20, "cslg.values");
    endAtom(start, "cslg.size");
}

// Sample numbers count from 1 and rise, because recordSync appends them as samples arrive.
void QTFile::writeStss(QTTrack* track)
{
    std::uint64_t start = beginAtom("stss");
    putVersionFlags(this, 0, 0, "stss.version", "stss.flags");
    put32(this, track->stssCount, "stss.entries");
    for (std::uint32_t i = 0; i < track->stssCount; ++i) put32(this, track->stss[i], "stss.sample", QT_DUMP_TABLES);
    endAtom(start, "stss.size");
}

// QTMarkPartialSync adds a sample only when its number is above the last one, so the list rises
// without duplicates.
void QTFile::writeStps(QTTrack* track)
{
    std::uint64_t start = beginAtom("stps");
    putVersionFlags(this, 0, 0, "stps.version", "stps.flags");
    put32(this, static_cast<std::uint32_t>(track->partialSync.size()), "stps.entries");
    for (std::uint32_t sample : track->partialSync) put32(this, sample, "stps.sample", QT_DUMP_TABLES);
    endAtom(start, "stps.size");
}

void QTFile::writeSdtp(QTTrack*)
{
    std::uint64_t start = beginAtom("sdtp");
    putVersionFlags(this, 0, 0, "sdtp.version", "sdtp.flags");
    putZeros(this, 558, "sdtp.entries");
    endAtom(start, "sdtp.size");
}
