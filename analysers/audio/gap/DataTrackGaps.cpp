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

// What a descriptor tells the sample after it to be.
enum class Told { Picture, Sound, Data, Other };

Told toldKind(const OutputMovie& movie, std::uint32_t referenceTrack, std::size_t& dataTrack)
{
    const QTTrack* track = movie.refFile ? movie.refFile->getTrack(referenceTrack) : nullptr;
    if (track == nullptr) return Told::Other;
    if (fourchareq(track->handlerType, "vide")) return Told::Picture;
    if (fourchareq(track->handlerType, "soun")) return Told::Sound;
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(movie);
    for (dataTrack = 0; dataTrack < tracks.size(); ++dataTrack)
        if (tracks[dataTrack].referenceTrack == referenceTrack)
            return tracks[dataTrack].leftOut.empty() && tracks[dataTrack].onlySample.empty() ? Told::Data : Told::Other;
    return Told::Other;
}

// The data track whose samples are descriptors; the count of tracks when none.
std::size_t descriptorTrack(const std::vector<DataTrackFacts>& tracks)
{
    std::size_t k = 0;
    while (k < tracks.size() && !tracks[k].descriptor) ++k;
    return k;
}

}  // namespace

DataTrackGaps::DataTrackGaps(OutputMovie& movie) : m_movie(movie)
{
}

bool DataTrackGaps::active() const
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    return std::any_of(tracks.begin(), tracks.end(), [](const DataTrackFacts& t) { return t.lookedFor(); });
}

DataTrackGaps::Chain DataTrackGaps::chainAt(ScanBuffer& input, const DataTrackFacts& facts, std::int64_t at,
                                            std::int64_t end)
{
    Chain chain;
    std::vector<bool> alone;
    std::array<std::uint8_t, DataSampleRule::kHeadBytes> bytes{};
    std::int64_t chainEnd = at;
    while (chainEnd < end && chain.sizes.size() < kLongestChain) {
        const DataSampleRule::Found found
            = facts.rule->sampleAt(headAt(input, chainEnd, end, bytes), static_cast<std::uint64_t>(end - chainEnd));
        if (found.size == 0) break;
        chain.sizes.push_back(found.size);
        alone.push_back(found.alone);
        chainEnd += found.size;
    }
    // No chunk holds more samples than the reference's largest, but the
    // last of a recording, which holds what is left and ends the input.
    const bool endsInput = chainEnd == static_cast<std::int64_t>(input.fileSize());
    if (!endsInput && facts.largestChunk > 0 && chain.sizes.size() > facts.largestChunk) {
        chain.sizes.resize(facts.largestChunk);
        alone.resize(facts.largestChunk);
    }
    chain.alone = std::find(alone.begin(), alone.end(), true) != alone.end();
    return chain;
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
    if (descriptorTrack(dataTracksOf(m_movie)) < dataTracksOf(m_movie).size())
        return walkDescriptors(input, start, end, true, nullptr).leadingEnd;
    return takeChunksAfterPictures(input, start, end);
}

std::int64_t DataTrackGaps::takeChunksAfterPictures(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    // A track's chunk is followed by another track's: a chunk of one track
    // after another would be one chunk.
    std::size_t last = tracks.size();
    for (bool took = true; took && start < end;) {
        took = false;
        for (std::size_t k = 0; k < tracks.size() && !took; ++k) {
            if (k == last || !tracks[k].rule || tracks[k].place != DataPlace::AfterPictures) continue;
            const Chain chain = chainAt(input, tracks[k], start, end);
            // A chain that nothing tells by itself is taken right after another data chunk only.
            if (chain.sizes.empty() || (!chain.alone && last == tracks.size())) continue;
            start = handOver(input, k, start, chain.sizes);
            took = true;
            last = k;
        }
    }
    return start;
}

std::int64_t DataTrackGaps::takeAfterPicturesOrLater(ScanBuffer& input, std::int64_t start, std::int64_t end,
                                                      std::vector<Stretch>& sound)
{
    const std::int64_t after = takeChunksAfterPictures(input, start, end);
    if (after > start) return after;
    // Bytes of no track (a unit the pictures left out) may stand between the
    // pictures and the data chunks after them: they are left to the sound rules.
    const std::optional<Chunk> chunk = firstChunk(input, start, end, DataPlace::AfterPictures, false);
    if (!chunk) return start;
    sound.push_back({start, chunk->at});
    return takeChunksAfterPictures(input, chunk->at, end);
}

bool DataTrackGaps::describedSampleHolds(ScanBuffer& input, std::size_t track, std::int64_t at, std::uint32_t size)
{
    const DataTrackFacts& facts = dataTracksOf(m_movie)[track];
    if (!facts.rule) return true;
    std::array<std::uint8_t, DataSampleRule::kHeadBytes> bytes{};
    return facts.rule->showsHead(headAt(input, at, at + size, bytes), size);
}

DataTrackGaps::DescriptorWalk DataTrackGaps::walkDescriptors(ScanBuffer& input, std::int64_t at, std::int64_t end,
                                                             bool open, std::vector<Stretch>* sound)
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    const std::size_t own = descriptorTrack(tracks);
    const SampleDescriptorRule& rule = *tracks[own].descriptor;
    const std::int64_t size = rule.size();
    std::array<std::uint8_t, DataSampleRule::kHeadBytes> bytes{};
    const auto describedAt = [&](std::int64_t position) { return rule.describedAt(headAt(input, position, end, bytes)); };
    DescriptorWalk walk{at, at};
    bool leading = true;
    std::uint64_t descriptors = 0, dataSamples = 0;
    const std::int64_t first = at;
    while (at + size <= end) {
        const std::optional<SampleDescriptorRule::Described> described = describedAt(at);
        if (!described) break;
        const std::int64_t next = at + size;
        const std::int64_t sampleEnd = next + described->size;
        std::size_t data = 0;
        // A track no descriptor of the reference names: its sample is left out.
        const Told kind = described->track ? toldKind(m_movie, *described->track, data) : Told::Other;
        if (kind == Told::Picture) {
            // The picture the descriptor stands before is the one that ends the gap.
            if (!open && next != end) break;
            m_movie.add_meta_sample(input, static_cast<std::uint64_t>(at), rule.size(), static_cast<std::int32_t>(own));
            ++descriptors;
            if (leading) walk.leadingEnd = next;
            at = next;
            break;
        }
        // The chain holds where the next descriptor follows the sample, or the stretch ends.
        if (sampleEnd > end || (sampleEnd < end && !describedAt(sampleEnd))) break;
        m_movie.add_meta_sample(input, static_cast<std::uint64_t>(at), rule.size(), static_cast<std::int32_t>(own));
        ++descriptors;
        if (kind == Told::Sound) {
            if (sound) sound->push_back({next, sampleEnd});
            if (leading) walk.leadingEnd = next;
            leading = false;
        } else {
            // A data sample its own rule refuses is left out, as anything else told (the timecode's sample).
            if (kind == Told::Data && describedSampleHolds(input, data, next, described->size)) {
                m_movie.add_meta_sample(input, static_cast<std::uint64_t>(next), described->size, static_cast<std::int32_t>(data));
                ++dataSamples;
            }
            if (leading) walk.leadingEnd = sampleEnd;
        }
        at = sampleEnd;
    }
    walk.stop = at;
    if (descriptors > 0)
        VANTREL_LOG(Logger::INFO, "data " << tracks[own].name() << " at " << first << ": " << descriptors
                                          << " descriptors to " << at << ", with " << dataSamples << " data samples");
    return walk;
}

std::optional<DataTrackGaps::Chunk> DataTrackGaps::firstChunk(ScanBuffer& input, std::int64_t start, std::int64_t end,
                                                             DataPlace place, bool endingAtEnd)
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    const auto laidThere = [place](const DataTrackFacts& t) { return t.rule && t.rule->toldAlone() && t.place == place; };
    std::vector<std::pair<std::size_t, std::uint8_t>>& anchors = m_search.anchors;
    anchors.clear();
    for (const DataTrackFacts& t : tracks)
        if (laidThere(t)) anchors.push_back(t.rule->anchor());
    if (anchors.empty()) return std::nullopt;
    Chunk chunk{tracks.size(), end, {}};
    chunk.at = firstWhere(input, start, end, m_search, [&](std::int64_t position, std::span<const std::uint8_t> head) {
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            if (!laidThere(tracks[k]) || tracks[k].rule->sampleAt(head, static_cast<std::uint64_t>(end - position)).size == 0)
                continue;
            const Chain chain = chainAt(input, tracks[k], position, end);
            std::int64_t chainEnd = position;
            for (std::uint32_t size : chain.sizes) chainEnd += size;
            if (!chain.alone || (endingAtEnd && chainEnd != end)) continue;
            chunk.sizes = chain.sizes;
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

void DataTrackGaps::takeLeading(ScanBuffer& input, std::int64_t first)
{
    const std::vector<DataTrackFacts>& tracks = dataTracksOf(m_movie);
    std::vector<std::pair<std::size_t, const LeadingDataSample*>> leading;
    for (std::size_t k = 0; k < tracks.size(); ++k)
        for (const LeadingDataSample& sample : tracks[k].leading) leading.emplace_back(k, &sample);
    if (leading.empty()) return;
    // In the order they lie.
    std::sort(leading.begin(), leading.end(), [](const auto& a, const auto& b) { return a.second->before > b.second->before; });
    // All of them, each where the reference has it and opening alike, or none.
    std::array<std::uint8_t, DataSampleRule::kHeadBytes> bytes{};
    for (const auto& [track, sample] : leading) {
        const std::int64_t at = first - sample->before;
        if (at < 0) return;
        const std::span<const std::uint8_t> head = headAt(input, at, at + static_cast<std::int64_t>(sample->head.size()), bytes);
        if (!std::equal(head.begin(), head.end(), sample->head.begin(), sample->head.end())) return;
    }
    for (const auto& [track, sample] : leading)
        m_movie.add_meta_sample(input, static_cast<std::uint64_t>(first - sample->before), sample->size, static_cast<std::int32_t>(track));
    VANTREL_LOG(Logger::INFO, "data at " << first << ": " << leading.size() << " samples before the first picture");
}

void DataTrackGaps::takeDataOf(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    if (descriptorTrack(dataTracksOf(m_movie)) < dataTracksOf(m_movie).size()) return;
    soundOf(input, start, end);
}

std::vector<DataTrackGaps::Stretch> DataTrackGaps::soundOf(ScanBuffer& input, std::int64_t start, std::int64_t end)
{
    std::vector<Stretch> sound;
    if (!active() || start >= end) {
        if (start < end) sound.push_back({start, end});
        return sound;
    }
    const bool described = descriptorTrack(dataTracksOf(m_movie)) < dataTracksOf(m_movie).size();
    // What a descriptor tells is the sound of the gap; what follows a broken
    // chain is left to the tracks' own rules.
    if (described) start = walkDescriptors(input, start, end, false, &sound).stop;
    else start = takeAfterPicturesOrLater(input, start, end, sound);
    // Chunks laid before the pictures, the last first.
    for (std::int64_t before = end; start < end; end = before) {
        before = takeBeforePictures(input, start, end);
        if (before == end) break;
    }
    takeAmongSound(input, start, end, sound);
    return sound;
}
