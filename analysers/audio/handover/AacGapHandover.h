#pragma once
// The AAC audio an H.264 or H.265 analyser finds between its runs and after
// its last one: raw AAC frames walked with the FAAD2 decoder (AacGapAudio),
// each handed to the movie under the family's own log line. While the
// analyser tells it the runs it takes, the walks of the gaps go on ahead of
// the scan.

#include "analysers/audio/aac/AacGapAudio.h"
#include "analysers/audio/handover/GapAudioPart.h"
#include "analysers/audio/aac/AacWalkAhead.h"

#include <cstdint>
#include <vector>

class OutputMovie;
class ScanBuffer;
struct ScanSettings;

// How a family's AAC gaps are walked and logged.
struct AacGapRules {
    // Whose runs the walks ahead follow.
    AacWalkAhead::Video video;
    // H.265 walks a gap walk after walk, each starting afresh where the one
    // before stopped; H.264 walks on only past a walk's limit of frames or
    // bytes, and refuses a run that starts inside a frame of the gap's audio.
    bool walksOn;
    // The INFO line of a frame handed over: written before the movie takes
    // the frame or, with logsAfter, after it.
    void (*logFrame)(std::int64_t offset, std::int64_t size);
    bool logsAfter;
};

class AacGapHandover final : public GapAudioPart {
public:
    AacGapHandover(OutputMovie& movie, const ScanSettings& settings, const AacGapRules& rules);

    // The runs the analyser takes, which the walks ahead cut as it does:
    // slices shorter than `sliceLengthLimit`, and with `singleUnitRuns` runs
    // that may be a single unit (H.264 with "-single").
    void followRuns(std::uint32_t sliceLengthLimit, bool singleUnitRuns)
    {
        m_runs.sliceLengthLimit = sliceLengthLimit;
        m_runs.singleUnitRuns = singleUnitRuns;
    }

    // The walks ahead go on from this run (started at the first one).
    void tookVideo(const ScanBuffer& input, std::int64_t position) override;
    // The frames walked from `start`, within [start, frame). Where they end;
    // refused, with nothing handed over, when the family's rule finds the
    // frame inside the audio walked on.
    GapHandedOver handOverGap(ScanBuffer& input, std::int64_t start, std::int64_t frame) override;
    // Whether a frame of the movie's audio opens with `head`, led by the
    // configuration's first channel element.
    bool opensWithLeadElement(std::span<const std::uint8_t> head) { return m_aac.headRules().opensWithLeadElement(head); }
    // The frames walked from `start` within [start, end): where they end.
    std::int64_t handOverTrailing(ScanBuffer& input, std::int64_t start, std::int64_t end) override;
    // Whether frames walked from `start` end exactly at `end`: a gap too
    // short to hold other sound may hold frames of silence.
    bool framesFill(ScanBuffer& input, std::int64_t start, std::int64_t end);

private:
    // Walks the frames from `start` within [start, end) as the family walks
    // them, into m_boundaries; where they end.
    std::int64_t walk(ScanBuffer& input, std::int64_t start, std::int64_t end);
    // Where the chunk of frames that runs to `frame` starts (or, when
    // `trailing`, to within a frame of it), looked for in the first bytes of
    // [start, frame) at the heads of the configuration's frames; `frame`
    // when there is none.
    std::int64_t chunkEndingAt(ScanBuffer& input, std::int64_t start, std::int64_t frame, bool trailing);
    // Hands the frames of the last walk to the movie, each logged.
    void handOverWalked(ScanBuffer& input);
    void handOverFrame(ScanBuffer& input, std::int64_t offset, std::int64_t size);
    // Whether the frames walked on from `start` go on through `frame`: the
    // "unit" there is the end of one frame and the start of the next.
    bool frameInsideAudio(ScanBuffer& input, std::int64_t start, std::int64_t frame);

    OutputMovie& m_movie;
    AacGapRules m_rules;
    AacGapAudio::VideoRuns m_runs;
    AacGapAudio m_aac;
    std::vector<std::int64_t> m_boundaries;
};
