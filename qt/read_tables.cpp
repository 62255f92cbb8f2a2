#include "qt/field_transfer.h"
#include "qt/read_limit.h"
#include "qt/records.h"

#include <algorithm>

// Table atoms may be read straight from damaged data (position set by the
// caller, no walk around them), so each reader bounds itself by its atom's
// own size as well as by QTFile::readLimit, and its entry count by the bytes
// the atom really holds.
bool QTFile::readTableHeader(const char* versionLabel, std::uint8_t highestVersion, std::uint64_t& end)
{
    std::uint64_t start = position;
    seek(start);
    std::uint32_t size = 0;
    rw32be(this, &size, nullptr, QT_DUMP_HEADERS);
    end = atomEnd(start, size);
    seek(start + 8);
    std::uint8_t version = 0;
    rw8(this, &version, versionLabel, QT_DUMP_HEADERS);
    seek(start + 12);
    return version <= highestVersion;
}

std::uint64_t QTFile::tableEntries(std::uint32_t count, std::uint64_t end, std::uint32_t entrySize) const
{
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
        if (track->sampleDuration == 0) track->sampleDuration = entry->sampleDuration;
    }
}

void QTFile::readCtts()
{
    QTTrack* track = currentTrack;
    if (!track) return;
    std::uint64_t end = 0;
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
    track->syncTable = true;
    for (std::uint64_t i = tableEntries(count, end, 4); i > 0; --i) {
        std::uint32_t* sample = growStss(track);
        if (!sample) break;
        rw32be(this, sample, "stss.sample", QT_DUMP_TABLES);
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
    for (std::uint64_t i = tableEntries(count, end, is64 ? 8 : 4); i > 0; --i) {
        std::uint64_t* offset = growStco(track);
        if (!offset) break;
        if (is64) {
            rw64be(this, offset, "stco.ofs64", QT_DUMP_TABLES);
        } else {
            std::uint32_t narrow = 0;
            rw32be(this, &narrow, "stco.ofs", QT_DUMP_TABLES);
            *offset = narrow;
        }
    }
}

void QTFile::readStco32()
{
    readStco(false);
}

void QTFile::readCo64()
{
    readStco(true);
}
