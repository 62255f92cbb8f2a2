#pragma once
// MPEG-4 Part 2 video ('mp4v'): a sample runs from one VOP start code
// (00 00 01 B6), or the headers right in front of it, to the next, or to the
// audio chunk that the AAC analyser found after it. The analyser hands over no audio itself: it switches the
// AAC analyser on. Composition offsets follow from the VOP coding types: a
// reference picture is held back until the B-VOPs after it are known. It
// never takes a position.

#include "analysers/video/StartCodeAnalyser.h"

#include <cstdint>
#include <string>
#include <vector>

class MP4VAnalyser : public StartCodeAnalyser {
public:
    MP4VAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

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
    // The open VOP, ending at its end mark or else at lastByte.
    void closeVop(std::int64_t lastByte, ScanBuffer& input);
    // The VOPs held back, with their composition offsets.
    void handOverPending(ScanBuffer& input);

    struct PendingVop {
        std::int64_t offset;
        std::int32_t size;
        bool bidirectional;
    };
    // The last reference picture and the B-VOPs after it, in decoding order.
    std::vector<PendingVop> m_pending;
    bool m_openIsBidirectional = false;

    // The first start code of the chain of headers since the open VOP (0 =
    // none), and the last one.
    std::int64_t m_headerStart = 0;
    std::int64_t m_lastHeader = 0;
    std::uint8_t m_lastHeaderCode = 0;
};

bool matchBytes4(const std::uint8_t* p, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
