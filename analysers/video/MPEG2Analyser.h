#pragma once
// MPEG-2 video elementary streams ('MPG2', the XDCAM codes, MPEG-2 in MP4).
// The bytes from one sequence header of the movie's picture size to the next
// form a stretch, cut into one sample per picture with a composition offset
// from its temporal_reference. A picture ends where the slices of its last
// row end; the bytes from there to the next start code that opens a picture
// or sequence are audio. A picture whose slices do not read to its end runs
// to the next picture start code (or to audio that the audio analysers found
// inside it), and when it is the last of a stretch longer than the largest
// reference sample, one reference audio chunk ends the stretch. AAC audio is
// left to the AAC analyser. The analyser never takes a position.

#include "analysers/audio/handover/GapAudioHandover.h"
#include "analysers/video/MPEG2Pieces.h"
#include "analysers/video/StartCodeAnalyser.h"
#include "core/read_buffer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class MPEG2Analyser : public StartCodeAnalyser {
public:
    MPEG2Analyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the stretch after the last sequence header.
    void endClip(std::int64_t end, ScanBuffer& input) override;
    std::string name() override { return "MPEG2Analyser"; }

    // A longer distance between two sequence headers is no stretch of
    // pictures; it is passed over without samples.
    static constexpr std::int64_t maxStretchBytes = 0x4000000;

private:
    // The stretch from ScanState::frameStart up to end (exclusive). Its audio
    // chunk lies at its end, or, when the clip ends there, before the last
    // picture start that the chunk fits in front of.
    void closeStretch(std::int64_t end, ScanBuffer& input, bool clipEnds);
    // Whether the reference gave a real audio chunk layout.
    bool hasAudioLayout() const;
    // When the last picture's end was not read: the reference's audio chunk
    // in front of the stretch end (or, at the end of a clip, of the last
    // picture start it fits before), never over a picture whose end was read;
    // the last piece then ends before it.
    void placeAudioChunk(std::vector<MPEG2Piece>& pieces, std::span<const std::uint8_t> bytes, ScanBuffer& input,
        bool clipEnds);
    // The pictures of a stretch of cs bytes and the gaps after them, in file order.
    void handOverPieces(const std::vector<MPEG2Piece>& pieces, std::int64_t cs, ScanBuffer& input, bool clipEnds);
    // Where a piece's picture ends (with its zero stuffing) and where the
    // audio of the gap after it is taken from, in a stretch of cs bytes.
    struct GapSplit {
        std::int64_t pictureEnd;
        std::int64_t audioFrom;
    };
    GapSplit splitGap(const MPEG2Piece& piece, bool trailing, std::int64_t cs) const;
    // The audio of the gap [from, to): the audio after the clip's last picture when `trailing`.
    void handOverGap(std::int64_t from, std::int64_t to, ScanBuffer& input, bool trailing);

    std::int64_t m_lastSlicePos = 0;
    std::uint32_t m_lastStartCode = 0;
    // Kept for the scan: a read allocates nothing.
    ReadBuffer m_headerBytes;
    ReadBuffer m_stretchBytes;
    // The audio chunk that ends a stretch.
    GapAudioHandover m_audio;
};

// Where an audio chunk of chunkBytes ends a clip's last stretch of `size`
// bytes: in front of the stretch end or of the last picture start code it
// fits before with no start code inside it (pictures are dense with slice
// start codes); -1 when there is no such place.
std::int64_t lastAudioChunk(const std::uint8_t* bytes, std::int64_t size, std::int64_t chunkBytes);
