#pragma once
// AAC audio: finds chunks of raw AAC frames with the FAAD2 decoder, which
// alone decides where a frame ends. The H.264 and H.265 analysers derive from
// it to cut the audio between their video samples with the same scanner.

#include "analysers/AacCandidateWalks.h"
#include "analysers/AacFrameWalker.h"
#include "analysers/AacWalkAhead.h"
#include "analysers/StreamAnalyser.h"
#include "core/read_buffer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class ScanBlock;

class AACAnalyser : public StreamAnalyser {
public:
    AACAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    void othersProbeNothingBefore(std::int64_t end) override { m_othersClearEnd = end; }
    // Only a chunk handed over changes what others see.
    bool changedOthers() const override { return m_handedOver; }
    bool isActive() override;
    std::string name() override { return "AACAnalyser"; }

    // Decodes frame after frame from offset, within maxBytes (at most 8 MiB)
    // of the bytes the input really holds. boundaries becomes the start
    // offset and the end of each frame (at most 5000 entries). The bytes the
    // frames cover, or -1 (boundaries untouched) when the decoder cannot be
    // initialised with the movie's AudioSpecificConfig.
    std::int32_t scanFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
        std::vector<std::int64_t>& boundaries);

    static constexpr std::uint32_t maxScanBytes = 0x800000;
    // Bytes walked from a candidate chunk start.
    static constexpr std::uint32_t chunkWalkBytes = 5000;
    static constexpr std::size_t maxBoundaries = AacFrameWalker::maxBoundaries;

protected:
    // Hands every frame between neighbouring boundaries to the output movie,
    // each logged with `label`, offset and size right-aligned in the widths
    // given (0: no padding).
    void addFrames(ScanBuffer& input, const std::vector<std::int64_t>& boundaries, const char* label,
        int offsetWidth, int sizeWidth);

    // Last byte of the last chunk accepted; the probe refuses up to here.
    std::int64_t m_lastEnd = 0;

    // Walks decoded ahead of the scan on other threads, when started.
    std::unique_ptr<AacWalkAhead> m_walkAhead;

private:
    // The chunk at offset, handed over when its walk makes one.
    void analyseAt(std::int64_t offset, ScanBuffer& input);
    // After a walk at offset found no chunk: refuses the positions after it
    // whose walks read the same bytes.
    void refuseRepeatedBytes(std::int64_t offset, ScanBuffer& input);
    // Frames in a reference chunk (0 without one).
    std::int32_t chunkFrames() const;
    // Whether a walk with these boundaries makes a chunk.
    bool isChunk(std::span<const std::int64_t> boundaries, ScanBuffer& input) const;
    // After a walk at offset found no chunk: the next position to analyse
    // in this call, or `end` to leave the rest to the scan loop. Candidates
    // passed over are refused by the probe from then on.
    std::int64_t walkOn(std::int64_t offset, std::int64_t end, ScanBuffer& input);
    // Set before analyse(): up to where no other analyser wants a position.
    std::int64_t m_othersClearEnd = 0;
    // Positions before it were settled by a walk-on.
    std::int64_t m_settledBefore = 0;

    // Where the video takes no positions, the scan stops at every candidate:
    // their walks are done ahead, from `from` on. Tried once the video is known.
    void startCandidateWalks(const ScanBuffer& input, std::int64_t from);
    bool m_candidateWalksTried = false;
    std::unique_ptr<AacCandidateWalks> m_candidateWalks;
    // Whether the last analyse() handed over a chunk; true for the
    // analysers built on this one, whose analyse() is their own.
    bool m_handedOver = true;
    // The decoder configuration of the movie's audio, made again only when it changes.
    const AacDecoder::Config& audioConfig();
    AacDecoder::Config m_audioConfig;

    AacFrameWalker m_walker;
    ReadBuffer m_frameBytes;
};
