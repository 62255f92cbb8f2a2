// The reference's data tracks: their samples' sizes and heads, their timing
// and where their chunks lie beside the pictures and sound.

#include "core/logging.h"
#include "movie/DataTracks.h"
#include "movie/RefFile.h"
#include "movie/SampleTableWalk.h"
#include "qt/sample_queries.h"

#include <algorithm>
#include <cstring>
#include <map>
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

// What lies before and after each chunk of the data track `data`, data
// chunks passed over: pictures ('V'), sound ('A') or nothing ('-').
DataPlace placeOf(const RefFile& ref, std::uint32_t data)
{
    std::vector<std::pair<std::uint64_t, char>> chunks;  // offset, 'V', 'A' or 'D' (this track 'd')
    for (std::uint32_t t = 0; t < ref.file->tracks.size() && t < QT_MAX_TRACKS; ++t) {
        const QTTrack& track = ref.file->tracks[t];
        const char kind = fourchareq(track.handlerType, "vide") ? 'V'
            : fourchareq(track.handlerType, "soun")            ? 'A'
            : t == data                                         ? 'd'
                                                                : 'D';
        for (std::uint32_t c = 0; c < track.stcoCount && c < kChunksWalked; ++c) chunks.emplace_back(track.stco[c], kind);
    }
    std::sort(chunks.begin(), chunks.end());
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
    for (std::uint32_t t = 0; t < file->tracks.size() && t < QT_MAX_TRACKS; ++t) {
        const QTTrack& track = file->tracks[t];
        if (isPictureOrSound(track) || !track.handlerType.isSet() || track.sampleCount == 0) continue;
        DataTrackFacts facts;
        facts.referenceTrack = t;
        facts.track = &track;
        facts.sampleDuration = usualSampleDuration(track);
        facts.place = placeOf(*this, t);
        std::vector<std::uint32_t> sizes;
        std::vector<DataSampleRule::Head> heads;
        SampleOffsetWalk offsets(&track);
        const std::uint64_t last = std::min<std::uint64_t>(track.sampleCount, kSamplesLearnt);
        for (std::uint64_t i = 1; i <= last; ++i) {
            const std::uint64_t offset = offsets.offsetOf(i);
            const std::uint32_t size = QTGetSampleSize(&track, static_cast<std::uint32_t>(i));
            if (offset == 0 || size == 0) break;
            const std::string head = readBytesAt(file->bytes(), offset, std::min<std::uint32_t>(size, DataSampleRule::kHeadBytes));
            DataSampleRule::Head bytes{};
            std::memcpy(bytes.data(), head.data(), head.size());
            sizes.push_back(size);
            heads.push_back(bytes);
            facts.bytes += size;
            if (i == 1 && track.sampleCount == 1 && isTimecode(track)) {
                const std::string whole = readBytesAt(file->bytes(), offset, size);
                if (whole.size() == size) facts.onlySample.assign(whole.begin(), whole.end());
            }
        }
        facts.samples = sizes.size();
        if (facts.onlySample.empty()) facts.rule = DataSampleRule::learn(sizes, heads);
        const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
        VANTREL_LOG(Logger::NOTICE, "reffile data " << facts.name() << ": " << facts.samples << " samples of "
                                                   << (sizes.empty() ? 0 : *smallest) << " to "
                                                   << (sizes.empty() ? 0 : *largest) << " bytes, "
                                                   << facts.sampleDuration << " of " << track.mediaTimescale
                                                   << " each, " << placeText(facts.place) << "; "
                                                   << (!facts.onlySample.empty() ? "one sample, kept as it is"
                                                       : facts.rule ? std::string("told by ") + ruleText(*facts.rule)
                                                               + " and " + std::to_string(facts.rule->fixedBytes())
                                                               + " head bytes alike"
                                                                    : std::string("not told apart from sound")));
        dataTracks.push_back(std::move(facts));
    }
}
