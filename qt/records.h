#pragma once
// The records through which the container library holds one movie file: one
// QTFile per open movie, up to 16 QTTrack records with their sample tables and
// codec configurations, each sized to what the file holds.

#include "core/retrying_reads.h"
#include "qt/fourchar.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

constexpr std::uint32_t QT_MAX_TRACKS = 16;
constexpr std::uint32_t QT_MAX_BRANDS = 20;
constexpr std::uint32_t QT_MAX_SPS = 32;
constexpr std::uint32_t QT_SPS_SLOT = 8192;
constexpr std::uint32_t QT_MAX_PPS = 32;
constexpr std::uint32_t QT_PPS_SLOT = 4096;
constexpr std::uint32_t QT_MAX_HEVC_ARRAYS = 7;
constexpr std::uint32_t QT_MAX_HEVC_UNITS = 7;
constexpr std::uint32_t QT_HEVC_UNIT_SLOT = 1024;
constexpr std::uint32_t QT_ESDS_SLOT = 8192;
constexpr std::uint32_t QT_DEC_INFO_SLOT = 4096;
constexpr std::uint32_t QT_RAW_ATOM_MAX = 32768;
constexpr std::uint32_t QT_TABLE_GROWTH = 1000;
// Codec configurations whose payload reaches these sizes are left unread, as
// they always were: each is the size its record had when every slot was held
// inline, so the files accepted stay the same.
constexpr std::uint32_t QT_AVCC_PAYLOAD_REFUSED = 393352;
constexpr std::uint32_t QT_HVCC_PAYLOAD_REFUSED = 50320;

// A slot's bytes as far as its length claims, never more than it holds.
std::span<const std::uint8_t> slotBytes(const std::vector<std::uint8_t>& slot, std::uint32_t length);

struct QTFtyp {
    QTFOURCHAR majorBrand;
    std::uint32_t minorVersion;
    std::uint32_t brandCount;
    QTFOURCHAR compatibleBrands[QT_MAX_BRANDS];

    bool operator==(const QTFtyp&) const = default;
};

// A movie of the ISO family (mp4) rather than QuickTime: its readers know no
// alias data reference, data handler or partial sync samples.
bool QTIsoFamily(const QTFtyp& ftyp);

struct QTAvcConfig {
    std::uint8_t version;
    std::uint8_t profile;
    std::uint8_t profileCompatibility;
    std::uint8_t level;
    std::uint8_t lengthSizeMinusOne;  // whole byte; low 2 bits used
    std::uint8_t spsCount;            // whole byte; low 5 bits are the count
    std::uint16_t spsLength[QT_MAX_SPS];
    std::vector<std::uint8_t> sps[QT_MAX_SPS];  // each at most QT_SPS_SLOT bytes
    std::uint8_t ppsCount;
    std::uint16_t ppsLength[QT_MAX_PPS];
    std::vector<std::uint8_t> pps[QT_MAX_PPS];  // each at most QT_PPS_SLOT bytes

    bool operator==(const QTAvcConfig&) const = default;
};

struct QTHevcConfig {
    std::uint8_t version;
    std::uint8_t profile;
    std::uint8_t profileCompatibility[4];
    std::uint8_t constraints[6];
    std::uint8_t level;
    std::uint8_t spatialSegmentation[2];
    std::uint8_t parallelismType;
    std::uint8_t chromaFormat;
    std::uint8_t bitDepthLuma;
    std::uint8_t bitDepthChroma;
    std::uint16_t avgFrameRate;
    std::uint8_t lengthSizeMinusOne;  // whole byte; low 2 bits used
    std::uint8_t arrayCount;          // 0 = no H.265 configuration
    std::uint8_t nalType[QT_MAX_HEVC_ARRAYS];
    std::uint16_t nalCount[QT_MAX_HEVC_ARRAYS];
    std::uint16_t nalLength[QT_MAX_HEVC_ARRAYS][QT_MAX_HEVC_UNITS];
    std::vector<std::uint8_t> nalUnit[QT_MAX_HEVC_ARRAYS][QT_MAX_HEVC_UNITS];  // each at most QT_HEVC_UNIT_SLOT bytes

    bool operator==(const QTHevcConfig&) const = default;
};

struct QTEsDescriptor {
    std::uint16_t esId;
    std::uint8_t esFlags;
    std::uint16_t dependsOnEsId;
    std::string url;  // at most 255 characters
    std::uint16_t ocrEsId;
    std::uint8_t objectTypeIndication;
    std::uint8_t streamType;
    std::uint8_t bufferSizeDB[3];
    std::uint32_t maxBitrate;
    std::uint32_t avgBitrate;
    std::uint32_t decSpecificInfoLength;  // bytes held, at most QT_DEC_INFO_SLOT
    std::vector<std::uint8_t> decSpecificInfo;
    std::uint8_t slPredefined;
    std::uint8_t slFlags;
    std::uint32_t timestampResolution;
    std::uint32_t ocrResolution;
    std::uint8_t timestampLength;
    std::uint8_t ocrLength;
    std::uint8_t auLength;
    std::uint8_t instantBitrateLength;
    std::uint8_t slReserved[4];
    std::uint32_t timescale;
    std::uint16_t accessUnitDuration;
    std::uint16_t compositionUnitDuration;
    std::uint8_t startDecodingTimestamp[8];
    std::uint8_t startCompositionTimestamp[8];
};

// An atom kept verbatim; size includes the 8-byte header, 0 = none.
struct QTRawAtom {
    std::uint32_t size;
    QTFOURCHAR type;
    std::vector<std::uint8_t> data;  // size - 8 bytes
};

// A sample entry as the movie holds it after its data reference index: its
// fixed fields (the first `fields` bytes), then its child atoms and whatever
// bytes follow them. Empty when it was not kept.
struct QTSampleEntry {
    std::vector<std::uint8_t> bytes;
    std::uint32_t fields = 0;

    bool operator==(const QTSampleEntry&) const = default;
};

// A child atom of a sample entry and where it lies in QTSampleEntry::bytes.
struct QTEntryChild {
    QTFOURCHAR type;
    std::uint32_t offset;
    std::uint32_t size;
};

// The entry's whole child atoms in order, up to the first that does not
// fit in what is left of the entry.
std::vector<QTEntryChild> entryChildren(const QTSampleEntry& entry);
// The entry with only the children `keep` answers true for; the fields, and
// any bytes after the last whole child, stay.
QTSampleEntry entryKeeping(const QTSampleEntry& entry, const std::function<bool(const QTEntryChild&)>& keep);

// One kind of reference from a track to others (tref), by their track ids.
struct QTTrackReference {
    QTFOURCHAR type;
    std::vector<std::uint32_t> ids;

    bool operator==(const QTTrackReference&) const = default;
};

struct QTStscEntry {
    std::uint32_t firstChunk;  // 1-based
    std::uint32_t samplesPerChunk;
    std::uint32_t sampleDescriptionId;
};

struct QTSttsEntry {
    std::uint32_t sampleCount;
    std::uint32_t sampleDuration;
};

struct QTCttsEntry {
    std::uint32_t sampleCount;
    std::uint32_t sampleOffset;  // signed in version-1 tables
};

struct QTElstEntry {
    std::uint32_t trackDuration;
    std::uint32_t mediaTime;
    double mediaRate;
};

// What named a track's handler type (QTTrack::handlerType).
enum class HandlerSource : std::uint8_t { Handler, MediaHeader, SampleEntry };

// Each table is a count, a capacity and one block of entries owned by the
// QTFile that holds the track. Durations are 64-bit so that version-1 headers
// of long recordings survive.
struct QTTrack {
    std::uint32_t id;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t sampleCount;
    std::uint32_t sampleDuration;
    std::uint32_t mediaTimescale;
    std::uint64_t mediaDuration;
    std::uint64_t trackDuration;
    std::uint32_t fixedSampleSize;

    // From format through entryExtensions: the sample description, copied whole by
    // callers that rebuild a track after another.
    QTFOURCHAR format;
    std::uint16_t channels;
    std::uint32_t sampleRate;  // Hz, all 32 bits (96, 88.2 and 192 kHz)
    std::uint16_t sampleBits;
    std::uint16_t endian;  // 1 = little-endian audio samples
    std::uint32_t paspH;
    std::uint32_t paspV;
    std::uint32_t clap[8];
    QTAvcConfig avcC;
    QTEsDescriptor esDescriptor;
    std::vector<std::uint8_t> esds;  // esdsLength bytes, fewer than QT_ESDS_SLOT
    std::uint32_t esdsLength;
    QTHevcConfig hvcC;
    QTRawAtom damr;
    // The sample entry's other children (fiel, colr, pasp, clap, chan, btrt
    // and the like), each whole as the movie holds it: they tell players how
    // to show the pictures or lay out the sound.
    std::vector<QTRawAtom> entryExtensions;

    // The whole sample entry of a video or sound track as read. Set on a
    // track being written, it is written as it stands in place of one built
    // from the fields above.
    QTSampleEntry sampleEntry;
    // A codec configuration of the sample entry (hvcC) whose fields do not
    // end where its atom does: the entry is then written from the fields read.
    bool configDamaged = false;
    // The track's aperture dimensions (tapt) as read, written as they stand.
    QTRawAtom apertures;
    // The track's references to others (tref), by track id.
    std::vector<QTTrackReference> references;

    // As the movie has them; unset, a written track takes the writer's own.
    std::optional<std::uint16_t> language;  // mdhd's packed language code
    std::vector<std::uint8_t> handlerName;  // the media hdlr's bytes after its fixed fields

    QTFOURCHAR handlerType;
    // What named handlerType: the media handler, or where that is damaged,
    // the media information header or the sample entry's format.
    HandlerSource handlerSource;
    std::uint8_t matrix[36];
    // A data track's (neither video nor sound) sample entry after its data
    // reference index, and its media information header (nmhd, gmhd, sthd),
    // both kept verbatim so that a repair writes them as the device did.
    std::vector<std::uint8_t> dataEntry;
    QTRawAtom mediaHeader;

    std::uint32_t stszCount, stszCapacity;
    std::uint32_t* stsz;
    std::uint32_t stcoCount, stcoCapacity;
    std::uint64_t* stco;
    std::uint32_t stscCount, stscCapacity;
    QTStscEntry* stsc;
    std::uint32_t sttsCount, sttsCapacity;
    QTSttsEntry* stts;
    std::uint32_t cttsCount, cttsCapacity;
    QTCttsEntry* ctts;
    std::uint32_t elstCount, elstCapacity;
    QTElstEntry* elst;
    // The partial sync samples (stps, 1-based, ascending): pictures a decode
    // can start at that pictures shown before them still refer past (open
    // groups of pictures).
    std::vector<std::uint32_t> partialSync;
    // The sync samples (1-based, ascending) once the track holds a sample
    // that is none; without that table every sample is a sync sample.
    bool syncTable;
    std::uint32_t stssCount, stssCapacity;
    std::uint32_t* stss;

    std::uint32_t chunkSamples;
    std::uint32_t chunkBytes;
};

// Table growers: make room for one more entry (1000 at a time), raise the
// count and return the new, zeroed last entry. Null when the table cannot
// grow (its count would pass 32 bits, or memory is exhausted); the table is
// then unchanged.
std::uint32_t* growStsz(QTTrack* track);
std::uint64_t* growStco(QTTrack* track);
QTStscEntry* growStsc(QTTrack* track);
QTSttsEntry* growStts(QTTrack* track);
QTCttsEntry* growCtts(QTTrack* track);
QTElstEntry* growElst(QTTrack* track);
std::uint32_t* growStss(QTTrack* track);

// One open movie file, in read ('r') or write ('w') mode. Made only by QTOpen
// or QTCreate, released only by QTClose.
struct QTFile {
    using Reader = void (QTFile::*)();

    QTFile(const std::string& fileName, std::FILE* file, char mode, std::uint32_t dumpMask);
    ~QTFile();
    QTFile(const QTFile&) = delete;
    QTFile& operator=(const QTFile&) = delete;

    void initHandlers();
    QTTrack* addTrack();
    QTTrack* getMetaTrack();

    // Positions the file and QTFile::position; false when the file refused.
    bool seek(std::uint64_t offset);

    // Atom tree reader.
    void parseContainer(std::uint64_t size, bool skipHeader);
    void readXml();
    void readFtyp();
    void readMvhd();
    void readTkhd();
    void readMdhd();
    void readHdlr();
    void readDinf();
    void readUdta();
    void readAtom(QTRawAtom* atom);
    void readStsz();
    void readStsc();
    void readStts();
    void readCtts();
    void readElst();
    void readStco(bool is64);
    void readStss();
    void readStps();
    void readTref();
    void readStco32();
    void readCo64();

    // Sample-description and codec-configuration readers.
    void readStsd();
    void readVideoSampleEntry(QTFOURCHAR format, std::uint32_t bytesLeft);
    void readAudioSampleEntry(QTFOURCHAR format, std::uint32_t bytesLeft);
    void readEsds();
    void readAvcC();
    void readHvcC();
    void readPasp();
    void readClap();
    void readFrma();
    void readEnda();
    void readDataSampleEntry(std::uint32_t bodySize);
    void readMediaHeader();
    // vmhd and smhd: name the track's media where its handler did not.
    void readPictureOrSoundHeader();
    // The current track's type, and the track among the movie's video or sound.
    void nameHandler(QTFOURCHAR subtype, HandlerSource source);
    void nameHandlerByFormat(QTFOURCHAR format);

    void dumpTrack(const QTTrack* track);

    // Writing (mode 'w'). Every atom is framed by beginAtom/endAtom: a size
    // placeholder and the type, the body, then the size patched in place.
    bool writeFourchar(QTFOURCHAR code);
    std::uint64_t beginAtom(const char* type);
    void endAtom(std::uint64_t start, const char* label);
    bool patchSize(std::uint64_t start, const char* label, bool is64);
    // Logs the first failure as ERROR and marks the file failed.
    void reportWriteFailure(const char* what);
    // QTClose of a written movie: completes the tables, patches the media
    // data size, writes moov, flushes and closes the file; false on any
    // failure since QTCreate.
    bool finishWriting();
    bool finishTracks();
    void writeMoov();
    void writeMvhd();
    void writeTrak(QTTrack* track);
    void writeTkhd(QTTrack* track);
    void writeTapt(QTTrack* track);
    void writeClef(QTTrack* track);
    void writeProf(QTTrack* track);
    void writeEnof(QTTrack* track);
    void writeEdts(QTTrack* track);
    void writeElst(QTTrack* track);
    void writeMdia(QTTrack* track);
    void writeMdhd(QTTrack* track);
    void writeHdlr(QTTrack* track, const char* componentType, QTFOURCHAR componentSubtype);
    void writeMinf(QTTrack* track);
    void writeVmhd(QTTrack* track);
    void writeSmhd(QTTrack* track);
    void writeDinf(QTTrack* track);
    void writeDref(QTTrack* track, const char* entryType);
    void writeStbl(QTTrack* track);
    void writeSgpd(QTTrack* track, const char* groupingType, std::uint32_t entryLength);
    void writeStts(QTTrack* track);
    void writeCtts(QTTrack* track);
    void writeStsc(QTTrack* track);
    void writeStsz(QTTrack* track);
    void writeCo64(QTTrack* track);
    void writeCslg(QTTrack* track);
    void writeStss(QTTrack* track);
    void writeStps(QTTrack* track);
    void writeTref(QTTrack* track);
    void writeSdtp(QTTrack* track);

    // Sample-entry and codec-configuration writers.
    void writeStsd(QTTrack* track);
    void writeVideoSampleEntry(QTTrack* track);
    void writeAudioSampleEntry(QTTrack* track);
    void writeDataSampleEntry(QTTrack* track);
    void writeHvcC(QTTrack* track);
    void writeAvcC(QTTrack* track);
    void writeEsds(QTTrack* track);
    void writeWave(QTTrack* track);
    void writeFrma(QTTrack* track);
    void writeEnda(QTTrack* track);
    void writeAtom(const QTRawAtom* atom);
    void writePasp(QTTrack* track);
    void writeClap(QTTrack* track);

    QTFtyp ftyp{};
    std::uint32_t trackCount = 0;
    // Up to QT_MAX_TRACKS; a deque, so that a track never moves once added.
    std::deque<QTTrack> tracks;
    QTTrack* currentTrack = nullptr;
    // Read mode: tracks whose media came without a track header before them.
    std::uint32_t headerlessTracks = 0;
    // Read mode: damaged atom headers in the index, passed over to the next
    // atom of a known type.
    std::uint32_t lostAtomHeaders = 0;
    QTTrack* videoTrack = nullptr;
    QTTrack* metaTrack = nullptr;
    std::uint32_t audioTrackCount = 0;
    QTTrack* audioTracks[QT_MAX_TRACKS]{};
    std::FILE* file;
    std::string fileName;
    char mode;
    std::uint32_t hevcLayout = 0;
    std::uint64_t position = 0;
    std::int32_t level = -1;
    std::uint32_t dumpMask;
    std::uint32_t movieTimescale = 0;
    std::uint64_t movieDuration = 0;
    std::uint64_t mdatHeaderPos = 0;
    std::uint64_t mdatOffset = 0;
    std::uint64_t moovOffset = 0;
    std::uint8_t videoMatrix[36]{};
    // Write mode: a write, seek, flush or memory failure happened; the movie
    // is incomplete and QTClose answers false.
    bool writeFailed = false;
    // Write mode: the file may hold bytes past the movie's end (media data
    // written into it from outside), which QTClose cuts off.
    bool trimAtClose = false;
    std::map<QTFOURCHAR, Reader> readers;
    std::set<QTFOURCHAR> containers;

    // Read mode: no field is read at or past this offset (the end of the
    // atom being read, or of the file), so a reader never sees the bytes of
    // the next atom and every size in the file is bounded by what is there.
    std::uint64_t readLimit = UINT64_MAX;
    // Read mode: the file's read errors, each unreadable region read as
    // zeros, logged once and counted.
    RetryingReads reads{fileName};
    // The file's bytes at offsets, read errors handled as above.
    StreamReads bytes() { return StreamReads(file, &reads); }

private:
    // findsLost: the walk is in the index, inside a container held whole,
    // and goes on past a damaged atom header (lost_atoms.cpp).
    void walkAtoms(std::uint64_t begin, std::uint64_t end, bool findsLost);
    void walkTrak(std::uint64_t begin, std::uint64_t end, bool findsLost);
    bool isKnownAtom(QTFOURCHAR type) const;
    // The first offset in [from, end) where an atom of a known type starts;
    // end when there is none.
    std::uint64_t nextKnownAtom(std::uint64_t from, std::uint64_t end);
    bool walkingTrak = false;
    // The end of an atom that starts at `start` with the stored 32-bit size,
    // bounded by readLimit; sizes 0 and 1 (to the end, 64-bit) give readLimit.
    std::uint64_t atomEnd(std::uint64_t start, std::uint64_t storedSize) const;
    std::uint64_t bytesLeftBefore(std::uint64_t end) const;
    bool readTableHeader(const char* versionLabel, std::uint8_t highestVersion, std::uint64_t& end);
    std::uint64_t tableEntries(std::uint32_t count, std::uint64_t end, std::uint32_t entrySize) const;
    bool readEsDescriptor(QTEsDescriptor& descriptor);
    std::uint32_t readParameterSets(std::uint32_t stored, std::uint32_t slotCount, std::uint32_t slotSize,
                                    std::uint16_t* lengths, std::vector<std::uint8_t>* slots, const char* lengthLabel,
                                    const char* dataLabel, bool& whole);
    bool highProfileTailEnds(std::uint64_t end);
    // False when the array's units do not all lie whole in the atom.
    bool readHevcArray(std::uint32_t index);
    void readEntryExtensions(std::uint64_t begin, std::uint64_t end);
    // The atom [start, end) kept whole, quietly; none when it does not fit.
    void keepAtom(QTRawAtom& atom, std::uint64_t start, std::uint64_t end);
    void keepSampleEntry(std::uint64_t entryStart, std::uint32_t entrySize, bool video);
};

// Dump bits of QTFile::dumpMask: header fields and atom types, table entries
// and raw atom data, the sample bytes written.
constexpr std::uint32_t QT_DUMP_HEADERS = 1;
constexpr std::uint32_t QT_DUMP_TABLES = 2;
constexpr std::uint32_t QT_DUMP_SAMPLES = 4;

// Releases the file record and closes its file; nothing for null. A movie
// made by QTCreate gets its index first; false when writing it failed.
bool QTClose(QTFile* file);
