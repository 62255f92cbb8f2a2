// Movie creation: the file with its ftyp and media data header, the atom
// frame every writer uses, and the declaration of tracks.
#include "core/logging.h"
#include "qt/dump.h"
#include "qt/field_transfer.h"
#include "qt/records.h"
#include "qt/write.h"
#include "qt/write_fields.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace qtwrite;

// Creates movie files, frames their atoms and declares their tracks. A creation call opens the
// file, writes ftyp when a major brand is set, then a media data header with a zero size; sample
// bytes follow from there. beginAtom writes a placeholder size and returns its position, which
// endAtom needs to patch the real size, so the two must be paired and nested. Track calls fill the
// records from which the sample tables and entries are written. A failure reported through
// reportWriteFailure stays set in writeFailed, and QTAddSampleFrom then refuses samples.
void qtwrite::putZeros(QTFile* file, std::uint32_t count, const char* label)
{
    static const std::uint8_t zeros[256] = {};
    while (count > 0) {
        // At most one buffer goes out per round: 558 bytes are written as 256, 256 and 46.
        std::uint32_t step = std::min<std::uint32_t>(count, sizeof zeros);
        putBytes(file, zeros, step, label);
        count -= step;
    }
}

void QTFile::reportWriteFailure(const char* what)
{
    // Read before the logging below, whose own library calls may change errno.
    int error = errno;
    // Only the first failure is logged; the ones after it are mostly its consequences.
    if (!writeFailed)
        VANTREL_LOG(Logger::ERROR, "cannot write movie " << fileName << ": " << what
                                                         << (error ? ": " : "") << (error ? std::strerror(error) : ""));
    writeFailed = true;
}

bool QTFile::writeFourchar(QTFOURCHAR code)
{
    // Four characters and a terminator. All five bytes are copied, so fourcharstr must return at
    // least that many.
    char label[5];
    std::memcpy(label, fourcharstr(code), sizeof label);
    bool ok = rw(this, code.bytes, 4, label, QT_DUMP_HEADERS);
    dumpfourchar(this, code);
    return ok;
}

// The returned position is that of the size field itself, so the size found by endAtom counts the
// 8 header bytes too. Callers keep it until the matching endAtom.
std::uint64_t QTFile::beginAtom(const char* type)
{
    ++level;
    std::uint64_t start = position;
    put32(this, 0, "atom.size");
    writeFourchar(mkfourchar(type));
    return start;
}

// A failed patch is not returned but remembered in writeFailed; the level drops either way, so the
// nesting stays balanced.
void QTFile::endAtom(std::uint64_t start, const char* label)
{
    patchSize(start, label, false);
    --level;
}

// Writes the distance from start to the current position into the atom's size field, then comes
// back. An ftyp at 0 with two compatible brands ends at 24, so 24 is written at 0 and writing goes
// on at 24. With is64 the field lies 8 bytes in, after the 32-bit size and the type.
bool QTFile::patchSize(std::uint64_t start, const char* label, bool is64)
{
    std::uint64_t end = position;
    std::uint64_t size = end - start;
    // Cut to 32 bits, a size of 4294967296 would be stored as 0, so the placeholder is left and
    // the failure reported.
    if (!is64 && size > UINT32_MAX) {
        reportWriteFailure("atom larger than 4 GiB");
        return false;
    }
    // Never patch at a wrong place: a failed seek leaves the bytes alone.
    if (!seek(is64 ? start + 8 : start)) {
        reportWriteFailure("seek");
        // Back to the end, so that a later write does not land inside finished data.
        seek(end);
        return false;
    }
    if (is64) put64(this, size, label);
    else put32(this, static_cast<std::uint32_t>(size), label);
    // The patch moved the position to just after the size field; without this seek the next atom
    // would overwrite the contents.
    if (!seek(end)) {
        reportWriteFailure("seek");
        return false;
    }
    return true;
}

namespace {

void writeFtyp(QTFile* file)
{
    std::uint64_t start = file->beginAtom("ftyp");
    file->writeFourchar(file->ftyp.majorBrand);
    put32(file, file->ftyp.minorVersion, "ftyp.minorver");
    // Keeps the loop within QT_MAX_BRANDS entries however large the caller's count is.
    std::uint32_t brands = std::min(file->ftyp.brandCount, QT_MAX_BRANDS);
    for (std::uint32_t i = 0; i < brands; ++i) file->writeFourchar(file->ftyp.compatibleBrands[i]);
    file->endAtom(start, "ftyp.size");
}

// The media data header: size 1 (64-bit size follows, patched at close).
void writeMdatHeader(QTFile* file)
{
    // Remembered because the size can be patched only once the samples are in; patchSize takes
    // this position with is64 set.
    file->mdatHeaderPos = file->position;
    put32(file, 1, "mdat.size32");
    file->writeFourchar(mkfourchar("mdat"));
    put64(file, 0, "mdat.size64");
}

// time scale / frames per second, to the nearest unit (truncating would make
// 1000 / 59.94 a 62.5 fps track); 0 when that is no 32-bit value.
std::uint32_t frameDuration(std::uint32_t timescale, double framesPerSecond)
{
    // 30000 / 29.97 is 1001.001 and gives 1001; 1000 / 59.94 is 16.68 and gives 17.
    const double duration = std::round(timescale / framesPerSecond);
    // The tests are written as negations so that NaN fails them too. An infinite or too large
    // result must not reach the cast, which is undefined for values out of range.
    if (!(framesPerSecond > 0) || !(duration >= 0 && duration <= UINT32_MAX)) return 0;
    return static_cast<std::uint32_t>(duration);
}

}  // namespace

namespace {

// The movie's header written through `handle`, which the movie then owns.
QTFile* startMovie(std::FILE* handle, const std::string& path, std::uint32_t movieTimescale,
                   std::uint32_t dumpMask, const QTFtyp& ftyp)
{
    QTFile* file = new (std::nothrow) QTFile(path, handle, 'w', dumpMask);
    if (!file) {
        // No QTFile took the handle over, so it is closed here; callers must not close it again
        // when they get null.
        std::fclose(handle);
        VANTREL_LOG(Logger::ERROR, "cannot create movie " << path << ": out of memory");
        return nullptr;
    }
    file->movieTimescale = movieTimescale;
    // Without a major brand there is no ftyp, and the media data header opens the file.
    if (ftyp.majorBrand.isSet()) {
        file->ftyp = ftyp;
        writeFtyp(file);
    }
    writeMdatHeader(file);
    return file;
}

}  // namespace

QTFile* QTCreate(const std::string& path, std::uint32_t movieTimescale, std::uint32_t dumpMask, QTFtyp ftyp)
{
    std::FILE* handle = std::fopen(path.c_str(), "wb");
    if (!handle) {
        // Saved first, since printf may change errno before the log line uses it.
        int error = errno;
        std::printf("QTCreate: cannot create file %s\n", path.c_str());
        VANTREL_LOG(Logger::ERROR, "cannot create movie " << path << ": " << std::strerror(error));
        return nullptr;
    }
    return startMovie(handle, path, movieTimescale, dumpMask, ftyp);
}

QTFile* QTCreateNew(const std::string& path, std::uint32_t movieTimescale, QTFtyp ftyp)
{
    // "x": the file is made here or not at all, so nothing that was there is touched.
    std::FILE* handle = std::fopen(path.c_str(), "wbx");
    // Returns without the removal below: the path may name an existing file that belongs to
    // someone else.
    if (!handle) return nullptr;
    QTFile* file = startMovie(handle, path, movieTimescale, 0, ftyp);
    // The header may still sit in the stdio buffer, so the flush brings out a full disk now and
    // not after samples were added.
    if (file && std::fflush(handle) == 0) {
        file->trimAtClose = true;
        return file;
    }
    // The file is this call's own: nothing of it stays behind.
    QTDiscard(file);
    // The handle is closed by now on both ways here, by startMovie when it returned null and by
    // QTDiscard otherwise; some systems refuse to remove an open file.
    std::remove(path.c_str());
    return nullptr;
}

// Closes the file as it stands, with no size patched and no tables written. The tracks live inside
// the QTFile, so pointers to them end with it.
void QTDiscard(QTFile* file)
{
    if (!file) return;
    if (file->file) std::fclose(file->file);
    delete file;
}

QTTrack* QTAddVideoTrack(QTFile* file, const char* format, std::uint32_t timescale, std::uint32_t width,
                         std::uint32_t height, double framesPerSecond)
{
    if (!file) {
        std::printf("QTAddVideoTrack error: file undefined\n");
        return nullptr;
    }
    QTTrack* track = file->addTrack();
    if (!track) return nullptr;
    track->handlerType = mkfourchar("vide");
    track->format = mkfourchar(format ? format : "");
    track->mediaTimescale = timescale;
    // Becomes 0 for a frame rate that gives no usable duration; the track is still added.
    track->sampleDuration = frameDuration(timescale, framesPerSecond);
    track->width = width;
    track->height = height;
    file->videoTrack = track;
    return track;
}

// Takes over the description of the other track but none of its samples or tables. sampleDuration
// counts in that track's time scale, which is copied too.
QTTrack* QTAddDataTrack(QTFile* file, const QTTrack& like, std::uint32_t sampleDuration)
{
    if (!file) return nullptr;
    QTTrack* track = file->addTrack();
    if (!track) return nullptr;
    track->handlerType = like.handlerType;
    track->format = like.format;
    track->dataEntry = like.dataEntry;
    track->mediaHeader = like.mediaHeader;
    track->language = like.language;
    track->handlerName = like.handlerName;
    track->mediaTimescale = like.mediaTimescale;
    track->sampleDuration = sampleDuration;
    return track;
}

QTTrack* QTAddAudioTrack(QTFile* file, const char* format, std::uint32_t sampleDuration, std::uint32_t sampleRate,
                         std::uint32_t bitsPerSample, std::uint32_t channels, std::uint32_t fixedSampleSize)
{
    if (!file) {
        std::printf("QTAddAudioTrack error - invalid file\n");
        return nullptr;
    }
    QTTrack* track = file->addTrack();
    if (!track) return nullptr;
    track->handlerType = mkfourchar("soun");
    track->format = mkfourchar(format ? format : "");
    track->channels = static_cast<std::uint16_t>(channels);
    // The full rate is kept: the sound entry tells rates from 65536 Hz up in
    // its version-2 form.
    track->sampleRate = sampleRate;
    track->sampleBits = static_cast<std::uint16_t>(bitsPerSample);
    // The time scale is the sample rate, so durations count sample frames: 1024 at 48000 Hz is
    // about 21.3 ms.
    track->mediaTimescale = sampleRate;
    track->sampleDuration = sampleDuration;
    // When not 0, QTAddSampleFrom divides the bytes it gets by this size to count samples; with 0
    // each call adds one sample.
    track->fixedSampleSize = fixedSampleSize;
    file->audioTracks[file->audioTrackCount++] = track;
    return track;
}

void QTSetTrackMeta(QTTrack* track, const std::uint8_t* esds, std::int32_t esdsLength, const QTAvcConfig& avcC,
                    const QTHevcConfig& hvcC)
{
    if (!track) {
        std::printf("QTSetTrackMeta error: trk undefined\n");
        return;
    }
    if (&track->avcC != &avcC) track->avcC = avcC;
    if (&track->hvcC != &hvcC) track->hvcC = hvcC;
    // A null pointer or negative length counts as no bytes; cast directly, a negative length would
    // become a huge one.
    std::uint32_t length = esds && esdsLength > 0 ? static_cast<std::uint32_t>(esdsLength) : 0;
    track->esdsLength = std::min<std::uint32_t>(length, QT_ESDS_SLOT - 1);
    // A vector must not be assigned from its own storage, so a caller passing the track's own
    // bytes only has them cut to length.
    if (esds != track->esds.data()) track->esds.assign(esds, esds + track->esdsLength);
    else track->esds.resize(track->esdsLength);
}
