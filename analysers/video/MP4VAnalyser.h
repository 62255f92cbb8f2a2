#pragma once
// MPEG-4 Part 2 video ('mp4v'): a sample runs from one VOP start code
// (00 00 01 B6), or the headers right in front of it, to where its last
// macroblock ends; the bytes from there to the next sample are audio, handed
// over in whole PCM frames or reference chunks. A VOP whose macroblocks do
// not read to their end runs to the next sample. AAC is left to the AAC
// analyser, whose chunks end the VOPs before them (their macroblocks are not
// read then).
// Composition offsets follow from the VOP coding types: a reference picture
// is held back until the B-VOPs after it are known, with the audio after it.
// It never takes a position.

#include "analysers/audio/handover/GapAudioHandover.h"
#include "analysers/video/StartCodeAnalyser.h"
#include "core/read_buffer.h"
#include "mpeg4/VopEnd.h"

#include <cstdint>
#include <string>
#include <vector>

class MP4VAnalyser : public StartCodeAnalyser {
public:
    MP4VAnalyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    // Hand over the VOP still open.
    void endClip(std::int64_t end, ScanBuffer& input) override;
    std::string name() override { return "MP4VAnalyser"; }

private:
    // Logs the VOP header at offset; its vop_coding_type.
    std::uint32_t readHeader(std::int64_t offset, ScanBuffer& input) const;
    // At a header start code: remembers where the headers before the next
    // VOP begin; false at a VOP start code.
    bool takeHeader(std::int64_t offset, ScanBuffer& input);
    // Whether a start code at offset continues the chain of headers.
    bool followsLastHeader(std::int64_t offset) const;
    // The open VOP, ending where its macroblocks end, at its end mark or
    // else at lastByte; the audio after it is the clip's last when `clipEnds`.
    void closeVop(std::int64_t lastByte, ScanBuffer& input, bool clipEnds);
    // Where the open VOP's macroblocks end (exclusive), read from its start
    // code up to lastByte; 0 when they do not read to their end.
    std::int64_t readVopEnd(std::int64_t lastByte, ScanBuffer& input);
    // The reference's video object layer, before the first VOP.
    void loadReferenceLayer();
    // A video object layer header in the stream at offset; false when it
    // is none of this movie's.
    bool takeLayer(std::int64_t offset, ScanBuffer& input);
    // The VOPs held back, with their composition offsets, and the audio after each.
    void handOverPending(ScanBuffer& input);

    struct PendingVop {
        std::int64_t offset;
        std::int32_t size;
        bool bidirectional;
        // The audio after it, [gapStart, gapEnd); after the clip's last VOP when `trailing`.
        std::int64_t gapStart;
        std::int64_t gapEnd;
        bool trailing;
        bool intra;  // an I-VOP, a key picture
    };
    // The audio after a VOP, where the movie's audio is the kind handed over here.
    void handOverGap(ScanBuffer& input, const PendingVop& vop);
    // The last reference picture and the B-VOPs after it, in decoding order.
    std::vector<PendingVop> m_pending;
    bool m_openIsBidirectional = false;
    bool m_openIsIntra = false;

    // The first start code of the chain of headers since the open VOP (0 =
    // none), and the last one.
    std::int64_t m_headerStart = 0;
    std::int64_t m_lastHeader = 0;
    std::uint8_t m_lastHeaderCode = 0;

    // Where the open VOP's start code stands.
    std::int64_t m_vopOffset = 0;
    mpeg4::VopReader m_reader;
    bool m_referenceLayerLoaded = false;
    // Kept for the scan: a read allocates nothing.
    ReadBuffer m_vopBytes;
    GapAudioHandover m_audio;
};

bool matchBytes4(const std::uint8_t* p, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
