#pragma once
// AAC audio: finds chunks of raw AAC frames. They are walked and handed over
// by the AAC audio part the H.264 and H.265 analysers hold for their gaps.
//
// analysers/audio/aac/ holds the AAC analyser and all it walks with; it
// never includes the PCM wing. Words used through its files: a *walk*
// decodes raw AAC frames with FAAD2 from a position and gives the frame
// boundaries a freshly opened decoder gives, wherever it runs; the *lead* is
// a frame's first byte, the first channel element the configuration fixes;
// the *head rules* (AacFrameHead) are the first syntax of a frame, judged
// without decoding; a *candidate* is a position whose lead and head the
// rules admit; a position is *settled* when its bytes alone decide that no
// chunk starts there (its lead, the head rules, or a walk of no frame). The
// *walk-ahead* walks on the process's walk pool what the scan will ask for,
// planned by its *scout* (RunScout follows the video's runs for it), a
// *piece* of the input at a time; the scan takes a result only for the very
// walk it asks for. Periods and pieces are those of analysers/audio/gap/.

#include "analysers/audio/aac/AacGapAudio.h"
#include "analysers/audio/aac/AacRepeatedWalks.h"
#include "analysers/CandidateSearch.h"
#include "analysers/StreamAnalyser.h"
#include "analysers/framing/AVC1PictureHead.h"
#include "core/read_buffer.h"
#include "qt/codec_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class AACAnalyser : public StreamAnalyser {
public:
    AACAnalyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // The frames right after the last picture that the scan never offered:
    // it passes over the input's last few bytes.
    void finish(ScanBuffer& input) override;
    void othersProbeNothingBefore(std::int64_t end) override { m_othersClearEnd = end; }
    // Only a chunk handed over changes what others see.
    bool changedOthers() const override { return m_handedOver; }
    bool isActive() override;
    std::string name() override { return "AACAnalyser"; }
    // Every candidate walked, none taken from the walk a period before over
    // the same bytes (to compare with).
    void walkEveryCandidate() { m_audio.walkEveryCandidate(); }
    // Every walk of frames judged where it lies, none settled with a stretch
    // of repeated bytes (to compare with).
    void judgeEveryWalkOfFrames() { m_settlesWalksOfFrames = false; }
    // Far from video runs every candidate is walked ahead by a scout, as
    // with several pool threads, whatever the CPUs (to test that plan).
    void scoutEveryCandidate() { m_poolOfSeveral = true; }

    // Bytes walked from a candidate chunk start.
    static constexpr std::uint32_t chunkWalkBytes = 5000;
    // The bytes from a candidate that its walk reads: its own and a few
    // after its last frame.
    static constexpr std::uint32_t walkReach = chunkWalkBytes + 4;
    // The bytes from a candidate that the judging of its walk reads: the
    // walk's, and the head of a unit right after its last frame.
    static constexpr std::uint32_t judgedReach = chunkWalkBytes + 6;

private:
    // The chunk at offset, handed over when its walk makes one.
    void analyseAt(std::int64_t offset, ScanBuffer& input);
    // After a walk at offset found no chunk: refuses the positions after it
    // whose walks read the same bytes.
    void refuseRepeatedBytes(std::int64_t offset, ScanBuffer& input);
    // The walk at offset, covering `covered` bytes (m_boundaries), was no
    // chunk: settles the positions after it that repeated bytes settle alike.
    void settleRepeats(std::int64_t offset, std::int32_t covered, ScanBuffer& input);
    // The first position from `position` on that the stretch of refused
    // walks of frames does not settle.
    std::int64_t framesSettledFrom(std::int64_t position) const;
    // Whether `position` lies so near past such a stretch that the next one
    // is likely to follow: the scan then searches and walks alone, as the
    // walks ahead would only be passed over.
    bool nearSettledFrames(std::int64_t position) const;
    // The first byte of a frame of the movie's audio.
    AacFrameHead::Lead lead();
    // The first candidate of the window at `offset` in [from, count): whose
    // byte the lead admits and whose head the walks' rules let start a frame.
    std::size_t firstHead(std::int64_t offset, const std::uint8_t* window, std::uint32_t from, std::uint32_t count,
        std::uint32_t available);
    // Whether the video's pictures end where nothing tells (start-code
    // video): a chunk or the next picture ends them.
    bool picturesEndUnseen() const;
    // Whether a picture of such video begins right after the first of `bytes`.
    bool rightBeforePicture(std::span<const std::uint8_t> bytes) const;
    // The first index of [from, count) right before such a picture, reading
    // no byte at or past `available`; count when there is none.
    std::uint32_t firstBeforePicture(const std::uint8_t* window, std::uint32_t from, std::uint32_t count,
        std::uint32_t available) const;
    // The same over [from, end) of the input, or where the window's bytes
    // end; `end` when there is none.
    std::int64_t firstBeforePictureFrom(std::int64_t from, std::int64_t end, ScanBuffer& input) const;
    // Where a frame that opens with a fill element and ends at `end` begins
    // (beside such video), -1 when there is none.
    std::int64_t fillLedFrameEndingAt(std::int64_t end, ScanBuffer& input);
    // At `offset`, right before a picture: hands over such a frame ending there.
    void handOverBeforePicture(std::int64_t offset, ScanBuffer& input);
    // Whether a walk from the head of `bytes` may make a chunk, by the head
    // rules of the walks (none: it may).
    static bool mayStartChunk(const AacFrameHead* rules, std::span<const std::uint8_t> bytes);
    // Frames in a reference chunk (0 without one).
    std::int32_t chunkFrames() const;
    // Whether a frame opens at `position` whatever its head, past the last
    // chunk: right after the last picture, or right after the clip's media
    // data header.
    bool opensFrameAt(std::int64_t position) const;
    // Whether a frame that opens with a fill or data element begins at
    // `position`, where a frame opens, with `bytes`.
    bool fillLedAtFrameStart(std::int64_t position, std::span<const std::uint8_t> bytes);
    // Notes where the media data of a clip begins, from its header in the
    // window at `offset`, until the clip's first picture.
    void noteMediaDataStart(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available);
    // Whether the walk's frames, which open with a fill element the lead
    // does not admit, end where no picture of start-code video begins: no
    // chunk then.
    bool fillLedAmidPicture(ScanBuffer& input);
    // Hands the walk's frames over as a chunk.
    void handOverChunk(ScanBuffer& input);
    // Walks on past the limit of the walk's bytes while the walks reach it,
    // adding the frames that chain on to the walk's.
    void chainPastWalkLimit(ScanBuffer& input);
    // Cuts the walk's frames before the first that is an H.264 picture by its
    // syntax; whether it cut any.
    bool endBeforePicture(ScanBuffer& input);
    // Whether a walk with these boundaries makes a chunk.
    bool isChunk(std::span<const std::int64_t> boundaries, ScanBuffer& input) const;
    // Whether a picture (or a unit) of the video begins at `position`.
    bool videoFollows(std::int64_t position, ScanBuffer& input) const;
    // Whether a frame at [start, end) lies right after the last picture
    // taken, or right before a picture (or the end of the input).
    bool besidePicture(std::int64_t start, std::int64_t end, ScanBuffer& input) const;
    // After a walk at offset found no chunk: the next position to analyse
    // in this call (a chunk, or a walk of frames that may settle a stretch),
    // or `end` to leave the rest to the scan loop. Candidates passed over
    // are refused by the probe from then on.
    std::int64_t walkOn(std::int64_t offset, std::int64_t end, ScanBuffer& input);
    // Last byte of the last chunk accepted; the probe refuses up to here.
    std::int64_t m_lastEnd = 0;
    // Set before analyse(): up to where no other analyser wants a position.
    std::int64_t m_othersClearEnd = 0;
    // The first byte of the media data of the clip, right after its header
    // (-1 while none is seen); and the search for that header.
    std::int64_t m_mediaDataStart = -1;
    RememberedSearch m_mediaDataNames;
    // Positions before it were settled by a walk-on.
    std::int64_t m_settledBefore = 0;
    // Positions of [from, to) are settled by repeated bytes whose walks
    // decode frames, refused for the video family then known; but for one
    // a picture ends right before, whose frame alone may be a chunk.
    struct FramesSettled {
        std::int64_t from = 0;
        std::int64_t to = 0;
        CodecFamily video = CodecFamily::None;
    };
    FramesSettled m_framesSettled;
    // So far past such a stretch the scan searches and walks alone.
    static constexpr std::int64_t kSettledNear = 0x10000;
    bool m_settlesWalksOfFrames = true;

    // Which candidates are walked ahead of the scan: where the video takes
    // no positions the scan stops at every candidate, behind H.264 runs
    // only at the one after each run; Listed: every one, as the scan's own
    // search lists them.
    enum class CandidateWalks { None, AfterRuns, Every, Listed };
    CandidateWalks wantedCandidateWalks(std::int64_t offset);
    // Starts the walks the scan at `from` wants, once the video is known,
    // and again whenever what it wants changes.
    void planCandidateWalks(ScanBuffer& input, std::int64_t from);
    CandidateWalks m_candidateWalks = CandidateWalks::None;
    // The end of the last H.264 run seen taken, and how many were taken
    // since every candidate is walked, each near the one before.
    std::int64_t m_lastRunEnd = 0;
    int m_runsNear = 0;
    // Walking every candidate ahead costs the pool about what it spares the
    // scan: worth it beside H.264 only with several threads to share it.
    bool m_poolOfSeveral;
    // The last walk's boundaries, kept so that no walk allocates; and those
    // of the walks that chain on to it.
    std::vector<std::int64_t> m_boundaries;
    std::vector<std::int64_t> m_chained;
    // The bytes read before a chunk or picture.
    ReadBuffer m_lookedBack;
    // Whether the last analyse() handed over a chunk.
    bool m_handedOver = true;
    // Candidates over repeated bytes settled without walking them.
    AacRepeatedWalks m_repeats {judgedReach};
    AacGapAudio m_audio;
    // The reference's pictures, told by their slice headers (H.264).
    std::optional<AVC1PictureHead> m_pictureHeads;
};
