/*
 * Steers the scan to known atom types and turns the sample tables among them into samples.
 * nextCandidate finds the positions; probe logs the atom there and, as a side effect, notes an
 * 'ftyp' offset or passes a table to SurvivingTables. Later finish or analyse calls reconstruct,
 * which walks the resulting model and feeds the output movie through the sink's callbacks. The
 * last accepted 'ftyp' matters to both halves, as stored chunk offsets are moved by the movie's
 * start.
 */
#include "analysers/atoms/AtomScanner.h"

#include "analysers/atoms/SurvivingSamples.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/DataTracks.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>

namespace {

// 'ftyp' atoms closer than this to the remembered one belong to it.
constexpr std::int64_t kFtypSpacing = 1024;
// Every writer's 'ftyp' is a short atom of whole brands, its major brand text.
constexpr std::uint32_t kFtypSmallest = 16;
constexpr std::uint32_t kFtypLargest = 4096;

// The data track the output keeps for the reference's track of this index;
// -1 when it keeps none.
std::int32_t dataTrackOf(const RefFile* reference, std::uint32_t referenceTrack)
{
    if (!reference) return -1;
    const std::vector<DataTrackFacts>& tracks = reference->getDataTracks();
    for (std::size_t k = 0; k < tracks.size(); ++k)
        if (tracks[k].referenceTrack == referenceTrack) return static_cast<std::int32_t>(k);
    return -1;
}

bool plausibleFtyp(const std::uint8_t* p, std::uint32_t readable)
{
    if (readable < 12) return false;
    const std::uint32_t size = readBE32(p);
    // 16, 20, 24 and so on up to 4096 pass; 18 fails, as it would cut a brand short.
    if (size < kFtypSmallest || size > kFtypLargest || size % 4 != 0) return false;
    return std::all_of(p + 8, p + 12, [](std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; });
}

}  // namespace

AtomScanner::AtomScanner(OutputMovie* movie, ScanView scan)
    : StreamAnalyser(movie, scan)
{
}

bool AtomScanner::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    if (!recogniseAtom(m_dictionary, m_atomType, offset, window, available)) return false;
    if (m_atomType == "ftyp") rememberFtyp(offset, window, std::min(available, kAtomProbeBytes));
    else if (isSampleTableType(m_atomType)) addTable(offset, m_atomType);
    return false;
}

std::uint32_t AtomScanner::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
                                         std::uint32_t available)
{
    std::uint32_t skip = 0;
    std::int64_t from = offset;
    // A stretch already searched is answered from memory. After a find `to` is `found` + 1, so an
    // offset inside it is never past the find.
    if (m_searched.from <= offset && offset < m_searched.to) {
        if (m_searched.found >= offset) return static_cast<std::uint32_t>(std::min<std::int64_t>(m_searched.found - offset, count));
        if (m_searched.found < 0) {
            // With [0, 1000) empty and 300 positions asked from 900 on, the first 100 are skipped
            // and the search starts at 1000. `from` stays 0, which joins the new stretch to the
            // old one.
            if (m_searched.to - offset >= count) return count;
            skip = static_cast<std::uint32_t>(m_searched.to - offset);
            from = m_searched.from;
        }
    }
    const std::uint32_t left = count - skip;
    const std::uint32_t readable = available - skip;
    const std::uint32_t at = findKnownAtomType(window + skip, left, readable);
    const std::int64_t start = offset + skip;
    if (at < left) {
        m_searched = {from, start + at + 1, start + at};
        return skip + at;
    }
    // Only positions whose header bytes were all there were looked at.
    const std::uint32_t looked = readable < kAtomHeaderBytes ? 0 : std::min(left, readable - kAtomHeaderBytes + 1);
    // With 100 positions left and 50 bytes readable, 43 count as searched; the other 57 stay
    // outside the stretch and are searched when asked for again.
    m_searched = {from, start + looked, -1};
    return count;
}

void AtomScanner::rememberFtyp(std::int64_t offset, const std::uint8_t* window, std::uint32_t readable)
{
    // A chance match inside media data must not move every sample.
    if (!plausibleFtyp(window, readable)) return;
    // Measured both ways from the remembered atom, not from an ignored one: after 10000, an 'ftyp'
    // at 10900 is ignored, yet one at 11100 is taken.
    if (m_ftypOffset != -1 && offset - m_ftypOffset <= kFtypSpacing && m_ftypOffset - offset <= kFtypSpacing) {
        VANTREL_LOG(Logger::WARNING, "too many successive ftyp atoms - ftyp ignored");
        return;
    }
    m_ftypOffset = offset;
    // Before the first table there is no object to tell; tables() passes the offset on when it
    // makes one.
    if (m_tables) m_tables->startMovie(offset);
}

SurvivingTables& AtomScanner::tables()
{
    if (!m_tables) {
        RefFile* reference = m_movie->refFile;
        // The callback keeps the reference pointer as it is now, so that file must outlive the
        // tables' use of it.
        m_tables = std::make_unique<SurvivingTables>(m_movie->inputName, [reference](std::uint32_t index) {
            return reference ? static_cast<const QTTrack*>(reference->getTrack(index)) : nullptr;
        });
        m_tables->startMovie(m_ftypOffset);
    }
    return *m_tables;
}

void AtomScanner::addTable(std::int64_t atomOffset, const std::string& type)
{
    if (!m_settings.qtrc) return;
    tables().addTable(atomOffset, type);
}

void AtomScanner::finish(ScanBuffer& input)
{
    reconstruct(input);
}

bool AtomScanner::analyse(std::int64_t offset, ScanBuffer& input)
{
    (void)offset;
    reconstruct(input);
    m_movie->next_clip();
    m_state.reset();
    return false;
}

void AtomScanner::reconstruct(ScanBuffer& input)
{
    if (!m_settings.qtrc) return;
    VANTREL_LOG(Logger::INFO, "QT reconstruction...");
    // tables() makes the object even when no table was met, so m_tables is never null below.
    const SurvivingTables::Model model = tables().modelToRebuild();
    if (!model.file) {
        VANTREL_LOG(Logger::ERROR, "invalid data - cannot reconstruct");
        m_tables->close();
        return;
    }
    // A negative start means no 'ftyp' is known, and stored offsets are used as they are. With a
    // start of 5000, a chunk stored at 48 is read at 5048.
    const std::uint64_t shift = model.movieStart < 0 ? 0 : static_cast<std::uint64_t>(model.movieStart);
    VANTREL_LOG(Logger::INFO, "filestart=" << model.movieStart);
    VANTREL_LOG(Logger::INFO, "ofsshift=" << shift);
    SurvivingSampleSink sink{
        [&](std::uint64_t offset, std::int32_t size, std::int32_t compositionOffset, bool key) {
            m_movie->add_video_samples(input, offset, size, static_cast<std::uint32_t>(compositionOffset), key);
        },
        // Each track's samples stay its own, as its table lists them.
        [&](std::uint64_t offset, std::int32_t size, std::int32_t track) {
            m_movie->addAudioSample(input, offset, size, 0xFFFFFFFF, track);
        },
        [&](std::uint64_t offset, std::int32_t size, std::uint32_t track) {
            const std::int32_t dataTrack = dataTrackOf(m_movie->refFile, track);
            if (dataTrack >= 0) m_movie->add_meta_sample(input, offset, static_cast<std::uint32_t>(size), dataTrack);
        },
    };
    walkSurvivingSamples(*model.file, shift, input.fileSize(), sink);
    m_tables->close();
}
