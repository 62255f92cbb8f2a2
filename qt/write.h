#pragma once
// Writing movies: ftyp (when given), one mdat with a 64-bit size holding the
// samples in the order appended, moov at QTClose. Refused calls print their
// line on standard output; write failures are logged as ERROR.

#include "qt/records.h"

#include <cstdint>
#include <functional>
#include <string>

QTFile* QTCreate(const std::string& path, std::uint32_t movieTimescale, std::uint32_t dumpMask, QTFtyp ftyp);
// QTCreate of a file that does not exist yet, its header already in the
// file, so that media data can be written into it at once from outside the
// library; null, with nothing said and nothing left behind, when the file
// exists or cannot be made.
// Bytes written past where the movie ends are cut off at QTClose.
QTFile* QTCreateNew(const std::string& path, std::uint32_t movieTimescale, QTFtyp ftyp);
// Closes a movie being written without its index; the file stays as it is.
void QTDiscard(QTFile* file);
QTTrack* QTAddVideoTrack(QTFile* file, const char* format, std::uint32_t timescale, std::uint32_t width,
                         std::uint32_t height, double framesPerSecond);
QTTrack* QTAddAudioTrack(QTFile* file, const char* format, std::uint32_t sampleDuration, std::uint32_t sampleRate,
                         std::uint32_t bitsPerSample, std::uint32_t channels, std::uint32_t fixedSampleSize);
// A data track (timed text, timecode, metadata) with the sample entry,
// handler and its name, language, media header and time scale of `like`,
// a reference's track.
QTTrack* QTAddDataTrack(QTFile* file, const QTTrack& like, std::uint32_t sampleDuration);
// An all-zero record means the track has no such configuration.
void QTSetTrackMeta(QTTrack* track, const std::uint8_t* esds, std::int32_t esdsLength, const QTAvcConfig& avcC,
                    const QTHevcConfig& hvcC);
// Appends one sample, or with a fixed sample size a run of them; false when
// refused or when the bytes could not be written. `sync`: a sample decoding
// starts at (a key picture); a track with one that is not gets a sync table.
bool QTAddSamples(QTFile* file, QTTrack* track, const void* bytes, std::uint32_t size,
                  std::int32_t compositionOffset, bool sync = true);
// The sample appended last, no sync sample, is a partial one (stps): a
// decode can start there, though pictures shown before it refer past it.
void QTMarkPartialSync(QTTrack* track);
// The next bytes of a sample, `from` bytes in: at most `count` of them, and
// `count` lowered to their number when fewer; null when they cannot be had.
using QTSampleSource = std::function<const std::uint8_t*(std::uint32_t from, std::uint32_t& count)>;
// Moves a sample's `size` bytes straight into the movie file (descriptor
// `movieFd`) at `at`; false when it cannot, and the source is read instead.
using QTSampleCopy = std::function<bool(int movieFd, std::uint64_t at, std::uint32_t size)>;
// QTAddSamples with the bytes handed over piece by piece, so that a large
// sample is never held whole in memory; copied by `copy` when one is given.
bool QTAddSampleFrom(QTFile* file, QTTrack* track, std::uint32_t size, std::int32_t compositionOffset,
                     const QTSampleSource& source, const QTSampleCopy& copy = nullptr, bool sync = true);
// Ends the track's open chunk; false when its table cannot grow.
bool closeChunk(QTTrack* track);
