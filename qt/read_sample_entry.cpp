/*
 * Reads the sample description of the current track: its format, picture or sound parameters, and
 * the raw bytes needed to write the entry again. readStsd reads the common header of the first
 * entry, then picks the video, audio or data reader by the track's handlerType, so the handler
 * must have been read before. The video and audio readers take the fixed fields, pass the children
 * to parseContainer, and go over the same bytes again in readEntryExtensions to keep other
 * children raw. keepSampleEntry finally stores the whole entry body. The small readers at the end
 * handle single child atoms.
 */
#include "qt/dump.h"
#include "qt/field_transfer.h"
#include "qt/read_limit.h"
#include "qt/records.h"

#include <algorithm>
#include <cmath>

namespace {
// Versions 0, 1 and 2 have known layouts; kAudioEntryBody has one element for each.
constexpr std::uint16_t kFirstUnknownEntryVersion = 3;
// Bytes from the version field to the colour table id, the fields readVideoSampleEntry reads one
// by one; children start after them.
constexpr std::uint32_t kVideoEntryBody = 70;
// Size, format, six reserved bytes and the data reference index.
constexpr std::uint32_t kEntryHeader = 16;
// Indexed by version, again counted from the version field: 20 bytes in version 0, 16 more for the
// four fields of version 1, or 36 more for those of version 2.
constexpr std::uint32_t kAudioEntryBody[] = {20, 36, 56};
// More would be no device's sample entry.
constexpr std::size_t kMostEntryExtensions = 16;
constexpr std::uint32_t kLargestKeptEntry = 1u << 20;

// Children the writer makes from the track's own records.
bool writtenFromRecords(QTFOURCHAR type)
{
    for (const char* own : {"avcC", "hvcC", "esds", "wave", "damr", "frma", "enda"})
        if (fourchareq(type, own)) return true;
    return false;
}

// Advances position by 4. Several callers want just the dump line and ignore the result.
std::uint32_t readSize(QTFile* file, const char* label)
{
    std::uint32_t size = 0;
    rw32be(file, &size, label, QT_DUMP_HEADERS);
    return size;
}

// A sample rate held in 32 bits; a value that is not a rate in range is 0.
std::uint32_t wholeRate(double rate)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, gives 0
    // too. Converting a double outside the 32-bit range would be undefined, and version 2 sound
    // entries can hold any 64-bit float.
    if (!(rate >= 0.0 && rate < 4294967296.0)) return 0;
    return static_cast<std::uint32_t>(rate);
}
}  // namespace

void QTFile::readStsd()
{
    std::uint64_t start = position;
    std::uint32_t size = readSize(this, "atom.size");
    seek(start + 8);
    std::uint8_t version = 0;
    rw8(this, &version, "stsd.version", QT_DUMP_HEADERS);
    if (version != 0) return;
    seek(start + 12);
    std::uint32_t entries = 0, entrySize = 0;
    rw32be(this, &entries, "stsd.entries", QT_DUMP_HEADERS);
    rw32be(this, &entrySize, "stsd.entrysize", QT_DUMP_HEADERS);
    QTFOURCHAR format{};
    rw(this, format.bytes, 4, "stsd.dataform", QT_DUMP_HEADERS);
    dumpfourchar(this, format);
    std::uint8_t reserved[6];
    rw(this, reserved, sizeof reserved, "stsd.res", QT_DUMP_HEADERS);
    std::uint16_t dataReference = 0;
    rw16be(this, &dataReference, "stsd.dataref", QT_DUMP_HEADERS);

    if (!currentTrack) return;
    currentTrack->format = format;
    // Emptied first, so an entry that keepSampleEntry refuses does not leave an earlier one in
    // place.
    currentTrack->sampleEntry = {};
    // Counted from offset 32, just past the entry's 16-byte header, to the end of the stsd atom
    // and not of the first entry. Clamped because the entry readers take 32 bits.
    auto bytesLeft = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytesLeftBefore(atomEnd(start, size)),
                                                                        UINT32_MAX));
    const bool video = fourchareq(currentTrack->handlerType, "vide");
    if (video || fourchareq(currentTrack->handlerType, "soun")) {
        if (video) readVideoSampleEntry(format, bytesLeft);
        else readAudioSampleEntry(format, bytesLeft);
        // Comes after the field readers and seeks back to the entry's start at offset 16, so where
        // they left position does not matter.
        keepSampleEntry(start + 16, entrySize, video);
    } else if (entrySize >= kEntryHeader) readDataSampleEntry(std::min(entrySize - kEntryHeader, bytesLeft));
}

// Kept only whole and in a version whose fields are known: a cut entry
// would tell players something else.
void QTFile::keepSampleEntry(std::uint64_t entryStart, std::uint32_t entrySize, bool video)
{
    // The lower bound guarantees the two version bytes used below and keeps the subtraction from
    // wrapping.
    if (!currentTrack || entrySize < kEntryHeader + 2 || entrySize - kEntryHeader > kLargestKeptEntry) return;
    // atomEnd answers an earlier end when the entry runs past what may be read; such an entry is
    // not kept.
    if (atomEnd(entryStart, entrySize) != entryStart + entrySize) return;
    std::vector<std::uint8_t> bytes(entrySize - kEntryHeader);
    seek(entryStart + kEntryHeader);
    if (!rw(this, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr, 0)) return;
    // The version is the first big-endian field of the body: bytes 00 01 give 1. It is checked
    // before it indexes kAudioEntryBody.
    const std::uint16_t version = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    if (version >= kFirstUnknownEntryVersion) return;
    const std::uint32_t fields = video ? kVideoEntryBody : kAudioEntryBody[version];
    if (fields > bytes.size()) return;
    // Stored with the length of the fixed fields, which is where the children begin. A version 1
    // sound entry of 52 bytes has a 36-byte body, all of it fixed fields.
    currentTrack->sampleEntry = {std::move(bytes), fields};
}

void QTFile::readDataSampleEntry(std::uint32_t bodySize)
{
    if (!currentTrack) return;
    std::vector<std::uint8_t>& body = currentTrack->dataEntry;
    // Cut to QT_RAW_ATOM_MAX, unlike the video and audio entries, which are kept whole or not at
    // all. A failed read leaves it empty, not half filled.
    body.assign(std::min(bodySize, QT_RAW_ATOM_MAX), 0);
    if (!body.empty() && !rw(this, body.data(), static_cast<std::uint32_t>(body.size()), "data.entry", QT_DUMP_TABLES))
        body.clear();
}

void QTFile::readMediaHeader()
{
    // Position must be at the atom's start, since readAtom reads size and type itself. A later
    // media header replaces the earlier one.
    if (currentTrack) readAtom(&currentTrack->mediaHeader);
}

void QTFile::readVideoSampleEntry(QTFOURCHAR format, std::uint32_t bytesLeft)
{
    // Zero stands for not read: an entry of unknown version then leaves the track's size alone.
    std::uint16_t version = 0, width = 0, height = 0;
    rw16be(this, &version, "video.version", QT_DUMP_HEADERS);
    if (version < kFirstUnknownEntryVersion) {
        std::uint16_t revision = 0, frameCount = 0, depth = 0, colourTable = 0;
        std::uint32_t temporalQuality = 0, spatialQuality = 0, dataSize = 0;
        std::uint8_t vendor[4], compressor[32];
        double hres = 0, vres = 0;
        rw16be(this, &revision, "video.rev", QT_DUMP_HEADERS);
        rw(this, vendor, sizeof vendor, "video.vendor", QT_DUMP_HEADERS);
        rw32be(this, &temporalQuality, "video.tempoqual", QT_DUMP_HEADERS);
        rw32be(this, &spatialQuality, "video.spatialq", QT_DUMP_HEADERS);
        rw16be(this, &width, "video.width", QT_DUMP_HEADERS);
        rw16be(this, &height, "video.height", QT_DUMP_HEADERS);
        rwfix32(this, &hres, "video.hres", QT_DUMP_HEADERS);
        rwfix32(this, &vres, "video.vres", QT_DUMP_HEADERS);
        rw32be(this, &dataSize, "video.datasz", QT_DUMP_HEADERS);
        rw16be(this, &frameCount, "video.framecount", QT_DUMP_HEADERS);
        rw(this, compressor, sizeof compressor, "video.compressor", QT_DUMP_HEADERS);
        rw16be(this, &depth, "video.depth", QT_DUMP_HEADERS);
        rw16be(this, &colourTable, "video.coltableid", QT_DUMP_HEADERS);
        if (bytesLeft >= kVideoEntryBody) {
            // Remembered because parseContainer moves position, and the second pass has to start
            // at the same child. With 120 bytes left, the children take 120 - 70 = 50.
            const std::uint64_t children = position;
            parseContainer(bytesLeft - kVideoEntryBody, false);
            readEntryExtensions(children, children + bytesLeft - kVideoEntryBody);
        }
    }
    if (!currentTrack) return;
    currentTrack->format = format;
    // A zero here keeps the size the track already has, such as the one from its track header.
    if (width) currentTrack->width = width;
    if (height) currentTrack->height = height;
}

void QTFile::readAudioSampleEntry(QTFOURCHAR format, std::uint32_t bytesLeft)
{
    std::uint16_t version = 0;
    rw16be(this, &version, "audio.version", QT_DUMP_HEADERS);
    // The layout past the version is unknown, so just the format is recorded; channels, rate and
    // sample size stay as they were.
    if (version >= kFirstUnknownEntryVersion) {
        if (currentTrack) currentTrack->format = format;
        return;
    }
    std::uint16_t revision = 0, channels = 0, sampleBits = 0, compressionId = 0, packetSize = 0;
    std::uint8_t vendor[4];
    double rate = 0;
    rw16be(this, &revision, "v0.rev", QT_DUMP_HEADERS);
    rw(this, vendor, sizeof vendor, "v0.vendor", QT_DUMP_HEADERS);
    rw16be(this, &channels, "v0.channels", QT_DUMP_HEADERS);
    rw16be(this, &sampleBits, "v0.samplesz", QT_DUMP_HEADERS);
    rw16be(this, &compressionId, "v0.compressid", QT_DUMP_HEADERS);
    rw16be(this, &packetSize, "v0.packetsz", QT_DUMP_HEADERS);
    rwfix32(this, &rate, "v0.samplerate", QT_DUMP_HEADERS);
    if (version == 1) {
        std::uint32_t samplesPerPacket = 0, bytesPerPacket = 0, bytesPerFrame = 0, bytesPerSample = 0;
        rw32be(this, &samplesPerPacket, "v1.sampppacket", QT_DUMP_HEADERS);
        rw32be(this, &bytesPerPacket, "v1.bytesppacket", QT_DUMP_HEADERS);
        rw32be(this, &bytesPerFrame, "v1.bytespframe", QT_DUMP_HEADERS);
        rw32be(this, &bytesPerSample, "v1.bytespsample", QT_DUMP_HEADERS);
        // Replaces the size from the common fields: 2 bytes per packet give 16 bits.
        sampleBits = static_cast<std::uint16_t>(bytesPerPacket * 8);
    } else if (version == 2) {
        std::uint32_t structSize = 0, channels32 = 0, reserved = 0, bitsPerChannel = 0, formatFlags = 0,
                      bytesPerPacket = 0, framesPerPacket = 0;
        rw32be(this, &structSize, "v2.structsz", QT_DUMP_HEADERS);
        // Overwrites the fixed-point rate read above; channels and sample size are likewise
        // replaced by their 32-bit versions below.
        rw64float(this, &rate, "v2.samplerate", QT_DUMP_HEADERS);
        rw32be(this, &channels32, "v2.channels", QT_DUMP_HEADERS);
        rw32be(this, &reserved, "v2.res", QT_DUMP_HEADERS);
        rw32be(this, &bitsPerChannel, "v2.bitsperchan", QT_DUMP_HEADERS);
        rw32be(this, &formatFlags, "v2.formatflags", QT_DUMP_HEADERS);
        rw32be(this, &bytesPerPacket, "v2.bytesppacket", QT_DUMP_HEADERS);
        rw32be(this, &framesPerPacket, "v2.framesppacket", QT_DUMP_HEADERS);
        channels = static_cast<std::uint16_t>(channels32);
        sampleBits = static_cast<std::uint16_t>(bitsPerChannel);
        // Version-2 entries ('lpcm') carry their byte order in the format flags
        // (0x2: big-endian); an 'enda' child, read below, still has the last word.
        constexpr std::uint32_t kFormatIsBigEndian = 0x2;
        // 1 marks little-endian samples. Up to 8 bits there is no byte order to record. This must
        // stay ahead of parseContainer, or it would override the 'enda' child.
        if (currentTrack && bitsPerChannel > 8 && !(formatFlags & kFormatIsBigEndian))
            currentTrack->endian = 1;
    }
    // Safe to index: versions of 3 and above have already returned.
    std::uint32_t bodyRead = kAudioEntryBody[version];
    if (bytesLeft >= bodyRead) {
        const std::uint64_t children = position;
        parseContainer(bytesLeft - bodyRead, false);
        readEntryExtensions(children, children + bytesLeft - bodyRead);
    }

    if (!currentTrack) return;
    currentTrack->format = format;
    currentTrack->channels = channels;
    currentTrack->sampleRate = wholeRate(rate);
    currentTrack->sampleBits = sampleBits;
}

// Kept whole or not at all: a cut atom would tell players something else.
void QTFile::readEntryExtensions(std::uint64_t begin, std::uint64_t end)
{
    if (!currentTrack) return;
    // The list describes one entry, so a second description replaces it. The early returns below
    // keep what was gathered up to that point.
    currentTrack->entryExtensions.clear();
    ReadLimitScope entry(this, end);
    // A child needs room for its 8-byte header; a shorter tail ends the walk.
    for (std::uint64_t cursor = begin; cursor + 8 <= readLimit;) {
        seek(cursor);
        QTRawAtom atom{};
        if (!rw32be(this, &atom.size, nullptr, 0) || !rw(this, atom.type.bytes, 4, nullptr, 0)) return;
        // A size below 8 is no atom, and one beyond the rest cannot be whole, so the next child
        // cannot be located either. In 40 bytes, a 'pasp' of 16 is kept, but a following size of
        // 30 exceeds the 24 left and stops the walk.
        if (atom.size < 8 || atom.size > readLimit - cursor) return;
        // Advanced before the filters, so that continue moves on to the next child.
        cursor += atom.size;
        if (!atom.type.isSet() || writtenFromRecords(atom.type) || atom.size > QT_RAW_ATOM_MAX) continue;
        atom.data.resize(atom.size - 8);
        if (!rw(this, atom.data.data(), atom.size - 8, nullptr, 0)) return;
        // Tested after the filters, so skipped children do not count towards the limit.
        if (currentTrack->entryExtensions.size() == kMostEntryExtensions) return;
        currentTrack->entryExtensions.push_back(std::move(atom));
    }
}

void QTFile::readPasp()
{
    std::uint64_t start = position;
    readSize(this, "pasp.size");
    if (!currentTrack) return;
    seek(start + 8);
    rw32be(this, &currentTrack->paspH, "pasp.hspace", QT_DUMP_HEADERS);
    rw32be(this, &currentTrack->paspV, "pasp.vspace", QT_DUMP_HEADERS);
}

void QTFile::readClap()
{
    // In the order of the file, which is also the order of the track's clap array: numerator and
    // denominator for width, height, horizontal and vertical offset.
    static const char* const labels[8] = {"clap.awidth_N",   "clap.awidth_D",   "clap.aheight_N",
                                          "clap.aheight_D",  "clap.horizOff_N", "clap.horizOff_D",
                                          "clap.vertOff_N",  "clap.vertOff_D"};
    std::uint64_t start = position;
    readSize(this, "clap.size");
    if (!currentTrack) return;
    seek(start + 8);
    for (int i = 0; i < 8; ++i) rw32be(this, &currentTrack->clap[i], labels[i], QT_DUMP_HEADERS);
}

void QTFile::readFrma()
{
    std::uint64_t start = position;
    readSize(this, "frma.size");
    seek(start + 8);
    // Shown in the dump and not stored: the track's format stays the one from the sample entry.
    QTFOURCHAR format{};
    rw(this, format.bytes, 4, "frma.dataform", QT_DUMP_HEADERS);
    dumpfourchar(this, format);
}

void QTFile::readEnda()
{
    std::uint64_t start = position;
    readSize(this, "enda.size");
    seek(start + 8);
    std::uint16_t endian = 0;
    rw16be(this, &endian, "enda.endian", QT_DUMP_HEADERS);
    // Stored as read. Parsed as a child of a sound entry, it replaces the value derived from the
    // version 2 format flags.
    if (currentTrack) currentTrack->endian = endian;
}
