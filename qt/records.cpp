/*
 * Sets up and releases the in-memory record of a movie file, and holds the helpers that work on
 * its parts. The constructor fills the maps that tie atom types to their readers and name the
 * plain containers. Tracks are added through addTrack, their tables grow through one shared
 * template, and the destructor frees those blocks. Further helpers tell ISO movies from QuickTime
 * ones, and list or filter the child atoms of a kept sample entry.
 */
#include "qt/records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

QTFile::QTFile(const std::string& fileName, std::FILE* file, char mode, std::uint32_t dumpMask)
    : file(file), fileName(fileName), mode(mode), dumpMask(dumpMask)
{
    initHandlers();
}

// Only the table blocks need freeing by hand, with free because they come from realloc; a table
// that never grew is null, which free accepts. The FILE is not closed here.
QTFile::~QTFile()
{
    for (QTTrack& track : tracks) {
        std::free(track.stsz);
        std::free(track.stco);
        std::free(track.stsc);
        std::free(track.stts);
        std::free(track.ctts);
        std::free(track.elst);
        std::free(track.stss);
    }
}

void QTFile::initHandlers()
{
    readers = {
        {mkfourchar("xml "), &QTFile::readXml},   {mkfourchar("ftyp"), &QTFile::readFtyp},
        {mkfourchar("mvhd"), &QTFile::readMvhd},  {mkfourchar("tkhd"), &QTFile::readTkhd},
        {mkfourchar("mdhd"), &QTFile::readMdhd},  {mkfourchar("hdlr"), &QTFile::readHdlr},
        {mkfourchar("dinf"), &QTFile::readDinf},  {mkfourchar("stsd"), &QTFile::readStsd},
        {mkfourchar("stco"), &QTFile::readStco32}, {mkfourchar("co64"), &QTFile::readCo64},
        {mkfourchar("stsz"), &QTFile::readStsz},  {mkfourchar("stsc"), &QTFile::readStsc},
        {mkfourchar("stts"), &QTFile::readStts},  {mkfourchar("ctts"), &QTFile::readCtts},
        {mkfourchar("elst"), &QTFile::readElst},  {mkfourchar("esds"), &QTFile::readEsds},
        {mkfourchar("avcC"), &QTFile::readAvcC},  {mkfourchar("hvcC"), &QTFile::readHvcC},
        {mkfourchar("pasp"), &QTFile::readPasp},  {mkfourchar("clap"), &QTFile::readClap},
        {mkfourchar("frma"), &QTFile::readFrma},  {mkfourchar("enda"), &QTFile::readEnda},
        {mkfourchar("udta"), &QTFile::readUdta},  {mkfourchar("stss"), &QTFile::readStss},
        {mkfourchar("stps"), &QTFile::readStps},  {mkfourchar("tref"), &QTFile::readTref},
        {mkfourchar("nmhd"), &QTFile::readMediaHeader}, {mkfourchar("gmhd"), &QTFile::readMediaHeader},
        {mkfourchar("sthd"), &QTFile::readMediaHeader},
    };
    // A type listed here has no entry in the reader map above, so the two never compete for an
    // atom.
    containers.clear();
    for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "wave", "edts", "tapt"})
        containers.insert(mkfourchar(type));
}

QTTrack* QTFile::addTrack()
{
    if (trackCount >= QT_MAX_TRACKS) {
        std::printf("addTrack error - memory full\n");
        // Without a current track the table readers return at once, so the tables of a refused
        // track do not end up in the one before it.
        currentTrack = nullptr;
        return nullptr;
    }
    // Constructing without arguments zeroes the fields that have no initializer. The growers and
    // the destructor rely on this for null table pointers and zero counts.
    QTTrack* track = &tracks.emplace_back();
    track->id = trackCount + 1;
    ++trackCount;
    currentTrack = track;
    return track;
}

QTTrack* QTFile::getMetaTrack()
{
    // An existing meta track is returned without becoming the current one; a newly made one does
    // become current, through addTrack.
    if (metaTrack) return metaTrack;
    QTTrack* track = addTrack();
    if (!track) return nullptr;
    track->handlerType = mkfourchar("meta");
    metaTrack = track;
    return track;
}

bool QTIsoFamily(const QTFtyp& ftyp)
{
    // A movie without a major brand counts as QuickTime, and so does one that lists "qt  " only
    // among its compatible brands.
    if (!ftyp.majorBrand.isSet() || fourchareq(ftyp.majorBrand, "qt  ")) return false;
    for (std::uint32_t i = 0; i < std::min(ftyp.brandCount, QT_MAX_BRANDS); ++i)
        if (fourchareq(ftyp.compatibleBrands[i], "qt  ")) return false;
    return true;
}

std::vector<QTEntryChild> entryChildren(const QTSampleEntry& entry)
{
    std::vector<QTEntryChild> children;
    const std::size_t end = entry.bytes.size();
    // Testing end >= 8 first keeps end - 8 from wrapping on a short entry.
    for (std::size_t at = entry.fields; end >= 8 && at <= end - 8;) {
        const std::uint8_t* p = entry.bytes.data() + at;
        const std::uint32_t size = static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        // A size below 8 cannot cover the child's own header, and a size of 0 would loop forever.
        if (size < 8 || size > end - at) break;
        QTEntryChild child{};
        std::copy_n(p + 4, 4, child.type.bytes);
        child.offset = static_cast<std::uint32_t>(at);
        child.size = size;
        children.push_back(child);
        at += size;
    }
    return children;
}

QTSampleEntry entryKeeping(const QTSampleEntry& entry, const std::function<bool(const QTEntryChild&)>& keep)
{
    QTSampleEntry kept;
    kept.fields = entry.fields;
    // Fields claimed beyond the bytes held would put the copy below past the end, so the result
    // has no bytes.
    if (entry.fields > entry.bytes.size()) return kept;
    kept.bytes.assign(entry.bytes.begin(), entry.bytes.begin() + entry.fields);
    std::size_t tail = entry.fields;
    for (const QTEntryChild& child : entryChildren(entry)) {
        const auto from = entry.bytes.begin() + child.offset;
        if (keep(child)) kept.bytes.insert(kept.bytes.end(), from, from + child.size);
        // Moves on for dropped children too; otherwise the final insert would bring their bytes
        // back. With children at 78 to 118 and 118 to 190 in 200 bytes, tail ends at 190 and the
        // last 10 bytes are kept.
        tail = child.offset + child.size;
    }
    kept.bytes.insert(kept.bytes.end(), entry.bytes.begin() + static_cast<std::ptrdiff_t>(tail), entry.bytes.end());
    return kept;
}

std::span<const std::uint8_t> slotBytes(const std::vector<std::uint8_t>& slot, std::uint32_t length)
{
    return {slot.data(), std::min<std::size_t>(slot.size(), length)};
}

namespace {
// One more entry at the end of a table, grown QT_TABLE_GROWTH entries at a
// time in 64-bit arithmetic; null (table unchanged) when it cannot grow.
template <typename T>
T* growTable(T*& block, std::uint32_t& count, std::uint32_t& capacity)
{
    // One more entry would wrap the count to 0.
    if (count == UINT32_MAX) return nullptr;
    if (count >= capacity) {
        std::uint64_t wanted = static_cast<std::uint64_t>(count) + QT_TABLE_GROWTH;
        if (wanted > UINT32_MAX) wanted = UINT32_MAX;
        // The block may move, so a pointer to an earlier entry is valid only until the next grow.
        // On failure realloc leaves the old block alone, and block and capacity are not yet
        // changed.
        void* grown = std::realloc(block, wanted * sizeof(T));
        if (!grown) return nullptr;
        block = static_cast<T*>(grown);
        capacity = static_cast<std::uint32_t>(wanted);
    }
    T* entry = &block[count++];
    // Memory added by realloc has no defined content.
    std::memset(static_cast<void*>(entry), 0, sizeof(T));
    return entry;
}
}  // namespace

std::uint32_t* growStsz(QTTrack* track)
{
    return growTable(track->stsz, track->stszCount, track->stszCapacity);
}

std::uint64_t* growStco(QTTrack* track)
{
    return growTable(track->stco, track->stcoCount, track->stcoCapacity);
}

QTStscEntry* growStsc(QTTrack* track)
{
    return growTable(track->stsc, track->stscCount, track->stscCapacity);
}

QTSttsEntry* growStts(QTTrack* track)
{
    return growTable(track->stts, track->sttsCount, track->sttsCapacity);
}

QTCttsEntry* growCtts(QTTrack* track)
{
    return growTable(track->ctts, track->cttsCount, track->cttsCapacity);
}

QTElstEntry* growElst(QTTrack* track)
{
    return growTable(track->elst, track->elstCount, track->elstCapacity);
}

// Adds the entry only; syncTable is a separate flag that the caller has to set.
std::uint32_t* growStss(QTTrack* track)
{
    return growTable(track->stss, track->stssCount, track->stssCapacity);
}
