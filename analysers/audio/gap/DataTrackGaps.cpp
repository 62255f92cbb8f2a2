#include "analysers/audio/gap/DataTrackGaps.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/DataTracks.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace {

constexpr std::int64_t kPiece = 65536;
// No chunk of a data track holds more samples than this.
constexpr std::size_t kLongestChain = 100000;

const std::vector<DataTrackFacts>& dataTracksOf(const OutputMovie& movie)
{
    static const std::vector<DataTrackFacts> none;
    return movie.refFile ? movie.refFile->getDataTracks() : none;
}

// The head of up to DataSampleRule::kHeadBytes bytes at `at`, none past `end`.
std::span<const std::uint8_t> headAt(ScanBuffer& input, std::int64_t at, std::int64_t end,
                                     std::array<std::uint8_t, DataSampleRule::kHeadBytes>& bytes)
{
    const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(DataSampleRule::kHeadBytes, end - at));
    const std::uint32_t got = wanted > 0 ? input.read(bytes.data(), static_cast<std::uint64_t>(at), wanted) : 0;
    return {bytes.data(), got};
}

// The first position of [from, positions) whose byte at `place` on is
// `value`, within the `size` bytes there; `positions` when none.
std::size_t nextAnchored(const std::uint8_t* bytes, std::size_t size, std::size_t from, std::size_t positions,
                         std::pair<std::size_t, std::uint8_t> anchor)
{
    const std::size_t first = from + anchor.first;
    if (from >= positions || first >= size) return positions;
    const void* hit = std::memchr(bytes + first, anchor.second, size - first);
    if (hit == nullptr) return positions;
    return std::min(positions, static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes) - anchor.first);
}

// Calls `found` (position, head) for the positions of [start, end) whose
// head holds one of the `anchors` (place in the head, value), in order, the
// gap read in bounded pieces into the search's buffers, until it answers
// true; the position it answered at, `end` when none. Each anchor's next
// position is searched for once, not tried at every byte.
std::int64_t firstWhere(ScanBuffer& input, std::int64_t start, std::int64_t end, DataChunkSearch& search,
                        const std::function<bool(std::int64_t, std::span<const std::uint8_t>)>& found)
{
    const std::vector<std::pair<std::size_t, std::uint8_t>>& anchors = search.anchors;
    std::vector<std::uint8_t>& piece = search.piece;
    std::vector<std::size_t>& next = search.next;
    next.resize(anchors.size());
    for (std::int64_t from = start; from < end; from += kPiece) {
        const std::int64_t count = std::min<std::int64_t>(kPiece + DataSampleRule::kHeadBytes, end - from);
        piece.resize(static_cast<std::size_t>(count));
        const std::uint32_t got = input.read(piece.data(), static_cast<std::uint64_t>(from), static_cast<std::uint32_t>(count));
        const std::span<const std::uint8_t> bytes(piece.data(), got);
        const auto positions = static_cast<std::size_t>(std::min<std::int64_t>(kPiece, got));
        for (std::size_t k = 0; k < anchors.size(); ++k) next[k] = nextAnchored(piece.data(), got, 0, positions, anchors[k]);
        for (;;) {
            const std::size_t i = *std::min_element(next.begin(), next.end());
            if (i >= positions) break;
            const std::span<const std::uint8_t> head = bytes.subspan(i, std::min(DataSampleRule::kHeadBytes, bytes.size() - i));
            if (found(from + static_cast<std::int64_t>(i), head)) return from + static_cast<std::int64_t>(i);
            for (std::size_t k = 0; k < anchors.size(); ++k)
                if (next[k] == i) next[k] = nextAnchored(piece.data(), got, i + 1, positions, anchors[k]);
        }
        if (got < count) break;
    }
    return end;
}

}  // namespace

DataTrackGaps::DataTrackGaps(OutputMovie& movie) : m_movie(movie)
{
}

bool DataTrackGaps::active() const
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    return std::any_of(tracks.begin(), tracks.end(), [](const DataTrackFacts& t) { return t.rule.has_value(); });
}

std::vector<std::uint32_t> DataTrackGaps::chainAt(ScanBuffer& input, const DataSampleRule& rule, std::int64_t at,
                                                  std::int64_t end)
{
    std::vector<std::uint32_t> sizes;
    std::array<std::uint8_t, DataSampleRule::kHeadBytes> bytes{};
    while (at < end && sizes.size() < kLongestChain) {
        const std::uint32_t size = rule.sampleAt(headAt(input, at, end, bytes), static_cast<std::uint64_t>(end - at));
        if (size == 0) break;
        sizes.push_back(size);
        at += size;
    }
    return sizes;
}

std::int64_t DataTrackGaps::handOver(ScanBuffer& input, std::size_t track, std::int64_t at,
                                     const std::vector<std::uint32_t>& sizes)
{
    const DataTrackFacts& facts = dataTracksOf(m_movie)[track];
    const std::int64_t start = at;
    for (std::uint32_t size : sizes) {
        m_movie.add_meta_sample(input, static_cast<std::uint64_t>(at), size, static_cast<std::int32_t>(track));
        at += size;
    }
    VANTREL_LOG(Logger::INFO, "data " << facts.name() << " at " << start << ": " << sizes.size()
                                      << " samples, " << at - start << " bytes");
    return at;
}

std::int64_t DataTrackGaps::takeAfterPictures(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    for (bool took = true; took && start < end;) {
        took = false;
        for (std::size_t k = 0; k < tracks.size() && !took; ++k) {
            if (!tracks[k].rule || tracks[k].place != DataPlace::AfterPictures) continue;
            const std::vector<std::uint32_t> chain = chainAt(input, *tracks[k].rule, start, end);
            if (chain.empty()) continue;
            start = handOver(input, k, start, chain);
            took = true;
        }
    }
    return start;
}

std::optional<DataTrackGaps::Chunk> DataTrackGaps::firstChunk(ScanBuffer& input, std::int64_t start, std::int64_t end,
                                                             DataPlace place, bool endingAtEnd)
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    const auto laidThere = [place](const DataTrackFacts& t) { return t.rule && t.place == place; };
    std::vector<std::pair<std::size_t, std::uint8_t>>& anchors = m_search.anchors;
    anchors.clear();
    for (const DataTrackFacts& t : tracks)
        if (laidThere(t)) anchors.push_back(t.rule->anchor());
    if (anchors.empty()) return std::nullopt;
    Chunk chunk{tracks.size(), end, {}};
    chunk.at = firstWhere(input, start, end, m_search, [&](std::int64_t position, std::span<const std::uint8_t> head) {
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            if (!laidThere(tracks[k]) || tracks[k].rule->sampleAt(head, static_cast<std::uint64_t>(end - position)) == 0)
                continue;
            chunk.sizes = chainAt(input, *tracks[k].rule, position, end);
            std::int64_t chainEnd = position;
            for (std::uint32_t size : chunk.sizes) chainEnd += size;
            if (endingAtEnd && chainEnd != end) continue;
            chunk.track = k;
            return true;
        }
        return false;
    });
    if (chunk.track == tracks.size()) return std::nullopt;
    return chunk;
}

std::int64_t DataTrackGaps::takeBeforePictures(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    const std::optional<Chunk> chunk = firstChunk(input, start, end, DataPlace::BeforePictures, true);
    if (!chunk) return end;
    handOver(input, chunk->track, chunk->at, chunk->sizes);
    return chunk->at;
}

void DataTrackGaps::takeAmongSound(ScanBuffer& input, std::int64_t start, std::int64_t end, std::vector<Stretch>& sound)
{
    while (start < end) {
        const std::optional<Chunk> chunk = firstChunk(input, start, end, DataPlace::Between, false);
        if (!chunk) break;
        if (chunk->at > start) sound.push_back({start, chunk->at});
        start = handOver(input, chunk->track, chunk->at, chunk->sizes);
    }
    if (start < end) sound.push_back({start, end});
}

std::vector<DataTrackGaps::Stretch> DataTrackGaps::soundOf(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    std::vector<Stretch> sound;
    if (!active() || start >= end) {
        if (start < end) sound.push_back({start, end});
        return sound;
    }
    start = takeAfterPictures(input, start, end);
    // Chunks laid before the pictures, the last first.
    for (std::int64_t before = end; start < end; end = before) {
        before = takeBeforePictures(input, start, end);
        if (before == end) break;
    }
    takeAmongSound(input, start, end, sound);
    return sound;
}
