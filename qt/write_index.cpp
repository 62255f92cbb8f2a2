// Closing a written movie: the tables are completed, the media data size is
// patched and the moov atom is written after the media data.
#include "qt/field_transfer.h"
#include "qt/records.h"
#include "qt/write.h"
#include "qt/write_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unistd.h>

using namespace qtwrite;

namespace {

// The unity matrix of ISO/IEC 14496-12 in file byte order.
constexpr std::uint8_t kIdentityMatrix[36] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};

// Media units to movie units, rounded, in 64 bits; 0 without a media time scale.
std::uint64_t toMovieUnits(std::uint64_t mediaDuration, std::uint32_t mediaTimescale, std::uint32_t movieTimescale)
{
    if (mediaTimescale == 0) return 0;
    unsigned __int128 scaled =
        (static_cast<unsigned __int128>(mediaDuration) * movieTimescale + mediaTimescale / 2) / mediaTimescale;
    return scaled > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(scaled);
}

bool isVideo(const QTTrack* track)
{
    return fourchareq(track->handlerType, "vide");
}

constexpr std::uint16_t kEnglish = 5575;  // "eng", 5 bits a letter

// The earliest composition time of the track's samples (each lasts the
// track's one sample duration): with reordered frames it is later than 0.
std::uint32_t earliestComposition(const QTTrack* track)
{
    std::int64_t earliest = 0, start = 0;
    for (std::uint32_t i = 0; i < track->cttsCount; ++i) {
        std::int64_t time = start * track->sampleDuration + static_cast<std::int32_t>(track->ctts[i].sampleOffset);
        earliest = i == 0 ? time : std::min(earliest, time);
        start += track->ctts[i].sampleCount;
    }
    return earliest > 0 && earliest <= INT32_MAX ? static_cast<std::uint32_t>(earliest) : 0;
}

// From the first composed frame to the end of the last one shown: past the
// media's decoding span when reordered frames are missing at its end (a
// recording cut off before the B frames of its last anchor frame).
std::uint64_t presentedDuration(const QTTrack* track)
{
    const std::int64_t earliest = earliestComposition(track);
    std::int64_t latestEnd = 0, start = 0;
    for (std::uint32_t i = 0; i < track->cttsCount; ++i) {
        start += track->ctts[i].sampleCount;
        const std::int64_t end = start * track->sampleDuration + static_cast<std::int32_t>(track->ctts[i].sampleOffset);
        latestEnd = std::max(latestEnd, end);
    }
    const std::uint64_t span = latestEnd > earliest ? static_cast<std::uint64_t>(latestEnd - earliest) : 0;
    return std::max(track->mediaDuration, span);
}

// One edit over the whole media, starting at its first composed frame so
// that delayed frames at the end are not cut off. One that does not fit 32
// bits is left out: without an edit list the whole media plays, which is
// what the edit says.
bool addWholeEdit(QTTrack* track)
{
    if (track->trackDuration > UINT32_MAX) return true;
    QTElstEntry* entry = growElst(track);
    if (!entry) return false;
    *entry = {static_cast<std::uint32_t>(track->trackDuration), earliestComposition(track), 1.0};
    return true;
}

// A caller's last edit of the media left open (one that starts it later,
// past an AAC encoder's priming, or after empty edits) runs to the end of
// the media; one that does not fit 32 bits drops the edits, and the whole
// media plays.
void finishStartEdit(QTTrack* track, std::uint32_t movieTimescale)
{
    if (track->elstCount == 0) return;
    QTElstEntry& edit = track->elst[track->elstCount - 1];
    if (edit.trackDuration != 0 || edit.mediaTime == UINT32_MAX) return;
    const std::uint64_t media = track->mediaDuration > edit.mediaTime ? track->mediaDuration - edit.mediaTime : 0;
    const std::uint64_t duration = toMovieUnits(media, track->mediaTimescale, movieTimescale);
    if (duration > UINT32_MAX) track->elstCount = 0;
    else edit.trackDuration = static_cast<std::uint32_t>(duration);
}

// A track with an edit list lasts as long as its edits present.
std::uint64_t editedDuration(const QTTrack* track)
{
    std::uint64_t presented = 0;
    for (std::uint32_t i = 0; i < track->elstCount; ++i) presented += track->elst[i].trackDuration;
    return track->elstCount > 0 ? presented : track->trackDuration;
}

bool allZero(const std::uint8_t* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool QTFile::finishWriting()
{
    if (!writeFailed && !finishTracks()) reportWriteFailure("out of memory for the sample tables");
    if (!writeFailed) {
        patchSize(mdatHeaderPos, "mdat.size64", true);
        writeMoov();
    }
    if (std::fflush(file) != 0 || std::ferror(file)) reportWriteFailure("write");
    else if (trimAtClose && !writeFailed && ::ftruncate(fileno(file), static_cast<off_t>(position)) != 0)
        reportWriteFailure("cutting off what lies past the movie");
    int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0) reportWriteFailure("close");
    return !writeFailed;
}

bool QTFile::finishTracks()
{
    for (std::uint32_t i = 0; i < trackCount; ++i) {
        QTTrack* track = &tracks[i];
        if (!closeChunk(track)) return false;
        QTSttsEntry* run = growStts(track);
        if (!run) return false;
        *run = {track->sampleCount, track->sampleDuration};
        // Derived once from the media duration, so that no per-sample
        // rounding shortens a long recording.
        const std::uint64_t shown = isVideo(track) ? presentedDuration(track) : track->mediaDuration;
        track->trackDuration = toMovieUnits(shown, track->mediaTimescale, movieTimescale);
    }
    for (std::uint32_t i = 0; i < trackCount; ++i)
        if (&tracks[i] != videoTrack) finishStartEdit(&tracks[i], movieTimescale);
    if (videoTrack && !addWholeEdit(videoTrack)) return false;
    // Each audio edit presents its own sound, however long the pictures last.
    if (hevcLayout == 1)
        for (std::uint32_t i = 0; i < audioTrackCount; ++i)
            if (audioTracks[i]->elstCount == 0 && !addWholeEdit(audioTracks[i])) return false;
    // The movie lasts as long as its longest track.
    movieDuration = 0;
    for (std::uint32_t i = 0; i < trackCount; ++i) {
        tracks[i].trackDuration = editedDuration(&tracks[i]);
        movieDuration = std::max(movieDuration, tracks[i].trackDuration);
    }
    return true;
}

void QTFile::writeMoov()
{
    std::uint64_t start = beginAtom("moov");
    writeMvhd();
    for (std::uint32_t i = 0; i < trackCount; ++i) writeTrak(&tracks[i]);
    endAtom(start, "moov.size");
}

void QTFile::writeMvhd()
{
    std::uint64_t start = beginAtom("mvhd");
    bool wide = movieDuration > UINT32_MAX;
    putVersionFlags(this, wide ? 1 : 0, 0, "mvhd.version", "mvhd.flags");
    if (wide) {
        put64(this, 0, "mvhd.ctime");
        put64(this, 0, "mvhd.mtime");
        put32(this, movieTimescale, "mvhd.timescale");
        put64(this, movieDuration, "mvhd.duration");
    } else {
        put32(this, 0, "mvhd.ctime");
        put32(this, 0, "mvhd.mtime");
        put32(this, movieTimescale, "mvhd.timescale");
        put32(this, static_cast<std::uint32_t>(movieDuration), "mvhd.duration");
    }
    putFix32(this, 1.0, "mvhd.prefrate");
    putFix16(this, 1.0, "mvhd.prefvol");
    putZeros(this, 10, "mvhd.res");
    putBytes(this, kIdentityMatrix, 36, "mvhd.matrix");
    put32(this, 0, "mvhd.prevtime");
    put32(this, 0, "mvhd.prevdur");
    put32(this, 0, "mvhd.postertime");
    put32(this, 0, "mvhd.seltime");
    put32(this, 0, "mvhd.seldur");
    put32(this, 0, "mvhd.curtime");
    put32(this, trackCount + 1, "mvhd.nexttrack");
    endAtom(start, "mvhd.size");
}

void QTFile::writeTrak(QTTrack* track)
{
    std::uint64_t start = beginAtom("trak");
    writeTkhd(track);
    if (track->apertures.size) writeAtom(&track->apertures);
    if (track->elstCount > 0) writeEdts(track);
    if (!track->references.empty()) writeTref(track);
    writeMdia(track);
    endAtom(start, "trak.size");
}

void QTFile::writeTkhd(QTTrack* track)
{
    std::uint64_t start = beginAtom("tkhd");
    bool wide = track->trackDuration > UINT32_MAX;
    putVersionFlags(this, wide ? 1 : 0, 0x00000F, "tkhd.version", "tkhd.flags");
    if (wide) {
        put64(this, 0, "tkhd.ctime");
        put64(this, 0, "tkhd.mtime");
        put32(this, track->id, "tkhd.trackid");
        put32(this, 0, "tkhd.res1");
        put64(this, track->trackDuration, "tkhd.duration");
    } else {
        put32(this, 0, "tkhd.ctime");
        put32(this, 0, "tkhd.mtime");
        put32(this, track->id, "tkhd.trackid");
        put32(this, 0, "tkhd.res1");
        put32(this, static_cast<std::uint32_t>(track->trackDuration), "tkhd.duration");
    }
    putZeros(this, 8, "tkhd.res2");
    put16(this, 0, "tkhd.layer");
    put16(this, 0, "tkhd.altgroup");
    putFix16(this, 1.0, "tkhd.volume");
    put16(this, 0, "tkhd.res3");
    const std::uint8_t* matrix = kIdentityMatrix;
    if (isVideo(track) && track == videoTrack && !allZero(videoMatrix, sizeof videoMatrix)) matrix = videoMatrix;
    // Another picture track (a still) keeps the matrix it was given.
    else if (isVideo(track) && !allZero(track->matrix, sizeof track->matrix)) matrix = track->matrix;
    putBytes(this, matrix, 36, "tkhd.matrix");
    putFix32(this, track->width, "tkhd.width");
    putFix32(this, track->height, "tkhd.height");
    endAtom(start, "tkhd.size");
}

namespace {
// clef, prof and enof differ only in their type.
void writeApertureDimensions(QTFile* file, const QTTrack* track, const char* type)
{
    std::uint64_t start = file->beginAtom(type);
    putVersionFlags(file, 0, 0, "tapt.version", "tapt.flags");
    putFix32(file, track->width, "tapt.width");
    putFix32(file, track->height, "tapt.height");
    file->endAtom(start, "tapt.size");
}
}  // namespace

void QTFile::writeTapt(QTTrack* track)
{
    std::uint64_t start = beginAtom("tapt");
    writeClef(track);
    writeProf(track);
    writeEnof(track);
    endAtom(start, "tapt.size");
}

void QTFile::writeClef(QTTrack* track)
{
    writeApertureDimensions(this, track, "clef");
}

void QTFile::writeProf(QTTrack* track)
{
    writeApertureDimensions(this, track, "prof");
}

void QTFile::writeEnof(QTTrack* track)
{
    writeApertureDimensions(this, track, "enof");
}

void QTFile::writeTref(QTTrack* track)
{
    std::uint64_t start = beginAtom("tref");
    for (const QTTrackReference& reference : track->references) {
        ++level;
        const std::uint64_t kind = position;
        put32(this, 0, "tref.size");
        writeFourchar(reference.type);
        for (std::uint32_t id : reference.ids) put32(this, id, "tref.id");
        endAtom(kind, "tref.size");
    }
    endAtom(start, "tref.size");
}

void QTFile::writeEdts(QTTrack* track)
{
    std::uint64_t start = beginAtom("edts");
    writeElst(track);
    endAtom(start, "edts.size");
}

void QTFile::writeElst(QTTrack* track)
{
    std::uint64_t start = beginAtom("elst");
    putVersionFlags(this, 0, 0, "elst.version", "elst.flags");
    put32(this, track->elstCount, "elst.entries");
    for (std::uint32_t i = 0; i < track->elstCount; ++i) {
        put32(this, track->elst[i].trackDuration, "elst.trkduration", QT_DUMP_TABLES);
        put32(this, track->elst[i].mediaTime, "elst.mediatime", QT_DUMP_TABLES);
        rwfix32(this, MKP<double>(track->elst[i].mediaRate), "elst.mediarate", QT_DUMP_TABLES);
    }
    endAtom(start, "elst.size");
}

void QTFile::writeMdia(QTTrack* track)
{
    std::uint64_t start = beginAtom("mdia");
    writeMdhd(track);
    writeHdlr(track, "mhlr", track->handlerType);
    writeMinf(track);
    endAtom(start, "mdia.size");
}

void QTFile::writeMdhd(QTTrack* track)
{
    std::uint64_t start = beginAtom("mdhd");
    bool wide = track->mediaDuration > UINT32_MAX;
    putVersionFlags(this, wide ? 1 : 0, 0, "mdhd.version", "mdhd.flags");
    if (wide) {
        put64(this, 0, "mdhd.ctime");
        put64(this, 0, "mdhd.mtime");
        put32(this, track->mediaTimescale, "mdhd.timescale");
        put64(this, track->mediaDuration, "mdhd.duration");
    } else {
        put32(this, 0, "mdhd.ctime");
        put32(this, 0, "mdhd.mtime");
        put32(this, track->mediaTimescale, "mdhd.timescale");
        put32(this, static_cast<std::uint32_t>(track->mediaDuration), "mdhd.duration");
    }
    put16(this, track->language.value_or(kEnglish), "mdhd.language");
    put16(this, 0, "mdhd.quality");
    endAtom(start, "mdhd.size");
}

void QTFile::writeHdlr(QTTrack* track, const char* componentType, QTFOURCHAR componentSubtype)
{
    std::uint64_t start = beginAtom("hdlr");
    putVersionFlags(this, 0, 0, "hdlr.version", "hdlr.flags");
    writeFourchar(mkfourchar(componentType));
    writeFourchar(componentSubtype);
    put32(this, 0, "hdlr.manufacturer");
    put32(this, 0, "hdlr.flags");
    put32(this, 0, "hdlr.flagsmask");
    // The media handler's name as the reference movie has it.
    const bool media = std::string_view(componentType) == "mhlr";
    if (media && !track->handlerName.empty())
        putBytes(this, track->handlerName.data(), static_cast<std::uint32_t>(track->handlerName.size()), "hdlr.name");
    else put16(this, 0, "hdlr.name");
    endAtom(start, "hdlr.size");
}

void QTFile::writeMinf(QTTrack* track)
{
    std::uint64_t start = beginAtom("minf");
    if (fourchareq(track->handlerType, "soun")) writeSmhd(track);
    if (isVideo(track)) writeVmhd(track);
    if (track->mediaHeader.size) writeAtom(&track->mediaHeader);
    if (!QTIsoFamily(ftyp)) writeHdlr(track, "dhlr", mkfourchar("alis"));
    writeDinf(track);
    writeStbl(track);
    endAtom(start, "minf.size");
}

void QTFile::writeVmhd(QTTrack*)
{
    std::uint64_t start = beginAtom("vmhd");
    putVersionFlags(this, 0, 1, "vmhd.version", "vmhd.flags");
    put16(this, 64, "vmhd.graphmode");
    for (int i = 0; i < 3; ++i) put16(this, 32768, "vmhd.opcolor");
    endAtom(start, "vmhd.size");
}

void QTFile::writeSmhd(QTTrack*)
{
    std::uint64_t start = beginAtom("smhd");
    putVersionFlags(this, 0, 0, "smhd.version", "smhd.flags");
    put16(this, 0, "smhd.balance");
    put16(this, 0, "smhd.res");
    endAtom(start, "smhd.size");
}

void QTFile::writeDinf(QTTrack* track)
{
    std::uint64_t start = beginAtom("dinf");
    // Either way: the media data is in this same file.
    writeDref(track, QTIsoFamily(ftyp) ? "url " : "alis");
    endAtom(start, "dinf.size");
}

void QTFile::writeDref(QTTrack*, const char* entryType)
{
    std::uint64_t start = beginAtom("dref");
    putVersionFlags(this, 0, 0, "dref.version", "dref.flags");
    put32(this, 1, "dref.entries");
    std::uint64_t entry = beginAtom(entryType);
    putVersionFlags(this, 0, 1, "dref.entryver", "dref.entryflags");  // media in this file
    endAtom(entry, "dref.entrysize");
    endAtom(start, "dref.size");
}
