/*
 * Reads a movie's header atoms into the QTFile record and its current track, printing fields to
 * the dump on the way. Each reader expects position on the atom's size field and seeks to offsets
 * counted from there. readTkhd adds the track; the media readers store into currentTrack and skip
 * that when there is none. A track's kind comes from readHdlr or, failing that, from
 * readPictureOrSoundHeader, both through nameHandler, which also fills videoTrack and audioTracks.
 * XML and user data are loaded for the dump and then dropped.
 */
#include "qt/dump.h"
#include "qt/field_transfer.h"
#include "qt/read_limit.h"
#include "qt/records.h"

#include <algorithm>
#include <vector>

namespace {
// Caps on what is loaded for the dump; the atom's own size field would otherwise decide the
// allocation.
constexpr std::uint32_t kXmlShown = 8192;
constexpr std::uint32_t kUserDataShown = 200000;
// A QuickTime name is a counted string of at most 255 characters.
constexpr std::uint32_t kLongestHandlerName = 256;
// 8 bytes of atom header, 4 of version and flags, then five 4-byte fields: component, subtype,
// manufacturer and two that are not read here.
constexpr std::uint32_t kHandlerNameAt = 32;

// The payload length of an atom or item that is read for the dump only: the
// size less its 8-byte header, taken as signed, at most `most` bytes.
std::uint32_t shownPayload(std::uint32_t size, std::uint32_t most)
{
    // A size of 0x80000000 or more turns negative and shows nothing, as does one below 8. A size
    // of 20 gives 12 bytes.
    auto signedSize = static_cast<std::int32_t>(size);
    if (signedSize < 8) return 0;
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(signedSize) - 8, most);
}

// Leaves position just after the version byte, so callers that read on must seek first.
std::uint8_t readVersion(QTFile* file, std::uint64_t start, const char* label)
{
    std::uint8_t version = 0;
    file->seek(start + 8);
    rw8(file, &version, label, QT_DUMP_HEADERS);
    return version;
}

// A 32-bit time scale followed by a duration of 32 bits (version 0) or 64
// bits (version 1).
void readScaleAndDuration(QTFile* file, std::uint64_t at, bool wide, const char* scaleLabel,
                          const char* durationLabel, std::uint32_t& scale, std::uint64_t& duration)
{
    file->seek(at);
    rw32be(file, &scale, scaleLabel, QT_DUMP_HEADERS);
    if (wide) {
        rw64be(file, &duration, durationLabel, QT_DUMP_HEADERS);
    } else {
        // The 32-bit read needs a 32-bit target; the value is widened afterwards.
        std::uint32_t narrow = 0;
        rw32be(file, &narrow, durationLabel, QT_DUMP_HEADERS);
        duration = narrow;
    }
}

// The name after the handler's fixed fields, as held; none when it is longer
// than a name can be.
void readHandlerName(QTFile* file, std::uint64_t start, std::vector<std::uint8_t>& name)
{
    // Cleared first, so each early exit or failed read leaves an empty name.
    name.clear();
    const std::uint64_t at = start + kHandlerNameAt;
    // The name's length is taken from readLimit, which must already stand at the end of the
    // handler atom. The first test also keeps the unsigned subtraction from wrapping.
    if (at >= file->readLimit || file->readLimit - at > kLongestHandlerName) return;
    std::vector<std::uint8_t> held(static_cast<std::size_t>(file->readLimit - at));
    // The caller is still in the middle of the fixed fields: readHdlr reads the manufacturer next,
    // so position has to come back.
    const std::uint64_t resume = file->position;
    file->seek(at);
    if (rw(file, held.data(), static_cast<std::uint32_t>(held.size()), nullptr, 0)) name = std::move(held);
    file->seek(resume);
}

// Drops the fraction: 1920.5 becomes 1920.
std::uint32_t integerPart(double fixedPoint)
{
    return static_cast<std::uint32_t>(fixedPoint);
}
}  // namespace

void QTFile::readFtyp()
{
    std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, "ftyp.size", QT_DUMP_HEADERS);
    std::uint64_t end = atomEnd(start, size);
    seek(start + 8);
    rw(this, ftyp.majorBrand.bytes, 4, "ftyp.majorbrand", QT_DUMP_HEADERS);
    dumpfourchar(this, ftyp.majorBrand);
    rw32be(this, &ftyp.minorVersion, "ftyp.minorver", QT_DUMP_HEADERS);
    // Brands fill the rest of the atom. With a size of 24 they start at offset 16 and there are
    // two; a tail shorter than 4 bytes is ignored. brandCount is not reset here, so another ftyp
    // would append to the list.
    while (ftyp.brandCount < QT_MAX_BRANDS && bytesLeftBefore(end) >= 4) {
        QTFOURCHAR& brand = ftyp.compatibleBrands[ftyp.brandCount];
        rw(this, brand.bytes, 4, "ftyp.compbrands", QT_DUMP_HEADERS);
        dumpfourchar(this, brand);
        ++ftyp.brandCount;
    }
}

void QTFile::readMvhd()
{
    std::uint64_t start = position;
    // The scale follows two time stamps of 32 or 64 bits: 8 + 4 + 2 * 4 = 20 in version 0, 8 + 4 +
    // 2 * 8 = 28 in version 1. Other versions leave the movie's scale and duration untouched.
    std::uint8_t version = readVersion(this, start, "mvhd.version");
    if (version == 0) readScaleAndDuration(this, start + 20, false, "mvhd.timescale", "mvhd.duration",
                                           movieTimescale, movieDuration);
    else if (version == 1) readScaleAndDuration(this, start + 28, true, "mvhd.timescale", "mvhd.duration",
                                                movieTimescale, movieDuration);
}

void QTFile::readTkhd()
{
    std::uint64_t start = position;
    // Added before the version is checked, so a header of unknown version still yields a track,
    // with its fields as addTrack left them.
    QTTrack* track = addTrack();
    if (!track) return;
    std::uint8_t version = readVersion(this, start, "tkhd.version");
    if (version > 1) return;
    bool wide = version == 1;
    // Offsets of duration, matrix, width and track id in the two layouts.
    std::uint64_t durationAt = wide ? 36 : 28, matrixAt = wide ? 60 : 48, sizeAt = wide ? 96 : 84,
                  idAt = wide ? 28 : 20;

    seek(start + durationAt);
    if (wide) {
        rw64be(this, &track->trackDuration, "trk.duration", QT_DUMP_HEADERS);
    } else {
        std::uint32_t duration = 0;
        rw32be(this, &duration, "trk.duration", QT_DUMP_HEADERS);
        track->trackDuration = duration;
    }
    seek(start + matrixAt);
    rw(this, track->matrix, sizeof track->matrix, "tkhd.matrix", QT_DUMP_HEADERS);
    seek(start + sizeAt);
    double width = 0, height = 0;
    rwfix32(this, &width, "trk.width", QT_DUMP_HEADERS);
    rwfix32(this, &height, "trk.height", QT_DUMP_HEADERS);
    track->width = integerPart(width);
    track->height = integerPart(height);
    // The id lies before the duration in the atom. Every group of fields has its own seek, so the
    // order of reading does not follow the layout.
    seek(start + idAt);
    rw32be(this, &track->id, "trk.trackid", QT_DUMP_HEADERS);
}

void QTFile::readMdhd()
{
    std::uint64_t start = position;
    std::uint8_t version = readVersion(this, start, "mdhd.version");
    if (version > 1) return;
    std::uint32_t scale = 0;
    std::uint64_t duration = 0;
    // Read into locals before the track check, so the dump shows the values even without a track.
    readScaleAndDuration(this, start + (version == 1 ? 28 : 20), version == 1, "mdhd.timescale",
                         "mdhd.duration", scale, duration);
    if (!currentTrack) return;
    currentTrack->mediaTimescale = scale;
    currentTrack->mediaDuration = duration;
    std::uint16_t language = 0;
    // The language directly follows the duration, where the helper left position, so no seek is
    // needed. A failed read keeps the track's earlier value.
    if (rw16be(this, &language, nullptr, 0)) currentTrack->language = language;
}

void QTFile::readHdlr()
{
    std::uint64_t start = position;
    if (readVersion(this, start, "hdlr.version") != 0) return;
    seek(start + 12);
    QTFOURCHAR component{};
    rw(this, component.bytes, 4, nullptr, 0);
    QTFOURCHAR subtype{};
    rw(this, subtype.bytes, 4, "hdlr.subtype", QT_DUMP_HEADERS);
    dumpfourchar(this, subtype);
    // Only a track's media handler names its type: never QuickTime's data
    // handler, nor a handler whose type could not be read.
    if (currentTrack && !currentTrack->handlerType.isSet() && subtype.isSet() && !fourchareq(component, "dhlr")) {
        // Reached once per track at most, since the type is set from here on: a later handler atom
        // changes neither type nor name.
        nameHandler(subtype, HandlerSource::Handler);
        readHandlerName(this, start, currentTrack->handlerName);
    }
    QTFOURCHAR manufacturer{};
    rw(this, manufacturer.bytes, 4, "hdlr.manufac", QT_DUMP_HEADERS);
}

// Needs a current track. The first video track stays videoTrack; sound tracks are listed in file
// order, and those beyond QT_MAX_TRACKS keep their type but are not listed. Both callers here
// first check that the type is unset, which keeps a track from being listed twice.
void QTFile::nameHandler(QTFOURCHAR subtype, HandlerSource source)
{
    currentTrack->handlerType = subtype;
    currentTrack->handlerSource = source;
    if (fourchareq(subtype, "vide") && !videoTrack) videoTrack = currentTrack;
    if (fourchareq(subtype, "soun") && audioTrackCount < QT_MAX_TRACKS) audioTracks[audioTrackCount++] = currentTrack;
}

void QTFile::readPictureOrSoundHeader()
{
    // A damaged handler leaves the media header to tell the track's kind.
    if (!currentTrack || currentTrack->handlerType.isSet()) return;
    QTFOURCHAR type{};
    seek(position + 4);
    if (!rw(this, type.bytes, 4, nullptr, 0)) return;
    // Whatever is not 'vmhd' counts as sound, so this must be called for picture and sound headers
    // alone.
    nameHandler(mkfourchar(fourchareq(type, "vmhd") ? "vide" : "soun"), HandlerSource::MediaHeader);
}

void QTFile::readDinf()
{
    readVersion(this, position, "dinf.version");
}

void QTFile::readXml()
{
    std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, "xml.size", QT_DUMP_HEADERS);
    std::uint32_t length = shownPayload(size, kXmlShown);
    std::vector<std::uint8_t> data(length);
    seek(start + 8);
    rw(this, data.data(), length, "xml.data", QT_DUMP_HEADERS);
}

void QTFile::readUdta()
{
    std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, "udta.size", QT_DUMP_HEADERS);
    if (size < 8) return;
    std::uint64_t end = atomEnd(start, size);
    // Raised for the items and lowered at the end; the loop leaves by break, not return, so that
    // the two stay paired.
    ++level;
    std::vector<std::uint8_t> payload;
    for (std::uint64_t item = start + 8; item < end;) {
        seek(item);
        std::uint32_t itemSize = 0;
        rw32be(this, &itemSize, "userdata.size", QT_DUMP_HEADERS);
        // Too small to hold its own header. A size of 0 would also keep the loop on the same item
        // for ever.
        if (itemSize < 8) break;
        QTFOURCHAR type{};
        rw(this, type.bytes, 4, "userdata.type", QT_DUMP_HEADERS);
        dumpfourchar(this, type);
        std::uint32_t length = shownPayload(itemSize, kUserDataShown);
        payload.resize(length);
        rw(this, payload.data(), length, "userdata", QT_DUMP_HEADERS);
        // Steps by the stored size, not by what was shown: an item of 300000 bytes has 200000 or
        // fewer read, yet the next one is looked for 300000 bytes on.
        item += itemSize;
    }
    seek(start + size);
    --level;
}

// Fills the atom so that a nonzero size is always data plus 8; size 0 means that nothing is held.
// An atom claiming 100 bytes with 60 left before its limit ends up with size 60 and 52 bytes of
// data.
void QTFile::readAtom(QTRawAtom* atom)
{
    std::uint64_t start = position;
    rw32be(this, &atom->size, "atom.size", QT_DUMP_HEADERS);
    rw(this, atom->type.bytes, 4, "atom.fourchar", QT_DUMP_HEADERS);
    if (atom->size < 8) {
        atom->size = 0;
        return;
    }
    // Kept whole up to its field, and never longer than the bytes really there.
    std::uint64_t held = std::min<std::uint64_t>(atom->size, QT_RAW_ATOM_MAX);
    std::uint64_t end = atomEnd(start, atom->size);
    held = std::min(held, end > start ? end - start : 0);
    if (held < 8) {
        atom->size = 0;
        return;
    }
    atom->size = static_cast<std::uint32_t>(held);
    atom->data.resize(atom->size - 8);
    rw(this, atom->data.data(), atom->size - 8, "atom.data", QT_DUMP_TABLES);
}
