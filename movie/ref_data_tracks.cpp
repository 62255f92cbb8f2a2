// The reference's data tracks: their samples' sizes and heads, their timing
// and where their chunks lie beside the pictures and sound.

#include "core/logging.h"
#include "movie/DataTracks.h"
#include "movie/RefFile.h"
#include "movie/SampleTableWalk.h"
#include "qt/codec_table.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Enough samples and chunks to learn from; a table that claims more is not walked further.
constexpr std::uint64_t kSamplesLearnt = 4000;
constexpr std::uint32_t kChunksWalked = 4000;

bool isPictureOrSound(const QTTrack& track)
{
    return fourchareq(track.handlerType, "vide") || fourchareq(track.handlerType, "soun");
}

bool isTimecode(const QTTrack& track)
{
    return fourchareq(track.handlerType, "tmcd") || fourchareq(track.format, "tmcd");
}

// The duration most of the track's samples last.
std::uint32_t usualDuration(const QTTrack& track)
{
    std::uint32_t duration = 0, count = 0;
    for (std::uint32_t i = 0; i < track.sttsCount; ++i)
        if (track.stts[i].sampleCount > count) std::tie(count, duration) = std::pair(track.stts[i].sampleCount, track.stts[i].sampleDuration);
    return duration;
}

// How long the track's samples last together, in its media units.
std::uint64_t summedDurations(const QTTrack& track)
{
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < track.sttsCount; ++i) total += std::uint64_t{track.stts[i].sampleCount} * track.stts[i].sampleDuration;
    return total;
}

std::uint32_t largestChunkOf(const QTTrack& track)
{
    std::uint32_t largest = 0;
    for (std::uint32_t i = 0; i < track.stscCount; ++i) largest = std::max(largest, track.stsc[i].samplesPerChunk);
    return largest;
}

// One sample of the reference, any track.
struct RefSample {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t track;
};

// The first samples of every track, in the order they lie; `mappedTo` is
// where the map may lack a sample (the first track cut short by the limit).
struct SampleMap {
    std::vector<RefSample> samples;
    std::uint64_t mappedTo = std::numeric_limits<std::uint64_t>::max();
};

SampleMap sampleMapOf(const QTFile& file)
{
    SampleMap map;
    for (std::uint32_t t = 0; t < file.tracks.size() && t < QT_MAX_TRACKS; ++t) {
        const QTTrack& track = file.tracks[t];
        SampleOffsetWalk offsets(&track);
        const std::uint64_t last = std::min<std::uint64_t>(track.sampleCount, kSamplesLearnt);
        std::uint64_t i = 1;
        for (; i <= last; ++i) {
            const std::uint64_t offset = offsets.offsetOf(i);
            const std::uint32_t size = QTGetSampleSize(&track, static_cast<std::uint32_t>(i));
            if (offset == 0 || size == 0) break;
            map.samples.push_back({offset, size, t});
        }
        if (i <= track.sampleCount && !map.samples.empty() && map.samples.back().track == t)
            map.mappedTo = std::min(map.mappedTo, map.samples.back().offset);
    }
    std::sort(map.samples.begin(), map.samples.end(), [](const RefSample& a, const RefSample& b) { return a.offset < b.offset; });
    return map;
}

// The first bytes of a leading sample that a recording's holds alike: its
// signature, not the sizes and times after it.
constexpr std::uint32_t kLeadingHeadBytes = 4;

// The samples of track `data` in the run of data samples that ends right at
// the reference's first picture.
std::vector<LeadingDataSample> leadingSamples(QTFile& file, const SampleMap& map, std::uint32_t data)
{
    std::vector<LeadingDataSample> leading;
    const auto isKind = [&](const RefSample& s, const char* handler) { return fourchareq(file.tracks[s.track].handlerType, handler); };
    const auto first = std::find_if(map.samples.begin(), map.samples.end(), [&](const RefSample& s) { return isKind(s, "vide"); });
    if (first == map.samples.end()) return leading;
    for (auto at = first; at != map.samples.begin();) {
        const RefSample& sample = *--at;
        if (isKind(sample, "soun") || isKind(sample, "vide") || sample.offset + sample.size != std::next(at)->offset) break;
        if (sample.track != data) continue;
        const std::string head = readBytesAt(file.bytes(), sample.offset, std::min(sample.size, kLeadingHeadBytes));
        leading.push_back({static_cast<std::uint32_t>(first->offset - sample.offset), sample.size, {head.begin(), head.end()}});
    }
    return leading;
}

// The chunks of all tracks in the order they lie: offset, and 'V', 'A', 'D' (another data track) or 'd' (track `data`).
std::vector<std::pair<std::uint64_t, char>> chunksAround(const QTFile& file, std::uint32_t data)
{
    std::vector<std::pair<std::uint64_t, char>> chunks;
    for (std::uint32_t t = 0; t < file.tracks.size() && t < QT_MAX_TRACKS; ++t) {
        const QTTrack& track = file.tracks[t];
        const char kind = fourchareq(track.handlerType, "vide") ? 'V'
            : fourchareq(track.handlerType, "soun")            ? 'A'
            : t == data                                         ? 'd'
                                                                : 'D';
        for (std::uint32_t c = 0; c < track.stcoCount && c < kChunksWalked; ++c) chunks.emplace_back(track.stco[c], kind);
    }
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

// What lies before and after each chunk of the data track, data chunks
// passed over: pictures ('V'), sound ('A') or nothing ('-').
DataPlace placeOf(const std::vector<std::pair<std::uint64_t, char>>& chunks)
{
    const auto neighbour = [&](std::size_t from, int step) {
        for (auto i = static_cast<std::ptrdiff_t>(from) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(chunks.size()); i += step)
            if (chunks[static_cast<std::size_t>(i)].second == 'V' || chunks[static_cast<std::size_t>(i)].second == 'A')
                return chunks[static_cast<std::size_t>(i)].second;
        return '-';
    };
    bool afterPictures = true, beforePictures = true, seen = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].second != 'd') continue;
        seen = true;
        afterPictures = afterPictures && neighbour(i, -1) != 'A';
        beforePictures = beforePictures && neighbour(i, 1) != 'A';
    }
    if (seen && afterPictures) return DataPlace::AfterPictures;
    if (seen && beforePictures) return DataPlace::BeforePictures;
    return DataPlace::Between;
}

// Whether every chunk of the data track lies right after another data track's chunk.
bool followsData(const std::vector<std::pair<std::uint64_t, char>>& chunks)
{
    bool seen = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].second != 'd') continue;
        if (i == 0 || chunks[i - 1].second != 'D') return false;
        seen = true;
    }
    return seen;
}

const char* placeText(DataPlace place)
{
    switch (place) {
    case DataPlace::AfterPictures: return "right after the pictures";
    case DataPlace::BeforePictures: return "right before the pictures";
    case DataPlace::Between: return "among the sound";
    }
    return "";
}

const char* ruleText(const DataSampleRule& rule)
{
    switch (rule.sizeTold()) {
    case DataSampleRule::SizeTold::Length16: return "a 16-bit length";
    case DataSampleRule::SizeTold::Length32: return "a 32-bit size";
    case DataSampleRule::SizeTold::KeyLengthValue: return "key-length-value records";
    case DataSampleRule::SizeTold::Fixed: return "one size";
    }
    return "";
}

std::string toldText(const DataTrackFacts& facts)
{
    if (!facts.leftOut.empty()) return "left out: " + facts.leftOut;
    if (!facts.onlySample.empty()) return "one sample, kept as it is";
    if (facts.descriptor) return "each sample tells the size and track of the sample after it";
    if (!facts.rule) return "not told apart from sound";
    return std::string("told by ") + ruleText(*facts.rule) + " and " + std::to_string(facts.rule->fixedBytes())
        + " head bytes alike" + (facts.rule->toldAlone() ? "" : ", right after another data track only");
}

// The sample entry of a data track names no picture or sound codec: one
// that does is no data a player reads as such.
std::string codecLeftOut(const QTTrack& track)
{
    const CodecFamily family = codecFamily(fourcharstr(track.format));
    if (family == CodecFamily::None || family == CodecFamily::Other) return "";
    return std::string("its sample entry names a ") + (isVideoFamily(family) ? "picture" : "sound") + " codec";
}

// Its time scale and timing, mended where they do not fit the reference's pictures.
void checkDataTiming(DataTrackFacts& facts, const QTTrack* pictures)
{
    const QTTrack& track = *facts.track;
    facts.timescale = track.mediaTimescale;
    facts.sampleDuration = usualDuration(track);
    if (!pictures || pictures->mediaTimescale == 0 || pictures->mediaDuration == 0 || facts.samples == 0) return;
    // Together its samples last no longer than the pictures and one chunk of its own.
    const long double span = static_cast<long double>(pictures->mediaDuration) / pictures->mediaTimescale;
    const std::uint64_t units = summedDurations(track);
    const long double lasts = track.mediaTimescale > 0 ? static_cast<long double>(units) / track.mediaTimescale : 0;
    const long double chunk = facts.samples > 0 ? lasts / static_cast<long double>(track.sampleCount) * facts.largestChunk : 0;
    if (track.mediaTimescale > 0 && lasts <= span + chunk) return;
    // Its samples share the pictures' span, in the pictures' units.
    facts.timescale = pictures->mediaTimescale;
    facts.sampleDuration = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        std::min<std::uint64_t>(pictures->mediaDuration / std::max<std::uint64_t>(track.sampleCount, 1), UINT32_MAX), 1));
    VANTREL_LOG(Logger::WARNING, "reference data " << facts.name() << ": its " << track.sampleCount
                                                   << " samples last " << units << " of " << track.mediaTimescale
                                                   << " where its pictures last " << pictures->mediaDuration << " of "
                                                   << pictures->mediaTimescale << ": each taken to last "
                                                   << facts.sampleDuration << " of " << facts.timescale);
}

// How its samples are told, if they can be.
void learnDataSamples(DataTrackFacts& facts, const std::vector<std::uint32_t>& sizes,
                      const std::vector<DataSampleRule::Head>& heads,
                      const std::vector<SampleDescriptorRule::Learnt>& described)
{
    // A track left out is still told where it can be: its bytes are no sound.
    if (!facts.onlySample.empty()) return;
    facts.descriptor = SampleDescriptorRule::learn(described);
    if (facts.descriptor) return;
    facts.rule = DataSampleRule::learn(sizes, heads);
    // Samples that only a few zeros tell are told only where the reference
    // lays them: right after another data track's chunk.
    if (facts.rule && !facts.rule->toldAlone() && !facts.followsData) facts.rule.reset();
}

}  // namespace

std::string DataTrackFacts::name() const
{
    // One code at a time: the text of a code lives until the next is asked for.
    const std::string format = fourcharstr(track->format);
    const std::string handler = fourcharstr(track->handlerType);
    return "track " + std::to_string(referenceTrack + 1) + " '" + format + "' (handler '" + handler + "')";
}

void RefFile::readDataTracks()
{
    dataTracks.clear();
    if (!isOpen()) return;
    const SampleMap map = sampleMapOf(*file);
    for (std::uint32_t t = 0; t < file->tracks.size() && t < QT_MAX_TRACKS; ++t) {
        const QTTrack& track = file->tracks[t];
        if (isPictureOrSound(track) || !track.handlerType.isSet()) continue;
        DataTrackFacts facts;
        facts.referenceTrack = t;
        facts.track = &track;
        facts.largestChunk = largestChunkOf(track);
        const std::vector<std::pair<std::uint64_t, char>> chunks = chunksAround(*file, t);
        facts.place = placeOf(chunks);
        facts.followsData = followsData(chunks);
        facts.leftOut = track.sampleCount == 0 ? "the reference's tables of it hold no sample" : codecLeftOut(track);
        std::vector<std::uint32_t> sizes;
        std::vector<DataSampleRule::Head> heads;
        std::vector<SampleDescriptorRule::Learnt> described;
        for (std::size_t i = 0; i < map.samples.size(); ++i) {
            const RefSample& sample = map.samples[i];
            if (sample.track != t) continue;
            const std::string head = readBytesAt(file->bytes(), sample.offset, std::min<std::uint32_t>(sample.size, DataSampleRule::kHeadBytes));
            SampleDescriptorRule::Learnt learnt;
            learnt.size = sample.size;
            std::memcpy(learnt.head.data(), head.data(), head.size());
            const bool mapped = sample.offset + sample.size < map.mappedTo;
            if (mapped && i + 1 < map.samples.size() && map.samples[i + 1].offset == sample.offset + sample.size)
                learnt = {learnt.size, learnt.head, true, map.samples[i + 1].track, map.samples[i + 1].size};
            sizes.push_back(sample.size);
            heads.push_back(learnt.head);
            described.push_back(learnt);
            facts.bytes += sample.size;
            if (track.sampleCount == 1 && isTimecode(track)) {
                const std::string whole = readBytesAt(file->bytes(), sample.offset, sample.size);
                if (whole.size() == sample.size) facts.onlySample.assign(whole.begin(), whole.end());
            }
        }
        facts.samples = sizes.size();
        if (facts.leftOut.empty() && facts.onlySample.empty()) facts.leading = leadingSamples(*file, map, t);
        checkDataTiming(facts, getVideoTrack());
        learnDataSamples(facts, sizes, heads, described);
        const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
        VANTREL_LOG(Logger::NOTICE, "reffile data " << facts.name() << ": " << facts.samples << " samples of "
                                                   << (sizes.empty() ? 0 : *smallest) << " to "
                                                   << (sizes.empty() ? 0 : *largest) << " bytes, "
                                                   << facts.sampleDuration << " of " << facts.timescale << " each, "
                                                   << placeText(facts.place) << "; " << toldText(facts));
        dataTracks.push_back(std::move(facts));
    }
}
