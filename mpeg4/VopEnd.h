#pragma once
// Where an MPEG-4 Part 2 video object plane (VOP) ends: the byte after the
// stuffing that follows its last macroblock, found by reading every
// macroblock as a decoder would. The bytes after that end up to the next
// start code are no part of the picture (muxers put audio there).
// Data partitioning, reversible codes, interlace, sprites, quarter samples,
// shapes other than a rectangle and scalability are not read: such a VOP tells no end.

#include "mpeg4/VideoObjectLayer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mpeg4 {

struct VopEnd {
    // 0 when the VOP was not read to its end.
    std::size_t end = 0;
    // Why not, for the log.
    const char* failure = nullptr;
    std::uint32_t vop_coding_type = 0;
};

// Reads the VOPs of one stream in decoding order: a B-VOP skips the
// macroblocks that the reference VOP before it left not coded.
class VopReader {
public:
    // The layer whose VOPs follow; null when it cannot be read.
    const char* setLayer(const VideoObjectLayer& layer);
    bool hasLayer() const { return m_macroblocks > 0; }

    // The end of the VOP whose start code begins `bytes`, counted from that
    // start code; `bytes` reach at least to the end of the VOP.
    VopEnd read(std::span<const std::uint8_t> bytes);

    // A VOP that was not read came between: B-VOPs after it cannot be read.
    void forgetReference() { m_referenceKnown = false; }

private:
    VideoObjectLayer m_layer;
    std::uint32_t m_macroblocks = 0;
    bool m_referenceKnown = false;
    // The macroblocks the last reference VOP coded, in order.
    std::vector<std::uint32_t> m_referenceCoded;
    std::vector<std::uint32_t> m_everyMacroblock;
    std::vector<std::uint32_t> m_coded;
};

} // namespace mpeg4
