#pragma once
// H.264 as 'avc1' movies store it: NAL units each behind a 4-byte big-endian
// length. The analyser collects runs of such units that follow each other
// without gaps, cuts an accepted run into pictures with its NalDecoder, gives
// each picture a composition offset from its picture order count, and hands
// the audio between runs to the output movie.

#include "analysers/video/AVC1FieldPairs.h"
#include "analysers/video/PictureOrderTiming.h"
#include "analysers/framing/AVC1Layout.h"
#include "analysers/StreamAnalyser.h"
#include "analysers/audio/aac/AacFrameWalker.h"
#include "analysers/audio/handover/AacGapHandover.h"
#include "analysers/audio/handover/ForeignAacCheck.h"
#include "analysers/audio/handover/InterleavedTracksHandover.h"
#include "analysers/audio/handover/WholeGapHandover.h"
#include "analysers/audio/gap/DataTrackGaps.h"
#include "core/read_buffer.h"
#include "h264/NalDecoder.h"
#include "h264/SampleSlices.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class AVC1Analyser : public StreamAnalyser {
public:
    AVC1Analyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // A run refused changes nothing another analyser reads.
    bool changedOthers() const override { return m_tookRun; }
    // Hands over the audio after the last video run.
    void finish(ScanBuffer& input) override;
    // Hands over the audio after the clip's last video run.
    void endClip(std::int64_t end, ScanBuffer& input) override;
    bool isActive() override;
    std::string name() override { return "AVC1Analyser"; }

    // Gives the decoder the first sequence and picture parameter sets of the movie's avcC.
    void loadRefParameterSets();

    // One length-prefixed NAL unit of a run.
    struct NalUnit {
        std::int64_t offset = 0; // of its length prefix
        std::int32_t length = 0; // bytes after the prefix
        std::uint8_t header = 0;
        // A slice of a picture, or a prefix unit that carries one.
        bool picture = false;
    };

    // Units that carry a picture's slice header.
    static bool carriesPicture(std::uint8_t header);
    // Units that open an access unit ahead of its first slice: SEI,
    // parameter sets, the delimiter, a prefix unit.
    static bool opensAccessUnit(std::uint8_t header);
    // The slice whose header a unit (header byte first) shows: itself, or
    // the first slice a prefix unit carries; empty when none.
    static std::span<const std::uint8_t> sliceIn(std::span<const std::uint8_t> nal);
    // As sliceIn on the `head` read of a unit of `length` bytes at
    // `offset`, reading further into a prefix unit when its slice lies past
    // the head.
    std::span<const std::uint8_t> carriedSliceIn(std::span<const std::uint8_t> head, std::int64_t offset,
        std::uint32_t length, ScanBuffer& input);

    static constexpr std::int32_t sliceTypes = 11;
    static constexpr std::int64_t maxRunBytes = avc1::maxRunBytes;

private:
    bool classMatches() const;
    // First stage: the units from offset on; empty when the run is refused.
    std::vector<NalUnit> collectRun(std::int64_t offset, ScanBuffer& input);
    // Drops the units at either end of an accepted run that belong to no
    // picture of it; empties a run without a picture.
    void keepPictureUnits(std::vector<NalUnit>& run) const;
    // Option "single": counts the slices of a refused run that would
    // have been taken without it (none read with the reference's sets), or
    // whose end is where an AAC frame of the reference's audio begins.
    // `lastHead`: the bytes the collection read last, which end the run
    // when they lie at its end.
    struct UnitHead {
        std::int64_t offset = -1;
        std::span<const std::uint8_t> bytes;
    };
    void noteUnreadRun(const std::vector<NalUnit>& run, const UnitHead& lastHead, ScanBuffer& input);
    // Whether frames of the reference's AAC audio, two at least, follow
    // each other from `offset` on; `knownHead`, when not empty, holds the
    // bytes there as read already.
    bool aacFramesBeginAt(std::int64_t offset, std::span<const std::uint8_t> knownHead, ScanBuffer& input);
    void logUnitsNotTaken(const NalUnit& first, const NalUnit& last) const;
    // An SEI or filler unit of 800 bytes or more is what the format makes
    // of it (see long_units); shorter units and other types always fit.
    bool longUnitFits(std::int64_t offset, std::uint8_t header, std::uint32_t length, ScanBuffer& input);
    // Option "single": whether `slice` is the next slice of the picture
    // whose slice `last` is, and not a picture of its own.
    bool continuesPicture(const SliceHeaderInfo& last, const SliceHeaderInfo& slice) const;
    // Warns once that option "single" does not fit pictures of several slices.
    void noteSeveralSlices(std::int64_t offset, std::uint32_t firstMbInSlice);
    // At the end: warns that option "single" does not fit pictures that are
    // mostly long enough to be runs of their own.
    void noteUnitsPerPicture();
    // Option "single": whether a slice may join the run; updates the statistics when it does.
    bool precheck(const SliceHeaderInfo& slice, std::uint32_t length);
    bool frameNumFollows(std::uint32_t frameNum) const;
    bool sliceTypeAcceptable(std::uint32_t sliceType, std::uint32_t length) const;
    void countSlice(std::uint32_t sliceType, std::uint32_t length, std::uint32_t frameNum);

    // Second stage: audio before the run, then the run's pictures.
    bool takeRun(std::int64_t offset, const std::vector<NalUnit>& run, ScanBuffer& input);
    // The pending audio from gapStart to gapEnd (inclusive).
    // False, handing over nothing, when a run follows the gap and its first
    // length field lies inside an AAC frame of the gap's audio.
    bool handOverGap(std::int64_t gapStart, std::int64_t gapEnd, ScanBuffer& input, bool runFollows = false);
    // Where the AAC audio in front of a clip's first picture at `position`
    // begins: right after the media data header before it; 0 when none
    // lies near or the audio is not AAC.
    std::int64_t leadingAacStart(std::int64_t position, ScanBuffer& input) const;
    // The sound of a gap, or of a stretch of it between data chunks, as handOverGap.
    bool handOverSound(std::int64_t gapStart, std::int64_t gapEnd, ScanBuffer& input, bool runFollows);
    // Narrows an AAC gap by its leading zeros (see avc1::skipGapZeros).
    void skipAacZeros(ScanBuffer& input, std::int64_t& start, std::int64_t& size);
    void handOverPictures(const std::vector<NalUnit>& run, ScanBuffer& input);
    // Holds a first field back until the next picture says whether it completes the frame.
    void takeCodedPicture(ScanBuffer& input, const CodedPicture& picture);
    // Whether the unit at offset, after a run, is one cut off by the end of the input.
    bool partnerCutOff(std::int64_t offset, ScanBuffer& input);
    // Warns once when a taken slice cannot lie in a picture of the
    // parameter sets in force.
    void noteSliceStart(std::int64_t offset, std::uint32_t firstMbInSlice);
    // Counts the slices found whose headers do not read with the parameter
    // sets in force, and warns once when they are most of them.
    void noteSliceHeader(std::int64_t offset, bool parsed);
    void addPicture(ScanBuffer& input, const CodedPicture& picture);

    std::uint32_t m_sliceTypeCount[sliceTypes] = {};
    std::uint32_t m_sliceTypeAvgLen[sliceTypes] = {};
    std::uint32_t m_acceptedSlices = 0;
    std::uint32_t m_prevFrameNum = 0;
    // The longest slice that passed the checks of option "single".
    std::uint32_t m_longestCheckedSlice = 0;
    NalDecoder m_nalDecoder;
    std::int32_t m_audioChunkSize = 0;
    // Size rules that follow the reference's largest picture, and the slice
    // types its pictures hold, which are never refused as unseen.
    std::uint32_t m_sliceLengthLimit = avc1::defaultSliceLengthLimit;
    std::uint32_t m_checkedSliceLength = avc1::defaultCheckedSliceLength;
    SliceShape m_refSlices;
    // The composition offsets from the pictures' order counts.
    PictureOrderTiming m_timing;
    std::optional<CodedPicture> m_firstField;
    // Whether the last analyse() went on to take the run it collected.
    bool m_tookRun = true;
    bool m_toldSliceMisfit = false;
    bool m_toldSeveralSlices = false;
    std::uint64_t m_picturesTaken = 0;
    std::uint64_t m_picturesOfRunLength = 0;
    std::uint32_t m_parsedSlices = 0;
    std::uint32_t m_unparsedSlices = 0;
    std::int64_t m_firstUnparsedSlice = -1;
    std::int64_t m_unreadCountedTo = 0;
    // The byte after the last run taken, in any clip.
    std::int64_t m_lastRunEnd = 0;
    AacFrameWalker m_aacAfterUnread;
    ReadBuffer m_aacAfterBytes;
    std::vector<std::int64_t> m_aacAfterFrames;
    // Read buffers kept for the scan: unit heads (and zero padding), whole runs.
    ReadBuffer m_headBytes;
    ReadBuffer m_runBytes;
    ReadBuffer m_indexBytes;
    ReadBuffer m_longUnitBytes;
    // The audio between runs: AAC frames, or else each gap as one sample;
    // chunk by chunk for tracks of several codecs.
    AacGapHandover m_aacAudio;
    WholeGapHandover m_wholeAudio;
    ForeignAacCheck m_foreignAac;
    InterleavedTracksHandover m_tracksAudio;
    // The samples of the reference's data tracks among the sound.
    DataTrackGaps m_dataGaps;
};
