// Each track of a clip refers to the others as its reference track does
// (the pictures to their timecode, metadata to the pictures it describes,
// chapters), by their ids in the clip; a reference to a track the clip does
// not hold is left out.

#include "movie/OutputMovie.h"
#include "qt/records.h"

#include <map>

void OutputMovie::carryTrackReferences()
{
    const std::vector<TrackOrigin> origins = clipTrackOrigins();
    std::map<std::uint32_t, std::uint32_t> clipIds;  // the reference's track id -> the clip's
    for (const TrackOrigin& origin : origins) clipIds.emplace(origin.reference->id, origin.clip->id);
    for (const TrackOrigin& origin : origins) {
        origin.clip->references.clear();
        for (const QTTrackReference& kind : origin.reference->references) {
            QTTrackReference kept{kind.type, {}};
            for (std::uint32_t id : kind.ids)
                if (const auto found = clipIds.find(id); found != clipIds.end()) kept.ids.push_back(found->second);
            if (!kept.ids.empty()) origin.clip->references.push_back(std::move(kept));
        }
    }
}
