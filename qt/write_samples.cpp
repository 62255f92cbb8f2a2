// Appending samples: their bytes go to the end of the media data, their
// sizes, chunks and composition offsets into the track's tables.
#include "qt/field_transfer.h"
#include "qt/records.h"
#include "qt/write.h"

#include <algorithm>
#include <cstdio>

namespace {

bool belongsTo(const QTFile* file, const QTTrack* track)
{
    return std::any_of(file->tracks.begin(), file->tracks.end(),
                       [track](const QTTrack& held) { return &held == track; });
}

bool chunkIsOpen(const QTTrack* track)
{
    return track->chunkSamples > 0 && track->stcoCount > 0;
}

// The bytes go on the track's open chunk when nothing else was written since
// and the chunk's byte count stays within 32 bits.
bool continuesChunk(const QTTrack* track, std::uint64_t offset, std::uint32_t size)
{
    return chunkIsOpen(track) && track->stco[track->stcoCount - 1] + track->chunkBytes == offset &&
           track->chunkBytes <= UINT32_MAX - size;
}

bool recordCompositionOffset(QTTrack* track, std::int32_t offset)
{
    std::uint32_t held = static_cast<std::uint32_t>(offset);
    if (track->cttsCount > 0 && track->ctts[track->cttsCount - 1].sampleOffset == held &&
        track->ctts[track->cttsCount - 1].sampleCount < UINT32_MAX) {
        ++track->ctts[track->cttsCount - 1].sampleCount;
        return true;
    }
    QTCttsEntry* entry = growCtts(track);
    if (!entry) return false;
    *entry = {1, held};
    return true;
}

// The first sample that is no sync sample brings the sync table in, with
// every sample before it, all sync samples; without it every sample is one.
bool recordSync(QTTrack* track, std::uint32_t n, bool sync)
{
    if (!sync && !track->syncTable) {
        for (std::uint32_t sample = 1; sample <= track->sampleCount; ++sample) {
            std::uint32_t* entry = growStss(track);
            if (!entry) return false;
            *entry = sample;
        }
        track->syncTable = true;
    }
    if (!sync || !track->syncTable) return true;
    for (std::uint32_t i = 1; i <= n; ++i) {
        std::uint32_t* entry = growStss(track);
        if (!entry) return false;
        *entry = track->sampleCount + i;
    }
    return true;
}

bool openChunk(QTTrack* track, std::uint64_t offset)
{
    if (!closeChunk(track)) return false;
    std::uint64_t* entry = growStco(track);
    if (!entry) return false;
    *entry = offset;
    return true;
}

// Records n samples of `size` bytes at `offset` in the track's tables.
bool indexSamples(QTTrack* track, std::uint64_t offset, std::uint32_t size, std::uint32_t n,
                  std::int32_t compositionOffset, bool sync)
{
    if (n == 0) return closeChunk(track);  // stray bytes end the chunk and hold no sample
    if (!recordCompositionOffset(track, compositionOffset) || !recordSync(track, n, sync)) return false;
    if (!continuesChunk(track, offset, size) && !openChunk(track, offset)) return false;
    if (track->fixedSampleSize == 0) {
        std::uint32_t* entry = growStsz(track);
        if (!entry) return false;
        *entry = size;
    }
    track->chunkSamples += n;
    track->chunkBytes += size;
    track->sampleCount += n;
    track->mediaDuration += static_cast<std::uint64_t>(track->sampleDuration) * n;
    // A partial sample at the end would shift every later sample of the
    // chunk: the next call starts a new chunk at the true offset.
    if (track->fixedSampleSize && size % track->fixedSampleSize) return closeChunk(track);
    return true;
}

// The sample copied by the caller's file-to-file copy, with the movie file
// positioned after it; false when nothing was copied or the copy failed part
// way (its bytes are then written again from the source at the same place).
bool copiedDirectly(QTFile* file, std::uint32_t size, const QTSampleCopy& copy)
{
    // A sample dump shows the bytes, so they take the way that reads them.
    if (!copy || (file->dumpMask & QT_DUMP_SAMPLES)) return false;
    if (std::fflush(file->file) != 0 || !copy(fileno(file->file), file->position, size)) return false;
    return file->seek(file->position + size);
}

}  // namespace

bool closeChunk(QTTrack* track)
{
    if (chunkIsOpen(track) &&
        !(track->stscCount > 0 && track->stsc[track->stscCount - 1].samplesPerChunk == track->chunkSamples)) {
        QTStscEntry* entry = growStsc(track);
        if (!entry) return false;
        *entry = {track->stcoCount, track->chunkSamples, 1};
    }
    track->chunkSamples = 0;
    track->chunkBytes = 0;
    return true;
}

bool QTAddSamples(QTFile* file, QTTrack* track, const void* bytes, std::uint32_t size, std::int32_t compositionOffset,
                  bool sync)
{
    QTSampleSource source;
    if (bytes)
        source = [data = static_cast<const std::uint8_t*>(bytes)](std::uint32_t from, std::uint32_t&) {
            return data + from;
        };
    return QTAddSampleFrom(file, track, size, compositionOffset, source, nullptr, sync);
}

bool QTAddSampleFrom(QTFile* file, QTTrack* track, std::uint32_t size, std::int32_t compositionOffset,
                     const QTSampleSource& source, const QTSampleCopy& copy, bool sync)
{
    if (!file) {
        std::printf("QTAddSamples error - memory full\n");
        return false;
    }
    if (!track || !belongsTo(file, track)) {
        std::printf("QTAddSamples error - invalid trk\n");
        return false;
    }
    if (!source) {
        std::printf("QTAddSamples error: invalid buffer\n");
        return false;
    }
    if (size == 0) {
        std::printf("QTAddSamples error: invalid size (0)\n");
        return false;
    }
    if (file->mode != 'w') {
        std::printf("QTAddSample error: invalid operation\n");
        return false;
    }
    if (file->writeFailed) return false;

    std::uint32_t n = track->fixedSampleSize ? size / track->fixedSampleSize : 1;
    if (n > UINT32_MAX - track->sampleCount) {
        file->reportWriteFailure("too many samples in one track");
        return false;
    }
    std::uint64_t offset = file->position;
    const bool copied = copiedDirectly(file, size, copy);
    if (!copied && file->position != offset && !file->seek(offset)) {
        file->reportWriteFailure("sample data");
        return false;
    }
    for (std::uint32_t done = copied ? size : 0; done < size;) {
        std::uint32_t count = size - done;
        const std::uint8_t* piece = source(done, count);
        // Bytes that cannot be had leave the sample out of the index; what
        // was written of it stays as unindexed media data.
        if (!piece || count == 0 || count > size - done) return false;
        if (!rw(file, const_cast<std::uint8_t*>(piece), count, "", QT_DUMP_SAMPLES)) {
            file->reportWriteFailure("sample data");
            return false;
        }
        done += count;
    }
    if (!indexSamples(track, offset, size, n, compositionOffset, sync)) {
        file->reportWriteFailure("out of memory for the sample tables");
        return false;
    }
    return true;
}

void QTMarkPartialSync(QTTrack* track)
{
    if (!track || track->sampleCount == 0) return;
    if (track->partialSync.empty() || track->partialSync.back() < track->sampleCount)
        track->partialSync.push_back(track->sampleCount);
}
