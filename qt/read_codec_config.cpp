#include "qt/field_transfer.h"
#include "qt/read_limit.h"
#include "qt/records.h"

#include "core/logging.h"

#include <algorithm>

namespace {
constexpr std::uint32_t kEsdsHeader = 12;

// Reads a tag byte; true when it is the one expected.
bool readTag(QTFile* file, std::uint8_t expected, const char* label)
{
    std::uint8_t tag = 0;
    rw8(file, &tag, label, QT_DUMP_HEADERS);
    return tag == expected;
}

// The profiles whose avcC may carry fields after its sets.
bool isHighProfile(std::uint8_t profile)
{
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

}  // namespace

void QTFile::readEsds()
{
    std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, "esds.size", QT_DUMP_HEADERS);
    seek(start + 8);
    std::uint8_t version = 0, flags[3];
    rw8(this, &version, "esds.version", QT_DUMP_HEADERS);
    rw8(this, &flags[0], "esds.res0", QT_DUMP_HEADERS);
    rw8(this, &flags[1], "esds.res1", QT_DUMP_HEADERS);
    rw8(this, &flags[2], "esds.res2", QT_DUMP_HEADERS);
    if (version != 0 || !currentTrack || size < kEsdsHeader || size - kEsdsHeader >= QT_ESDS_SLOT) return;
    // A sample entry holds one ES descriptor: another after it is damage.
    if (currentTrack->esdsLength > 0) return;
    std::uint64_t end = atomEnd(start, size);
    if (end < start + kEsdsHeader) return;
    std::uint64_t payload = end - start - kEsdsHeader;

    ReadLimitScope atom(this, end);
    currentTrack->esdsLength = static_cast<std::uint32_t>(payload);
    currentTrack->esds.resize(currentTrack->esdsLength);
    rw(this, currentTrack->esds.data(), currentTrack->esdsLength, nullptr, QT_DUMP_HEADERS);
    seek(start + kEsdsHeader);
    if (readEsDescriptor(currentTrack->esDescriptor)) return;
    // Copied, the record would send players reading past it: none is
    // written from it, as for a configuration that does not read.
    VANTREL_LOG(Logger::WARNING, "esds: its decoder configuration runs past the atom: not used");
    currentTrack->esdsLength = 0;
    currentTrack->esds.clear();
    currentTrack->esDescriptor = QTEsDescriptor{};
    currentTrack->configDamaged = true;
}

// The ES_Descriptor with its DecoderConfig, DecoderSpecificInfo and SLConfig
// descriptors, in that order; stops at the first unexpected tag. False when
// the DecoderSpecificInfo says it runs past the atom.
bool QTFile::readEsDescriptor(QTEsDescriptor& d)
{
    if (!readTag(this, 3, "esds.tag03")) return true;
    readdescrsz(this, "esds.tag03len", QT_DUMP_HEADERS);
    rw16be(this, &d.esId, "esds.esid", QT_DUMP_HEADERS);
    rw8(this, &d.esFlags, "esds.useflags1", QT_DUMP_HEADERS);
    if (d.esFlags & 0x80) rw16be(this, &d.dependsOnEsId, "esds.depesid", QT_DUMP_HEADERS);
    if (d.esFlags & 0x40) {
        std::uint8_t length = 0;
        rw8(this, &length, "esds.urllen", QT_DUMP_HEADERS);
        char url[UINT8_MAX];
        rw(this, url, length, "esds.url", QT_DUMP_HEADERS);
        d.url.assign(url, length);
    }
    if (d.esFlags & 0x20) rw16be(this, &d.ocrEsId, "esds.ocrsid", QT_DUMP_HEADERS);

    if (!readTag(this, 4, "esds.tag04")) return true;
    readdescrsz(this, "esds.tag04len", QT_DUMP_HEADERS);
    rw8(this, &d.objectTypeIndication, "esds.objtype", QT_DUMP_HEADERS);
    rw8(this, &d.streamType, "esds.streamtype", QT_DUMP_HEADERS);
    rw(this, d.bufferSizeDB, 3, "esds.bufsizedb", QT_DUMP_HEADERS);
    rw32be(this, &d.maxBitrate, "esds.maxbitrate", QT_DUMP_HEADERS);
    rw32be(this, &d.avgBitrate, "esds.avgbitrate", QT_DUMP_HEADERS);

    if (!readTag(this, 5, "esds.tag05")) return true;
    std::uint32_t infoSize = readdescrsz(this, "esds.tag05len", QT_DUMP_HEADERS);
    if (infoSize > bytesLeftBefore(readLimit)) return false;
    // Kept whole up to its field.
    std::uint64_t infoStart = position;
    d.decSpecificInfoLength = std::min<std::uint32_t>(infoSize, QT_DEC_INFO_SLOT);
    d.decSpecificInfo.resize(d.decSpecificInfoLength);
    rw(this, d.decSpecificInfo.data(), d.decSpecificInfoLength, "esds.devinfo", QT_DUMP_HEADERS);
    seek(infoStart + infoSize);

    if (!readTag(this, 6, "esds.tag06")) return true;
    readdescrsz(this, "esds.tag06len", QT_DUMP_HEADERS);
    rw8(this, &d.slPredefined, "esds.predefined", QT_DUMP_HEADERS);
    rw8(this, &d.slFlags, "esds.useflags2", QT_DUMP_HEADERS);
    if (d.slFlags & 0x04) {
        rw32be(this, &d.timestampResolution, "esds.timestmpres", QT_DUMP_HEADERS);
        rw32be(this, &d.ocrResolution, "esds.ocrres", QT_DUMP_HEADERS);
        rw8(this, &d.timestampLength, "esds.timestmplen", QT_DUMP_HEADERS);
        rw8(this, &d.ocrLength, "esds.ocrlen", QT_DUMP_HEADERS);
        rw8(this, &d.auLength, "esds.aulen", QT_DUMP_HEADERS);
        rw8(this, &d.instantBitrateLength, "esds.ibitratelen", QT_DUMP_HEADERS);
        rw(this, d.slReserved, 4, "esds.res", QT_DUMP_HEADERS);
    }
    if (d.slFlags & 0x01) {
        rw32be(this, &d.timescale, "esds.timescale", QT_DUMP_HEADERS);
        rw16be(this, &d.accessUnitDuration, "esds.accunitdur", QT_DUMP_HEADERS);
        rw16be(this, &d.compositionUnitDuration, "esds.compunitdur", QT_DUMP_HEADERS);
    }
    if (d.slFlags & 0x04) {
        rw(this, d.startDecodingTimestamp, 8, "esds.starttimestamp", QT_DUMP_HEADERS);
        rw(this, d.startCompositionTimestamp, 8, "esds.startcompts", QT_DUMP_HEADERS);
    }
    return true;
}

void QTFile::readAvcC()
{
    std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, "avcC.size", QT_DUMP_HEADERS);
    if (!currentTrack || size < 8 || size - 8 >= QT_AVCC_PAYLOAD_REFUSED) return;
    ReadLimitScope atom(this, atomEnd(start, size));
    QTAvcConfig& c = currentTrack->avcC;
    seek(start + 8);
    rw8(this, &c.version, "avcC.cfgver", QT_DUMP_HEADERS);
    rw8(this, &c.profile, "avcC.avcprofind", QT_DUMP_HEADERS);
    rw8(this, &c.profileCompatibility, "avcC.profcomp", QT_DUMP_HEADERS);
    rw8(this, &c.level, "avcC.avclevind", QT_DUMP_HEADERS);
    rw8(this, &c.lengthSizeMinusOne, "avcC.lenminusone", QT_DUMP_HEADERS);
    rw8(this, &c.spsCount, "avcC.numsps", QT_DUMP_HEADERS);
    bool whole = true;
    std::uint32_t spsHeld = readParameterSets(c.spsCount & 31, QT_MAX_SPS, QT_SPS_SLOT, c.spsLength, c.sps,
                                              "avcC.spslen", "avcC.sps", whole);
    c.spsCount = static_cast<std::uint8_t>((c.spsCount & ~31u) | spsHeld);
    std::uint8_t ppsCount = 0;
    whole = rw8(this, &ppsCount, "avcC.numpps", QT_DUMP_HEADERS) && whole;
    c.ppsCount = static_cast<std::uint8_t>(
        readParameterSets(ppsCount, QT_MAX_PPS, QT_PPS_SLOT, c.ppsLength, c.pps, "avcC.ppslen", "avcC.pps", whole));
    // A changed count or length leaves a record no decoder opens: players
    // get one written from the sets read whole.
    const std::uint64_t end = atomEnd(start, size);
    if (whole && (position == end || (isHighProfile(c.profile) && highProfileTailEnds(end)))) return;
    VANTREL_LOG(Logger::WARNING, "avcC: its parameter sets do not end where the atom does: written anew from the sets read");
    currentTrack->configDamaged = true;
}

// The fields High profiles may add after the sets (chroma format, two bit
// depths, a count of extension sets and the sets) end where the atom does.
bool QTFile::highProfileTailEnds(std::uint64_t end)
{
    constexpr std::uint64_t kFields = 3;
    if (position > end || end - position < kFields + 1) return false;
    seek(position + kFields);
    std::uint8_t extensions = 0;
    // Read without a dump line: the dump shows the record as it always has.
    rw8(this, &extensions, nullptr, 0);
    for (std::uint32_t i = 0; i < extensions; ++i) {
        std::uint16_t length = 0;
        if (bytesLeftBefore(end) < 2 || !rw16be(this, &length, nullptr, 0)) return false;
        if (length > bytesLeftBefore(end)) return false;
        seek(position + length);
    }
    return position == end;
}

// Reads `stored` length-prefixed parameter sets into at most slotCount slots
// of at most slotSize bytes; each is cut to that, sets beyond the slots are
// skipped. A set that runs past the atom is dropped and clears `whole`, as
// do sets the atom ends before. Answers the count of sets held.
std::uint32_t QTFile::readParameterSets(std::uint32_t stored, std::uint32_t slotCount, std::uint32_t slotSize,
                                        std::uint16_t* lengths, std::vector<std::uint8_t>* slots, const char* lengthLabel,
                                        const char* dataLabel, bool& whole)
{
    std::uint32_t held = 0;
    std::uint32_t i = 0;
    for (; i < stored && bytesLeftBefore(readLimit) >= 2; ++i) {
        std::uint16_t length = 0;
        rw16be(this, &length, lengthLabel, QT_DUMP_HEADERS);
        if (length > bytesLeftBefore(readLimit)) {
            whole = false;
            return held;
        }
        std::uint64_t next = position + length;
        if (held < slotCount) {
            auto kept = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, slotSize));
            lengths[held] = kept;
            slots[held].resize(kept);
            rw(this, slots[held].data(), kept, dataLabel, QT_DUMP_HEADERS);
            ++held;
        }
        seek(next);
    }
    if (i < stored) whole = false;
    return held;
}

void QTFile::readHvcC()
{
    std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, "hvcC.size", QT_DUMP_HEADERS);
    if (!currentTrack || size < 8 || size - 8 >= QT_HVCC_PAYLOAD_REFUSED) return;
    ReadLimitScope atom(this, atomEnd(start, size));
    QTHevcConfig& c = currentTrack->hvcC;
    seek(start + 8);
    rw8(this, &c.version, "hvcC.cfgver", QT_DUMP_HEADERS);
    rw8(this, &c.profile, "hvcC.profind", QT_DUMP_HEADERS);
    rw(this, c.profileCompatibility, 4, "hvcC.profcomp", QT_DUMP_HEADERS);
    rw(this, c.constraints, 6, "hvcC.constr", QT_DUMP_HEADERS);
    rw8(this, &c.level, "hvcC.levind", QT_DUMP_HEADERS);
    rw(this, c.spatialSegmentation, 2, "hvcC.spatseg", QT_DUMP_HEADERS);
    rw8(this, &c.parallelismType, "hvcC.paraltyp", QT_DUMP_HEADERS);
    rw8(this, &c.chromaFormat, "hvcC.chromaidc", QT_DUMP_HEADERS);
    rw8(this, &c.bitDepthLuma, "hvcC.luma8", QT_DUMP_HEADERS);
    rw8(this, &c.bitDepthChroma, "hvcC.chroma8", QT_DUMP_HEADERS);
    rw16be(this, &c.avgFrameRate, "hvcC.aframerate", QT_DUMP_HEADERS);
    rw8(this, &c.lengthSizeMinusOne, "hvcC.lenminusone", QT_DUMP_HEADERS);
    rw8(this, &c.arrayCount, "hvcC.numarr", QT_DUMP_HEADERS);
    const std::uint8_t stored = c.arrayCount;
    c.arrayCount = static_cast<std::uint8_t>(std::min<std::uint32_t>(c.arrayCount, QT_MAX_HEVC_ARRAYS));
    bool whole = stored == c.arrayCount;
    for (std::uint32_t i = 0; i < c.arrayCount; ++i) whole = readHevcArray(i) && whole;
    // A changed count or length leaves a record no decoder opens: players
    // get one written from the units read whole.
    if (whole && position == atomEnd(start, size)) return;
    VANTREL_LOG(Logger::WARNING, "hvcC: its arrays do not end where the atom does: written anew from the units read");
    currentTrack->configDamaged = true;
}

// One NAL-unit array. A unit is kept whole or not at all: a cut parameter set
// would make every movie written from it undecodable.
bool QTFile::readHevcArray(std::uint32_t index)
{
    QTHevcConfig& c = currentTrack->hvcC;
    std::uint16_t stored = 0;
    rw8(this, &c.nalType[index], "hvcC.naltype", QT_DUMP_HEADERS);
    rw16be(this, &stored, "hvcC.numnalus", QT_DUMP_HEADERS);
    std::uint16_t held = 0;
    std::uint32_t j = 0;
    for (; j < stored && bytesLeftBefore(readLimit) > 0; ++j) {
        std::uint16_t length = 0;
        rw16be(this, &length, "hvcC.nallen", QT_DUMP_HEADERS);
        std::uint64_t next = position + length;
        if (held < QT_MAX_HEVC_UNITS) {
            if (length > QT_HEVC_UNIT_SLOT) {
                // The sample entry, kept whole, still holds it for the movie.
                VANTREL_LOG(Logger::WARNING, "hvcC: NAL unit of " << length << " bytes does not fit its "
                                                                  << QT_HEVC_UNIT_SLOT
                                                                  << "-byte slot: not read for the scan or raw streams");
            } else if (length > bytesLeftBefore(readLimit)) {
                VANTREL_LOG(Logger::WARNING, "hvcC: NAL unit of " << length << " bytes runs past its atom, dropped");
            } else {
                c.nalLength[index][held] = length;
                c.nalUnit[index][held].resize(length);
                rw(this, c.nalUnit[index][held].data(), length, "hvcC.nalunit", QT_DUMP_HEADERS);
                ++held;
            }
        }
        seek(next);
    }
    c.nalCount[index] = held;
    return j == stored && position <= readLimit;
}
