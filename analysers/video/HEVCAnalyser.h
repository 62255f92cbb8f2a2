#pragma once
// H.265 as 'hvc1' movies store it: NAL units each behind a 4-byte big-endian
// length. The analyser takes slice segments that parse against the
// reference's parameter sets, and the parameter sets, delimiters and SEI
// units around them; it groups the units into pictures, gives each picture a
// composition offset from its picture order count, and hands every picture
// and the audio between pictures to the output movie as soon as the picture
// is complete.

#include "analysers/framing/HEVCLayout.h"
#include "analysers/StreamAnalyser.h"
#include "analysers/audio/handover/AacGapHandover.h"
#include "analysers/audio/handover/InterleavedTracksHandover.h"
#include "analysers/audio/handover/WholeGapHandover.h"
#include "analysers/audio/gap/DataTrackGaps.h"
#include "core/logging.h"
#include "h265/H265Header.h"
#include "h265/HevcReader.h"
#include "h265/SPS.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class HEVCAnalyser : public StreamAnalyser {
public:
    HEVCAnalyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
                                std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hands over the last picture and the audio after it.
    void finish(ScanBuffer& input) override;
    void start() override;
    bool isActive() override;
    std::string name() override { return "HEVCAnalyser"; }
    virtual void reset();

    // The unit tests of HEVCLayout.h.
    static constexpr bool isAcceptedNalType(std::uint8_t type) { return hevc::isAcceptedNalType(type); }
    static std::uint32_t minNalLength(const H265Header& record);
    static constexpr std::uint32_t maxNalLength = hevc::maxNalLength;
    static constexpr std::uint32_t absoluteSliceLength = hevc::absoluteSliceLength;
    static constexpr std::uint32_t sliceLengthLimit(std::uint64_t largest) { return hevc::sliceLengthLimit(largest); }
    // Where the media data atom is looked for.
    static constexpr std::int64_t mdatSearchEnd = 0x100000;
    // Units a slice is compared with.
    static constexpr std::size_t sanitySlices = 10;

private:
    // --- finding units (HEVCAnalyser.cpp)
    void checkMdatStart(std::int64_t offset, const std::uint8_t* window, std::uint32_t available);
    void resolveMdatStart(ScanBuffer& input);
    // True when the unit's place decides: *taken tells whether the position was taken.
    bool checkNalPlacement(std::int64_t offset, ScanBuffer& input, bool* taken);
    std::int64_t dataEnd(const ScanBuffer& input) const;
    // The unit's first bytes hold the atoms of an index (another recording's moov).
    bool startsInsideIndex(ScanBuffer& input);
    // The unit's header is the start of the length field of a longer unit.
    bool isInsideLongerUnit(ScanBuffer& input);
    void refuse(Logger::Level level, const std::string& cause);
    std::shared_ptr<HEVC::NALUnit> parseUnit(ScanBuffer& input);
    std::int64_t computePoc(const std::shared_ptr<HEVC::NALUnit>& unit);
    std::uint32_t getLog2MaxPocLsb(const HEVC::Slice& slice);
    bool checkSliceSanity(const H265Header& cur);
    void addNal(const H265Header& record);
    // Whether a unit right behind this one could still belong to its picture.
    bool pictureMayContinue(const H265Header& record, ScanBuffer& input) const;
    // Whether a picture follows a prefix unit, behind it or behind more prefix units.
    bool pictureFollows(const H265Header& record, ScanBuffer& input) const;
    void loadRefParameterSets();
    std::shared_ptr<HEVC::SPS> getActiveSps();
    void dropUnitsBeforeMdat(std::int64_t offset);
    // The length and header tests of the probe, on the 7 bytes at p: of a
    // unit a run may start with, and of any unit, right behind another.
    bool looksLikeUnit(const std::uint8_t* p) const;
    bool looksLikeRunUnit(const std::uint8_t* p) const;
    // Whether a unit whose probe position is offset follows the last unit taken.
    bool continuesRun(std::int64_t offset) const;
    // A unit of a type the scan cannot parse belongs to the picture it continues.
    bool opaqueUnitFits(ScanBuffer& input) const;
    // The units taken and what was learnt from them; the previous picture too.
    void forgetUnits();
    // Samples wait until the media data atom is known or its search is over:
    // units in front of it are dropped when it is found.
    bool handOverAllowed(std::int64_t offset) const;

    // --- the reference's picture tracks after the first (HEVCPictureTracks.cpp)
    void loadPictureTracks();
    // The slice parsed against the parameter sets of the picture track the
    // units in front of it name, else of the first track, else of another;
    // m_current.pictureTrack tells whose.
    std::shared_ptr<HEVC::NALUnit> parseSlice(ScanBuffer& input);
    // The picture track m_current belongs to: that of the in-band SPS in
    // front of its picture, of the slice it continues or of the picture it
    // follows, else that of the parameter sets its slice parsed against.
    std::int32_t pictureTrackOfCurrent() const;
    // The other picture track whose parameter sets declare the picture size
    // of `sps`; -1 for the first track's size or an unknown one.
    std::int32_t trackOfSize(const HEVC::SPS& sps) const;
    // Follows the in-band SPS in front of the next picture as units are taken.
    void notePrefixTrack(const H265Header& record);
    void clearPictureTrackErrors();

    // --- pictures and samples (HEVCPictures.cpp)
    // Emits every sample whose end is known; at the end of the scan, all.
    void assemble(ScanBuffer& input, bool atEnd);
    enum class SampleEnd { Wait, Continues, Ends, Drop };
    // Whether unit i ends the open sample; Wait when the unit after it is
    // needed and not found yet; Drop when the open sample ends with unit i
    // and holds no picture (prefix units in front of a gap).
    SampleEnd endsVideoSample(std::size_t i, bool atEnd);
    void emitVideoSample(ScanBuffer& input, std::size_t last);
    // The open sample, up to `end`, as a picture of another picture track than the first.
    void emitOtherTrackPicture(ScanBuffer& input, const H265Header& firstSlice, std::uint64_t end);
    void closeSample(std::size_t last);
    void emitPreamble(ScanBuffer& input);
    void openSample(ScanBuffer& input, std::size_t first);
    std::int64_t compositionOffset(std::int64_t poc);
    std::uint64_t endOf(std::size_t i) const;
    // The audio of [start, end); tail: the gap after the last picture.
    void emitAudioSamples(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail = false);
    // The sound of a gap, or of a stretch of it between data chunks.
    void emitSoundSamples(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail);
    // The AAC frames of [start, end), and a meta sample where none covers
    // it; where the rest to hand over whole begins (`end`: no rest).
    std::uint64_t emitAacFrames(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail);
    // The gap chunk by chunk, each to the audio track of its codec.
    void emitTracksChunks(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail);
    void addMetaSample(ScanBuffer& input, std::uint64_t start, std::uint64_t end);
    // [start, end) as one audio sample.
    void emitRemainingSection(ScanBuffer& input, std::uint64_t start, std::uint64_t end, bool tail);
    bool isNonZeroBlock(ScanBuffer& input, std::uint64_t offset, std::uint64_t length);
    void setDefaults();
    bool sameClip() const;

    HevcReader m_reader;
    // Parameter sets met in the data are checked against a reader of their
    // own, so that they never replace the reference's.
    HevcReader m_inBandReader;
    // Units taken and not yet handed over, in file order; m_units[0] opens
    // the sample being assembled.
    std::vector<H265Header> m_units;
    std::size_t m_nextUnit = 0;
    // The last parsed slices taken, newest last, for the sanity check.
    std::deque<H265Header> m_recentSlices;
    H265Header m_lastTaken;
    std::shared_ptr<HEVC::NALUnit> m_prevTid0Pic;
    std::uint64_t m_unitsTaken = 0;
    std::uint64_t m_slicesTaken = 0;
    std::int64_t m_lastEnd = -1;  // end of the last unit taken (exclusive)
    std::int32_t m_prefixSize = 0;
    std::uint64_t m_mdatStart = 0;
    std::int64_t m_mdatTypeAt = -1;  // "mdat" seen here; its size field still to be read
    std::shared_ptr<HEVC::SPS> m_activeSps;
    H265Header m_current;
    // A reader with the parameter sets of each picture track after the first.
    std::vector<std::unique_ptr<HevcReader>> m_trackReaders;
    // The track an in-band SPS in front of the next picture names.
    std::int32_t m_prefixTrack = -1;
    // Follows the reference's largest picture.
    std::uint32_t m_sliceLengthLimit = maxNalLength;

    // Sample assembly.
    bool m_sampleOpen = false;
    std::uint64_t m_sampleStart = 0;
    std::uint64_t m_prevSampleEnd = 0;
    bool m_anyUnitHandled = false;
    std::uint64_t m_sampleIndex = 0;
    std::int64_t m_basePoc = -1;
    std::uint64_t m_baseIndex = 0;
    std::int32_t m_clip = 0;
    std::uint64_t m_unitCount = 0;
    // The audio between pictures: AAC frames, and as one sample a gap of
    // other audio, a short one or the rest after its frames.
    AacGapHandover m_aacAudio;
    WholeGapHandover m_wholeAudio;
    // Chunk by chunk for audio tracks of several codecs.
    InterleavedTracksHandover m_tracksAudio;
    // The samples of the reference's data tracks among the sound.
    DataTrackGaps m_dataGaps;
};
