// The timecode sample of a clip: the recording's own where the input holds
// one where the reference lays its own (so many bytes before the first
// picture), else the reference's, with a warning that the clip then tells
// the reference's start time.

#include "core/logging.h"
#include "movie/DataTracks.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/SampleBytes.h"
#include "movie/TimecodeSample.h"

#include <algorithm>

std::vector<std::uint8_t> OutputMovie::clipTimecodeSample(const DataTrackFacts& facts, PieceReader& reader) const
{
    const std::vector<std::uint8_t>& reference = facts.onlySample;
    const QTTrack* pictures = refFile ? refFile->getVideoTrack() : nullptr;
    // 0: the reference lays it elsewhere.
    const std::uint64_t lead = pictures ? timecodeLead(*facts.track, *pictures).value_or(0) : 0;
    const auto first = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.isVideo(); });
    const auto size = static_cast<std::uint32_t>(reference.size());
    if (lead > 0 && first != samples.end() && first->offset >= lead) {
        const std::uint64_t at = first->offset - lead;
        const SampleBytes bytes = claimed.freeRun(at, size) == size ? SampleBytes::inInput(reader, at, size) : SampleBytes();
        const std::uint8_t* own = bytes.empty() ? nullptr : bytes.readPiece(0, size);
        if (own && plausibleTimecode(std::span(own, size), *facts.track, size)) return {own, own + size};
    }
    VANTREL_LOG(Logger::WARNING, "data " << facts.name() << ": the recording's timecode sample was not found where "
                                         "the reference lays it; the reference's is written, which tells the "
                                         "reference's start time");
    return reference;
}
