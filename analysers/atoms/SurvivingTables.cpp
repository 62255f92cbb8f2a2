/*
 * Builds track models out of sample tables that are reported one atom at a time. addTable checks
 * an atom's header, decides whether the table belongs to the current track or begins the next, and
 * loads it through the model's own readers, undoing a load that fails its check. The types
 * recorded in m_trackTables alone mark where one track's tables end, so the order of the calls
 * decides the grouping. startMovie sets a walkable model aside in m_earlier, and modelToRebuild
 * chooses between that one and the current. The object owns both.
 */
#include "analysers/atoms/SurvivingTables.h"

#include "core/byte_helpers.h"
#include "core/logging.h"
#include "qt/field_transfer.h"
#include "qt/read.h"

#include <algorithm>
#include <span>
#include <utility>

namespace {

// Where a table's entry count stands, where its entries begin and how long
// each is, from the first byte of the atom.
struct TableShape {
    std::uint32_t countAt;
    std::uint32_t entriesAt;
    std::uint32_t entrySize;
    std::uint8_t highestVersion;
};

// In stsz the uniform sample size takes bytes 12 to 15, which moves its count and entries four
// bytes on. Its 20 is also the size of the header buffer in plausibleHeader, so a shape with a
// larger entriesAt needs a larger buffer there.
TableShape shapeOf(const std::string& type)
{
    if (type == "stsc") return {12, 16, 12, 0};
    if (type == "stsz") return {16, 20, 4, 0};
    if (type == "ctts") return {12, 16, 8, 1};
    return {12, 16, 4, 0};  // stco, stss, stps
}

// Entry counts of a track's tables, to take back a load that failed.
struct TableCounts {
    explicit TableCounts(const QTTrack& track)
        : stsc(track.stscCount)
        , stco(track.stcoCount)
        , stsz(track.stszCount)
        , ctts(track.cttsCount)
        , stss(track.stssCount)
        , syncTable(track.syncTable)
        , partialSync(track.partialSync)
        , fixedSampleSize(track.fixedSampleSize)
        , sampleCount(track.sampleCount)
    {
    }
    // Entries that the failed load stored are not erased; the old counts put them out of reach.
    // partialSync has no separate count, so its whole content is put back.
    void restore(QTTrack& track) const
    {
        track.stscCount = stsc;
        track.stcoCount = stco;
        track.stszCount = stsz;
        track.cttsCount = ctts;
        track.stssCount = stss;
        track.syncTable = syncTable;
        track.partialSync = partialSync;
        track.fixedSampleSize = fixedSampleSize;
        track.sampleCount = sampleCount;
    }
    std::uint32_t stsc, stco, stsz, ctts, stss;
    bool syncTable;
    std::vector<std::uint32_t> partialSync;
    std::uint32_t fixedSampleSize, sampleCount;
};

// The first run at chunk 1, first chunks strictly increasing, and no run of
// empty chunks.
bool validSampleToChunk(const QTTrack& track)
{
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < track.stscCount; ++i) {
        const QTStscEntry& entry = track.stsc[i];
        // First chunks 1, 5, 9 pass; 2, 5 fails at the first run and 1, 5, 5 at the third.
        const bool inOrder = i == 0 ? entry.firstChunk == 1 : entry.firstChunk > previous;
        if (!inOrder || entry.samplesPerChunk == 0) return false;
        previous = entry.firstChunk;
    }
    return true;
}

// Sample numbers from 1 up, each past the one before: a table a writer made.
bool validSampleNumbers(std::span<const std::uint32_t> samples)
{
    // Starting at 0 also refuses a sample numbered 0.
    std::uint32_t previous = 0;
    for (const std::uint32_t sample : samples) {
        if (sample <= previous) return false;
        previous = sample;
    }
    return !samples.empty();
}

// The rule of a walkable track, without the log line.
bool walkable(const QTTrack* track)
{
    // A uniform sample size stands in for a size table. ctts, stss and stps are not required.
    return track && track->stscCount > 0 && (track->fixedSampleSize != 0 || track->stszCount > 0)
        && track->stcoCount > 0;
}

void release(SurvivingTables::Model& model)
{
    QTClose(model.file);
    // Clearing the pointer keeps a second release from closing the same file again.
    model = {};
}

}  // namespace

void copyCodecFields(QTTrack& to, const QTTrack& from)
{
    // This runs before the track's first table loads, so the state that loadTable saves already
    // holds the reference's sample size, and a failed stsz brings that back.
    to.fixedSampleSize = from.fixedSampleSize;
    to.format = from.format;
    to.channels = from.channels;
    to.sampleRate = from.sampleRate;
    to.sampleBits = from.sampleBits;
    to.endian = from.endian;
    to.paspH = from.paspH;
    to.paspV = from.paspV;
    std::copy(std::begin(from.clap), std::end(from.clap), std::begin(to.clap));
    to.avcC = from.avcC;
    to.esDescriptor = from.esDescriptor;
    to.esdsLength = from.esdsLength;
    to.esds = from.esds;
    to.hvcC = from.hvcC;
    to.damr = from.damr;
}

SurvivingTables::SurvivingTables(std::string inputPath, ReferenceTrack referenceTrack)
    : m_inputPath(std::move(inputPath))
    , m_referenceTrack(std::move(referenceTrack))
{
}

SurvivingTables::~SurvivingTables()
{
    close();
}

void SurvivingTables::close()
{
    QTClose(m_qtFile);
    m_qtFile = nullptr;
    release(m_earlier);
    m_trackTables.clear();
    m_dropping = false;
}

void SurvivingTables::startMovie(std::int64_t ftypOffset)
{
    if (m_qtFile) {
        // A movie that can't be walked leaves m_earlier alone: if the first movie is walkable and
        // the second is not, the first is still there when the third begins.
        if (walkable(m_qtFile->videoTrack)) {
            release(m_earlier);
            // Ownership moves here together with the old start offset, which is why m_movieStart
            // is overwritten only at the end.
            m_earlier = {m_qtFile, m_movieStart};
        } else {
            QTClose(m_qtFile);
        }
        m_qtFile = nullptr;
    }
    m_trackTables.clear();
    m_dropping = false;
    m_movieStart = ftypOffset;
}

bool SurvivingTables::openModel()
{
    if (m_qtFile) return true;
    // A failed open leaves the pointer null, so the next table tries again.
    m_qtFile = QTOpen(m_inputPath, 0, false);
    m_trackTables.clear();
    m_dropping = false;
    return m_qtFile != nullptr;
}

void SurvivingTables::addTable(std::int64_t atomOffset, const std::string& type)
{
    if (atomOffset < 0 || !openModel()) return;
    if (!plausibleHeader(atomOffset, type)) {
        VANTREL_LOG(Logger::ERROR, "parse failed - invalid atom data");
        return;
    }
    // The header check has moved the position, so it is set back to the atom for the reader in
    // loadTable.
    m_qtFile->position = static_cast<std::uint64_t>(atomOffset);
    // With stsc, stsz, stco, stsc, the second stsc begins a new track. A table with a bad header
    // has already been turned away and can't split a track.
    const bool repeated = m_trackTables.count(type) != 0;
    if (repeated) m_trackTables.clear();
    if (m_dropping && !repeated) {
        // Part of a set of tables that has no track.
        m_trackTables[type] = atomOffset;
        return;
    }
    if (repeated || m_qtFile->trackCount == 0) {
        if (!startTrack()) {
            m_dropping = true;
            // Recorded though nothing was loaded, because only a type met twice shows that the
            // dropped set is over.
            m_trackTables[type] = atomOffset;
            return;
        }
        m_dropping = false;
    }
    if (!loadTable(type)) {
        VANTREL_LOG(Logger::ERROR, "parse failed - invalid atom data");
        return;
    }
    // A table that failed to load is not recorded, so another of its type can still fill the same
    // track.
    m_trackTables[type] = atomOffset;
}

bool SurvivingTables::plausibleHeader(std::int64_t atomOffset, const std::string& type)
{
    const TableShape shape = shapeOf(type);
    std::uint8_t header[20] = {};
    m_qtFile->seek(static_cast<std::uint64_t>(atomOffset));
    if (!rw(m_qtFile, header, shape.entriesAt, nullptr, 0)) return false;
    const std::uint64_t fileSize = m_qtFile->readLimit;
    const std::uint64_t size = readBE32(header);
    const std::uint64_t count = readBE32(header + shape.countAt);
    const bool flagsClear = header[9] == 0 && header[10] == 0 && header[11] == 0;
    // This also refuses the size values 0 and 1, which MP4 uses for an atom running to the end of
    // the file and for a 64-bit size.
    if (size < shape.entriesAt || header[8] > shape.highestVersion || !flagsClear) return false;
    if (size > fileSize - static_cast<std::uint64_t>(atomOffset)) return false;
    // A uniform sample size stores no entries, only the count of samples,
    // each at least one byte of the file.
    if (type == "stsz" && readBE32(header + 12) != 0) return count <= fileSize;
    // The product is taken in 64 bits, so a huge count can't wrap. Three stsc entries need 36
    // bytes, hence an atom of at least 52; spare bytes after the entries are accepted.
    return count * shape.entrySize <= size - shape.entriesAt;
}

bool SurvivingTables::startTrack()
{
    // The number of tracks so far is the index of the next one, which pairs tracks with the
    // reference by order.
    const QTTrack* reference = m_referenceTrack ? m_referenceTrack(m_qtFile->trackCount) : nullptr;
    if (!reference) {
        VANTREL_LOG(Logger::ERROR, "no such track");
        return false;
    }
    const bool video = fourchareq(reference->handlerType, "vide");
    const bool audio = fourchareq(reference->handlerType, "soun");
    const char* announced = video   ? "*** new video track ***"
                            : audio ? "*** new audio track ***"
                                    : "*** new unknown track type ***";
    VANTREL_LOG(Logger::INFO, announced);
    QTTrack* track = m_qtFile->addTrack();
    if (!track) return false;
    if (video) m_qtFile->videoTrack = track;
    if (audio) m_qtFile->audioTracks[m_qtFile->audioTrackCount++] = track;
    copyCodecFields(*track, *reference);
    return true;
}

bool SurvivingTables::loadTable(const std::string& type)
{
    QTTrack* track = m_qtFile->currentTrack;
    if (!track) return false;
    // Saved before any reader runs, since the checks below can only judge what has already been
    // loaded into the track.
    const TableCounts before(*track);
    bool loaded = false;
    if (type == "stsc") {
        m_qtFile->readStsc();
        loaded = track->stscCount > 0 && validSampleToChunk(*track);
    } else if (type == "stco") {
        m_qtFile->readStco(false);
        loaded = track->stcoCount > 0;
    } else if (type == "stsz") {
        m_qtFile->readStsz();
        loaded = track->stszCount > 0 || track->fixedSampleSize != 0;
    } else if (type == "ctts") {
        m_qtFile->readCtts();
        loaded = track->cttsCount > 0;
    } else if (type == "stss") {
        m_qtFile->readStss();
        loaded = validSampleNumbers(std::span(track->stss, track->stssCount));
    } else if (type == "stps") {
        m_qtFile->readStps();
        loaded = validSampleNumbers(track->partialSync);
    }
    if (!loaded) before.restore(*track);
    return loaded;
}

bool SurvivingTables::tablesComplete(const QTTrack* track)
{
    if (!track) return false;
    VANTREL_LOG(Logger::INFO, track->stscCount << "," << track->stszCount << "," << track->stcoCount << ","
                                               << track->cttsCount);
    return walkable(track);
}

SurvivingTables::Model SurvivingTables::modelToRebuild()
{
    // The returned file stays owned by this object, so it must not be used after close or a later
    // startMovie.
    if (m_qtFile && tablesComplete(m_qtFile->videoTrack)) return {m_qtFile, m_movieStart};
    if (!m_earlier.file) return {};
    VANTREL_LOG(Logger::INFO, "tables of the movie at " << m_earlier.movieStart << " used");
    // Called only for its log line; startMovie has already found this track walkable.
    tablesComplete(m_earlier.file->videoTrack);
    return m_earlier;
}
