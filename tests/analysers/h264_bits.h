/*
 * The builders turn a plain struct of syntax fields into one unit: they write the fields in
 * bitstream order through BitWriter, close the payload with finish() and pass it to nal(), which
 * adds the header byte and escapes the rest. The result carries neither a start code nor a length
 * prefix. Nothing ties the structs together: the widths and flags in Slice have to repeat what the
 * SPS and PPS say, or a parser reads the slice header out of step.
 */
#pragma once
// Builds H.264 NAL units bit by bit for the tests: an MSB-first writer with
// Exp-Golomb codes, emulation prevention, and small SPS/PPS/slice builders.

#include <cstdint>
#include <functional>
#include <vector>

namespace h264test {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    // Writes the low `count` bits of value, highest first; bits above them are dropped. The count
    // may be at most 64, the width of the shifted value.
    BitWriter& bits(std::uint32_t count, std::uint64_t value)
    {
        for (std::uint32_t i = count; i-- > 0;) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& bit(std::uint64_t value)
    {
        if (m_used == 0) m_bytes.push_back(0);
        if (value) m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> m_used);
        m_used = (m_used + 1) % 8;
        return *this;
    }
    BitWriter& ue(std::uint64_t value)
    {
        // Exp-Golomb: value + 1 in binary, after one zero fewer than it has digits. 4 gives code 5
        // (101), length 2, and so 00101; 0 gives the single bit 1.
        const std::uint64_t code = value + 1;
        std::uint32_t length = 0;
        while ((code >> length) > 1) ++length;
        bits(length, 0);
        return bits(length + 1, code);
    }
    BitWriter& se(std::int64_t value)
    {
        // Positive values take the odd codes and the others the even ones: 1 becomes 1, -1 becomes
        // 2, -8 becomes 16.
        return ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value));
    }
    bool aligned() const { return m_used == 0; }
    // rbsp_stop_one_bit and alignment.
    Bytes finish()
    {
        // The stop bit is written even when the payload is aligned, which then gains a byte 0x80.
        // A second call would append another one, so finish a writer once.
        bit(1);
        while (m_used != 0) bit(0);
        return m_bytes;
    }

private:
    Bytes m_bytes;
    std::uint32_t m_used = 0;
};

// Inserts 03 after every 00 00 that a byte of 0 to 3 follows.
inline Bytes escape(const Bytes& rbsp)
{
    Bytes out;
    std::uint32_t zeros = 0;
    for (std::uint8_t byte : rbsp) {
        // The inserted 03 breaks the run, so counting restarts: 00 00 00 00 becomes 00 00 03 00
        // 00.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// refIdc has room for 0 to 3 and type for 0 to 31; 3 and 7 give the header 0x67.
inline Bytes nal(std::uint32_t refIdc, std::uint32_t type, const Bytes& rbsp)
{
    Bytes out {static_cast<std::uint8_t>((refIdc << 5) | type)};
    const Bytes payload = escape(rbsp);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

struct Sps {
    std::uint32_t profile = 77;
    std::uint32_t constraintFlags = 0; // six bits
    std::uint32_t reservedBits = 0; // two bits
    std::uint32_t chromaFormat = 1;
    std::uint32_t scalingLists = 0; // lists present in the SPS, each with one delta
    std::uint64_t log2MaxFrameNumMinus4 = 0;
    std::uint64_t pocType = 0;
    std::uint64_t log2MaxPocLsbMinus4 = 0;
    bool deltaAlwaysZero = false;
    std::int32_t offsetForNonRefPic = 0;
    std::int32_t offsetForTopToBottomField = 0;
    std::vector<std::int32_t> offsetForRefFrame;
    // Any other value is written as it stands, so the count can disagree with the offsets that
    // follow.
    std::uint64_t refFramesInCycle = ~0ull; // ~0: the size of offsetForRefFrame
    bool frameMbsOnly = true;
};

// For the profiles named here the SPS has chroma format, bit depths and scaling lists between its
// id and the frame number size.
inline bool hasChromaBlock(std::uint32_t profile)
{
    for (std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (p == profile) return true;
    return false;
}

inline Bytes makeSps(const Sps& s)
{
    BitWriter w;
    w.bits(8, s.profile).bits(6, s.constraintFlags).bits(2, s.reservedBits).bits(8, 30).ue(0);
    if (hasChromaBlock(s.profile)) {
        w.ue(s.chromaFormat);
        if (s.chromaFormat == 3) w.bit(0);
        w.ue(0).ue(0).bit(0);
        w.bit(s.scalingLists != 0);
        if (s.scalingLists != 0) {
            const std::uint32_t lists = s.chromaFormat == 3 ? 12 : 8;
            for (std::uint32_t i = 0; i < lists; ++i) {
                const bool present = i < s.scalingLists;
                w.bit(present);
                // delta 0 for the first entry, then -8 ends the list (nextScale 0).
                if (present) w.se(0).se(-8);
            }
        }
    }
    w.ue(s.log2MaxFrameNumMinus4).ue(s.pocType);
    if (s.pocType == 0) w.ue(s.log2MaxPocLsbMinus4);
    if (s.pocType == 1) {
        w.bit(s.deltaAlwaysZero).se(s.offsetForNonRefPic).se(s.offsetForTopToBottomField);
        w.ue(s.refFramesInCycle == ~0ull ? s.offsetForRefFrame.size() : s.refFramesInCycle);
        for (std::int32_t offset : s.offsetForRefFrame) w.se(offset);
    }
    // One reference frame, no gaps in frame_num, 20 macroblocks across and 15 map units down:
    // 320x240, or 320x480 when frameMbsOnly is off.
    w.ue(1).bit(0).ue(19).ue(14).bit(s.frameMbsOnly);
    if (!s.frameMbsOnly) w.bit(0);
    w.bit(1).bit(0).bit(0);
    return nal(3, 7, w.finish());
}

struct Pps {
    std::uint64_t id = 0;
    bool cabac = false;
    bool bottomFieldPicOrder = false;
    std::uint64_t refsL0 = 0; // num_ref_idx_l0_default_active_minus1
    std::uint64_t refsL1 = 0;
    bool weightedPred = false;
    std::uint32_t weightedBipred = 0;
    std::int32_t initQp = 0; // pic_init_qp_minus26
    bool deblockingControl = true;
};

inline Bytes makePps(const Pps& p)
{
    BitWriter w;
    w.ue(p.id).ue(0).bit(p.cabac).bit(p.bottomFieldPicOrder).ue(0).ue(p.refsL0).ue(p.refsL1);
    w.bit(p.weightedPred).bits(2, p.weightedBipred).se(p.initQp).se(0).se(0).bit(p.deblockingControl).bit(0).bit(0);
    return nal(3, 8, w.finish());
}

inline Bytes makePps(bool bottomFieldPicOrder)
{
    Pps pps;
    pps.bottomFieldPicOrder = bottomFieldPicOrder;
    return makePps(pps);
}

struct Slice {
    std::uint32_t type = 1;
    std::uint32_t refIdc = 2;
    std::uint64_t firstMb = 0;
    std::uint64_t sliceType = 5;
    std::uint64_t ppsId = 0;
    std::uint32_t frameNum = 0;
    // This and pocLsbBits are the SPS's minus-4 values plus 4, so both defaults match a default
    // Sps.
    std::uint32_t frameNumBits = 4;
    bool fieldPic = false;
    bool bottomField = false;
    bool frameMbsOnly = true;
    std::uint64_t idrPicId = 0;
    std::uint32_t pocType = 0;
    std::uint32_t pocLsb = 0;
    std::uint32_t pocLsbBits = 4;
    bool bottomFieldPicOrder = false;
    bool deltaAlwaysZero = false;
    std::int32_t deltaBottom = 0;
    std::int32_t delta0 = 0;
    std::int32_t delta1 = 0;
    // The header's fields after the order counts; then, with cabac, the
    // alignment bits (ones unless alignWith says otherwise).
    std::function<void(BitWriter&)> tail;
    bool cabac = false;
    std::uint32_t alignWith = 1;
};

inline Bytes makeSlice(const Slice& s)
{
    BitWriter w;
    w.ue(s.firstMb).ue(s.sliceType).ue(s.ppsId).bits(s.frameNumBits, s.frameNum);
    if (!s.frameMbsOnly) {
        w.bit(s.fieldPic);
        if (s.fieldPic) w.bit(s.bottomField);
    }
    if (s.type == 5) w.ue(s.idrPicId);
    // A field picture has just one order count, so the bottom field's delta is left out.
    const bool bottomDeltas = s.bottomFieldPicOrder && !s.fieldPic;
    if (s.pocType == 0) {
        w.bits(s.pocLsbBits, s.pocLsb);
        if (bottomDeltas) w.se(s.deltaBottom);
    } else if (s.pocType == 1) {
        if (!s.deltaAlwaysZero) w.se(s.delta0);
        if (bottomDeltas) w.se(s.delta1);
    }
    if (s.tail) {
        s.tail(w);
        while (s.cabac && !w.aligned()) w.bit(s.alignWith);
    }
    // Some slice data so that the unit is not cut short.
    w.bits(32, 0x9A5A5A5A);
    return nal(s.refIdc, s.type, w.finish());
}

} // namespace h264test
