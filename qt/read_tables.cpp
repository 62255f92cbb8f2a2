/*
 * Fills the current track's tables from the sample-table, edit-list and track-reference atoms of a
 * movie being read. Most readers take the same path: readTableHeader checks the version and finds
 * the atom's end, a ReadLimitScope holds reads to that end, tableEntries bounds the stored count,
 * and a grow function supplies a zeroed slot for each entry. Position must stand on the atom's
 * first byte when a reader is called, and without a current track the reader returns at once.
 * Partial sync samples and references go into vectors that are emptied first, while the grown
 * tables are appended to.
 */
#include "qt/field_transfer.h"
#include "qt/read_limit.h"
#include "qt/records.h"

#include <algorithm>

namespace {
// A movie's tracks are at most QT_MAX_TRACKS: more would be no device's.
constexpr std::size_t kMostReferenceKinds = 16;
// Ids past this number are left unread, but the kind itself is still kept with its first 64.
constexpr std::uint32_t kMostReferencedTracks = 64;
// One picture in a few is a partial sync sample; a table that claims more
// than this is none a device wrote.
constexpr std::uint64_t kMostPartialSyncSamples = 1u << 24;
}  // namespace

// Table atoms may be read straight from damaged data (position set by the
// caller, no walk around them), so each reader bounds itself by its atom's
// own size as well as by QTFile::readLimit, and its entry count by the bytes
// the atom really holds.
bool QTFile::readTableHeader(const char* versionLabel, std::uint8_t highestVersion, std::uint64_t& end)
{
    // Kept because the reads move position, while the offsets below count from the atom's first
    // byte.
    std::uint64_t start = position;
    seek(start);
    std::uint32_t size = 0;
    rw32be(this, &size, nullptr, QT_DUMP_HEADERS);
    end = atomEnd(start, size);
    // Offset 8 skips size and type and lands on the version byte. The later seek to 12 passes the
    // three flag bytes, so the caller's next read is the entry count, or the fixed sample size in
    // stsz.
    seek(start + 8);
    std::uint8_t version = 0;
    rw8(this, &version, versionLabel, QT_DUMP_HEADERS);
    seek(start + 12);
    return version <= highestVersion;
}

std::uint64_t QTFile::tableEntries(std::uint32_t count, std::uint64_t end, std::uint32_t entrySize) const
{
    // The division drops a last entry that is cut short: a count of 1000 with 84 bytes left and
    // 8-byte entries gives 10.
    return std::min<std::uint64_t>(count, bytesLeftBefore(end) / entrySize);
}

void QTFile::readStsz()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    if (!readTableHeader("stsz.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    rw32be(this, &track->fixedSampleSize, "stsz.samplesize", QT_DUMP_HEADERS);
    std::uint32_t count = 0;
    rw32be(this, &count, "stsz.entries", QT_DUMP_HEADERS);
    // With a fixed sample size no entries follow, so this stored count stands as it is. A stored
    // size of 1 is first turned into bytes per frame: 16 bits and 2 channels give 2 * 2 = 4.
    track->sampleCount = count;
    // Sound: a sample counts one frame of all channels.
    if (track->fixedSampleSize == 1 && track->sampleBits && track->channels)
        track->fixedSampleSize = (track->sampleBits / 8u) * track->channels;
    if (track->fixedSampleSize != 0) return;

    std::uint64_t entries = tableEntries(count, end, 4);
    std::uint32_t read = 0;
    for (; read < entries; ++read) {
        std::uint32_t* size = growStsz(track);
        if (!size) break;
        rw32be(this, size, "stsz.size", QT_DUMP_TABLES);
    }
    // The count becomes the number of sizes really read, so a table that claims 500 samples but
    // holds 120 leaves 120. It is also lower when growStsz ran out of room.
    track->sampleCount = read;
}

void QTFile::readStsc()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    if (!readTableHeader("stsc.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "stsc.entries", QT_DUMP_HEADERS);
    // An entry is three 32-bit fields, 12 bytes. A failed grow ends the loop and keeps the entries
    // already read.
    for (std::uint64_t i = tableEntries(count, end, 12); i > 0; --i) {
        QTStscEntry* entry = growStsc(track);
        if (!entry) break;
        rw32be(this, &entry->firstChunk, "stsc.firstchunk", QT_DUMP_TABLES);
        rw32be(this, &entry->samplesPerChunk, "stsc.sperchunk", QT_DUMP_TABLES);
        rw32be(this, &entry->sampleDescriptionId, "stsc.sdescrid", QT_DUMP_TABLES);
    }
}

void QTFile::readStts()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    if (!readTableHeader("stts.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "stts.entries", QT_DUMP_HEADERS);
    for (std::uint64_t i = tableEntries(count, end, 8); i > 0; --i) {
        QTSttsEntry* entry = growStts(track);
        if (!entry) break;
        rw32be(this, &entry->sampleCount, "stts.samplecount", QT_DUMP_TABLES);
        rw32be(this, &entry->sampleDuration, "stts.sampduration", QT_DUMP_TABLES);
        // The first nonzero duration becomes the track's and later ones leave it alone: entries of
        // 0, 1001 and 1000 give 1001 if the track had none before.
        if (track->sampleDuration == 0) track->sampleDuration = entry->sampleDuration;
    }
}

void QTFile::readCtts()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    // Versions 0 and 1 share one layout and differ only in the sign of the offset, whose 32 bits
    // are stored as read.
    if (!readTableHeader("ctts.version", 1, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "ctts.entries", QT_DUMP_HEADERS);
    for (std::uint64_t i = tableEntries(count, end, 8); i > 0; --i) {
        QTCttsEntry* entry = growCtts(track);
        if (!entry) break;
        rw32be(this, &entry->sampleCount, "ctts.samplecount", QT_DUMP_TABLES);
        rw32be(this, &entry->sampleOffset, "ctts.sampoffset", QT_DUMP_TABLES);
    }
}

void QTFile::readElst()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    // Version 1 edit lists have 64-bit durations and media times, so their entries would not fit
    // the 12-byte stride used below.
    if (!readTableHeader("elst.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "elst.entries", QT_DUMP_HEADERS);
    for (std::uint64_t i = tableEntries(count, end, 12); i > 0; --i) {
        QTElstEntry* entry = growElst(track);
        if (!entry) break;
        rw32be(this, &entry->trackDuration, "elst.trkduration", QT_DUMP_TABLES);
        rw32be(this, &entry->mediaTime, "elst.mediatime", QT_DUMP_TABLES);
        rwfix32(this, &entry->mediaRate, "elst.mediarate", QT_DUMP_TABLES);
    }
}

void QTFile::readStss()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    if (!readTableHeader("stss.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "stss.entries", QT_DUMP_HEADERS);
    // Set even when the table turns out empty: its presence alone means that samples not listed
    // are no sync samples.
    track->syncTable = true;
    for (std::uint64_t i = tableEntries(count, end, 4); i > 0; --i) {
        std::uint32_t* sample = growStss(track);
        if (!sample) break;
        rw32be(this, sample, "stss.sample", QT_DUMP_TABLES);
    }
}

void QTFile::readStps()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    if (!readTableHeader("stps.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "stps.entries", QT_DUMP_HEADERS);
    track->partialSync.clear();
    for (std::uint64_t i = std::min<std::uint64_t>(tableEntries(count, end, 4), kMostPartialSyncSamples); i > 0; --i) {
        std::uint32_t sample = 0;
        // The value goes through a local and is added only after a successful read, so a failed
        // read leaves no zero sample number in the list.
        if (!rw32be(this, &sample, "stps.sample", QT_DUMP_TABLES)) break;
        track->partialSync.push_back(sample);
    }
}

// Each kind of reference with the ids it names; a kind that does not fit in
// the atom ends the list.
void QTFile::readTref()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    // A tref has no version or entry count. Its children start right after the 8-byte header, so
    // readTableHeader does not apply here.
    const std::uint64_t start = position;
    std::uint32_t size = 0;
    rw32be(this, &size, nullptr, 0);
    const std::uint64_t end = atomEnd(start, size);
    track->references.clear();
    for (std::uint64_t cursor = start + 8; cursor + 8 <= end && track->references.size() < kMostReferenceKinds;) {
        // Each kind is sought from its own offset, because the one before may have had ids that
        // were not read.
        seek(cursor);
        std::uint32_t kindSize = 0;
        QTTrackReference reference{};
        if (!rw32be(this, &kindSize, nullptr, 0) || !rw(this, reference.type.bytes, 4, nullptr, 0)) return;
        // A size below 8 would make the subtraction below wrap and could keep the cursor from
        // advancing. The loop condition ensures that end - cursor does not wrap.
        if (kindSize < 8 || kindSize > end - cursor) return;
        for (std::uint32_t i = 0; i < (kindSize - 8) / 4 && i < kMostReferencedTracks; ++i) {
            std::uint32_t id = 0;
            // Leaving here drops the kind being read, since it is added only once its ids are in;
            // earlier kinds stay.
            if (!rw32be(this, &id, nullptr, 0)) return;
            reference.ids.push_back(id);
        }
        track->references.push_back(std::move(reference));
        cursor += kindSize;
    }
}

void QTFile::readStco(bool is64)
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
    if (!readTableHeader("stco.version", 0, end)) return;
    ReadLimitScope atom(this, end);
    std::uint32_t count = 0;
    rw32be(this, &count, "stco.entries", QT_DUMP_HEADERS);
    // The two atoms differ only in entry width: 40 bytes hold 10 offsets in stco and 5 in co64.
    for (std::uint64_t i = tableEntries(count, end, is64 ? 8 : 4); i > 0; --i) {
        std::uint64_t* offset = growStco(track);
        if (!offset) break;
        if (is64) {
            rw64be(this, offset, "stco.ofs64", QT_DUMP_TABLES);
        } else {
            // The table's slots are 64 bits wide, so a 32-bit offset is read into a variable of
            // its own size and then widened.
            std::uint32_t narrow = 0;
            rw32be(this, &narrow, "stco.ofs", QT_DUMP_TABLES);
            *offset = narrow;
        }
    }
}

// The reader map holds member functions without parameters, so each offset width needs its own
// entry point.
void QTFile::readStco32()
{
    readStco(false);
}

void QTFile::readCo64()
{
    readStco(true);
}
