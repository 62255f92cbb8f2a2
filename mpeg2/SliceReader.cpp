/*
 * Parses a slice's variable-length codes just far enough to know how many bits each macroblock
 * takes. pictureLayout turns the headers into the dimensions and flags the parser needs, sliceRow
 * maps a start code to a row, and readSlice runs a Reader over the slice. The Reader keeps one bit
 * position and one macroblock address, and both only move forward. Syntax elements must be
 * consumed in exact stream order, because one wrong length shifts everything after it; any invalid
 * code therefore gives up the whole slice.
 */
#include "mpeg2/SliceReader.h"

#include "mpeg2/SliceBits.h"
#include "mpeg2/VlcTables.h"


namespace mpeg2 {
namespace {
constexpr std::uint32_t kMacroblockEscapeBits = 0x008; // 0000 0001 000
constexpr unsigned kMaxCoefficientIndex = 63;
constexpr unsigned kMaxFCode = 9;

// How a macroblock's motion vectors are sent (6.3.17.1, tables 6-17 and 6-18).
struct MotionShape {
    // Vectors sent per direction, 1 or 2.
    unsigned count = 1;
    // Field vectors carry a motion_vertical_field_select bit, except in dual prime.
    bool fieldFormat = false;
    bool dualPrime = false;
};

// Parser for a single slice: it is built, run once and dropped. Its helpers return false on an
// invalid code, and run then returns an empty SliceRead.
class Reader {
public:
    Reader(std::span<const std::uint8_t> slice, const PictureLayout& layout)
        : m_bits(slice)
        , m_layout(layout)
        , m_frame(layout.coding.picture_structure == kFramePicture)
        , m_blockCount(layout.chroma_format == kChroma444 ? 12 : layout.chroma_format == kChroma422 ? 8 : 6)
        , m_lastMacroblock(static_cast<int>(layout.macroblocks()) - 1)
    {
    }

    SliceRead run(int row)
    {
        if (!header()) return {};
        // Starts one before the row's first macroblock, since the first increment is at least 1.
        // With 45 macroblocks per row, row 2 starts at address 89 and m_rowEnd is 135.
        m_address = row * static_cast<int>(m_layout.mb_width) - 1;
        m_rowEnd = (row + 1) * static_cast<int>(m_layout.mb_width);
        for (bool first = true;; first = false) {
            // Bits past the end read as 0 and may still form valid codes, so a macroblock counts
            // only if the position stayed inside the slice.
            if (!macroblock(first) || m_bits.overrun()) return {};
            // Tested before the zero bits, because other data may follow the picture's last
            // macroblock directly.
            if (m_address == m_lastMacroblock) return {true, m_bits.position(), true};
            if (m_bits.peek(23) == 0) return {true, m_bits.position(), false};
        }
    }

private:
    bool vlc(const VlcTable& table, std::int16_t& value)
    {
        // The lookup takes the longest code's width, but only the matched code's own length is
        // consumed. Length 0 means that no code matches.
        const VlcEntry& entry = table.lookup(m_bits.peek(table.maxBits()));
        if (entry.length == 0) return false;
        m_bits.skip(entry.length);
        value = entry.value;
        return true;
    }

    bool header()
    {
        m_bits.skip(32);
        // sliceRow has already used these three bits for the row.
        if (m_layout.vertical_position_extension) m_bits.skip(3);
        if (m_bits.read(5) == 0) return false; // quantiser_scale_code
        // A flag of 0 is left in place, as that same bit is then the extra_bit_slice read by the
        // loop below.
        if (m_bits.peek(1) != 0) m_bits.skip(9); // intra_slice_flag, intra_slice, reserved_bits
        while (m_bits.read(1) != 0) { // extra_bit_slice
            m_bits.skip(8);
            if (m_bits.overrun()) return false;
        }
        return true;
    }

    bool addressIncrement(bool first)
    {
        int increment = 0;
        // Each escape adds 33 to the increment that follows: two escapes and a 5 make 71.
        while (m_bits.peek(11) == kMacroblockEscapeBits) {
            m_bits.skip(11);
            increment += 33;
            // Stops a long chain of escapes as soon as it would leave the row.
            if (increment >= m_rowEnd - m_address) return false;
        }
        std::int16_t value = 0;
        if (!vlc(macroblockAddressIncrement(), value) || value == kMacroblockEscape) return false;
        increment += value;
        // I pictures skip no macroblock.
        if (!first && increment > 1 && m_layout.picture.picture_coding_type == 1) return false;
        // The address must stay below m_rowEnd: from 89 with a row end of 135, increments up to 45
        // pass and reach 134 at most.
        if (increment >= m_rowEnd - m_address) return false;
        m_address += increment;
        return true;
    }

    bool motionShape(MotionShape& shape)
    {
        unsigned motionType = 2; // frame-based, when frame_pred_frame_dct leaves it out
        // Field pictures send the type every time; frame pictures only when frame_pred_frame_dct
        // is off.
        if (!m_frame || !m_layout.coding.frame_pred_frame_dct) motionType = m_bits.read(2);
        if (motionType == 0) return false;
        // The same type means different things by picture structure: type 2 is one frame vector in
        // a frame picture, but two 16x8 vectors in a field picture. Type 3 is dual prime in both.
        if (m_frame)
            shape = motionType == 1 ? MotionShape {2, true, false}
                : motionType == 2   ? MotionShape {1, false, false}
                                    : MotionShape {1, true, true};
        else
            shape = motionType == 1 ? MotionShape {1, true, false}
                : motionType == 2   ? MotionShape {2, true, false}
                                    : MotionShape {1, true, true};
        return true;
    }

    // Consumes one vector, horizontal component first; `s` is 0 for forward and 1 for backward.
    bool motionVector(unsigned s, bool dualPrime)
    {
        for (unsigned t = 0; t < 2; ++t) {
            std::int16_t code = 0;
            if (!vlc(motionCode(), code)) return false;
            const unsigned fCode = m_layout.coding.f_code[s][t];
            // f_code sets the residual's length, so a value outside 1 to 9 leaves the vector
            // unreadable. It is checked only when a vector is really sent.
            if (fCode == 0 || fCode > kMaxFCode) return false;
            // A zero code has neither sign nor residual. Otherwise f_code 3 takes 3 bits, one for
            // the sign and two for the residual.
            if (code != 0) m_bits.skip(1 + (fCode - 1)); // sign, motion_residual
            std::int16_t dmv = 0;
            if (dualPrime && !vlc(dmvector(), dmv)) return false;
        }
        return true;
    }

    bool motionVectors(unsigned s, const MotionShape& shape)
    {
        if (shape.count == 1) {
            if (shape.fieldFormat && !shape.dualPrime) m_bits.skip(1); // motion_vertical_field_select
            return motionVector(s, shape.dualPrime);
        }
        for (unsigned r = 0; r < 2; ++r) {
            // With two vectors, each has its own motion_vertical_field_select.
            m_bits.skip(1);
            if (!motionVector(s, false)) return false;
        }
        return true;
    }

    // The coded_block_pattern as one bit per block, block 0 highest.
    bool pattern(unsigned& blocks)
    {
        std::int16_t value = 0;
        if (!vlc(codedBlockPattern(), value)) return false;
        blocks = static_cast<unsigned>(value);
        // The table covers six blocks; the other chrominance blocks follow as plain bits. In
        // 4:2:2, value 32 with extra bits 01 gives 129, which is blocks 0 and 7.
        if (m_blockCount > 6) blocks = blocks << (m_blockCount - 6) | m_bits.read(m_blockCount - 6);
        return true;
    }

    // Reads up to the end-of-block code. `index` is the position of the last coefficient already
    // taken, or -1 when there is none.
    bool coefficients(const VlcTable& table, int index)
    {
        for (;;) {
            std::int16_t run = 0;
            if (!vlc(table, run)) return false;
            if (run == kEndOfBlock) return true;
            if (run == kCoefficientEscape) {
                // An escape sends a 6-bit run and a 12-bit signed level, so no separate sign bit
                // follows. Levels 0 and 0x800 are forbidden.
                run = static_cast<std::int16_t>(m_bits.read(6));
                const std::uint32_t level = m_bits.read(12);
                if (level == 0 || level == 0x800) return false;
            } else {
                m_bits.skip(1); // sign
            }
            // The run counts zeros before the coefficient: from index 0, a run of 3 leads to index
            // 4. Passing 63 means the block is corrupt.
            index += run + 1;
            if (index > static_cast<int>(kMaxCoefficientIndex) || m_bits.overrun()) return false;
        }
    }

    bool intraBlock(unsigned index)
    {
        std::int16_t size = 0;
        if (!vlc(index < 4 ? dctDcSizeLuminance() : dctDcSizeChrominance(), size)) return false;
        // The size code is the length of the differential in bits; 0 means that none follows.
        m_bits.skip(static_cast<unsigned>(size)); // dc_dct_differential
        // The DC value already fills index 0, so the runs count from there.
        return coefficients(m_layout.coding.intra_vlc_format ? dctCoefficientsOne() : dctCoefficientsZero(), 0);
    }

    bool nonIntraBlock()
    {
        // The first coefficient's '1s' is run 0, level 1: no end of block.
        if (m_bits.peek(1) != 0) {
            // Takes the '1' and its sign bit; that coefficient sits at index 0.
            m_bits.skip(2);
            return coefficients(dctCoefficientsZero(), 0);
        }
        // Nothing is taken yet, so a first run of 2 lands on index 2.
        return coefficients(dctCoefficientsZero(), -1);
    }

    // Follows the macroblock syntax from address to last block. Optional parts depend on the type
    // flags and the picture coding extension, and their order here is the stream's.
    bool macroblock(bool first)
    {
        if (!addressIncrement(first)) return false;
        const VlcTable* types = macroblockType(m_layout.picture.picture_coding_type);
        std::int16_t type = 0;
        if (types == nullptr || !vlc(*types, type)) return false;
        const bool intra = (type & kIntra) != 0;
        const bool concealment = intra && m_layout.coding.concealment_motion_vectors;
        // Concealment vectors have no motion type of their own: they use one frame vector in a
        // frame picture and one field vector in a field picture.
        MotionShape shape {1, !m_frame, false};
        if ((type & (kMotionForward | kMotionBackward)) != 0 && !motionShape(shape)) return false;
        if (m_frame && !m_layout.coding.frame_pred_frame_dct && (intra || (type & kPattern) != 0))
            m_bits.skip(1); // dct_type
        if ((type & kQuant) != 0) m_bits.skip(5); // quantiser_scale_code
        if (((type & kMotionForward) != 0 || concealment) && !motionVectors(0, shape)) return false;
        if ((type & kMotionBackward) != 0 && !motionVectors(1, shape)) return false;
        if (concealment && m_bits.read(1) != 1) return false; // marker_bit
        unsigned blocks = 0;
        // Intra macroblocks send no pattern, so every block is coded: 63 for six blocks. Without a
        // pattern, other macroblocks keep 0 and read none.
        if (intra)
            blocks = (1u << m_blockCount) - 1;
        else if ((type & kPattern) != 0 && !pattern(blocks))
            return false;
        for (unsigned i = 0; i < m_blockCount; ++i) {
            if ((blocks >> (m_blockCount - 1 - i) & 1) == 0) continue;
            if (!(intra ? intraBlock(i) : nonIntraBlock())) return false;
        }
        return true;
    }

    SliceBits m_bits;
    // Held by reference, so the layout must outlive the Reader.
    const PictureLayout& m_layout;
    const bool m_frame;
    const unsigned m_blockCount;
    const int m_lastMacroblock;
    int m_address = 0;
    int m_rowEnd = 0;
};
}

PictureLayout pictureLayout(const SequenceHeader& sequence, const SequenceExtension& extension,
    const PictureHeader& picture, const PictureCodingExtension& coding)
{
    PictureLayout layout;
    // The extension holds bits 12 and 13 of each size.
    const std::uint32_t width = sequence.horizontal_size | extension.horizontal_size_extension << 12;
    const std::uint32_t height = sequence.vertical_size | extension.vertical_size_extension << 12;
    const bool frame = coding.picture_structure == kFramePicture;
    // A progressive sequence has frame pictures only.
    if (extension.progressive_sequence && !frame) return layout;
    layout.mb_width = (width + 15) / 16;
    if (extension.progressive_sequence)
        layout.mb_height = (height + 15) / 16;
    else
        layout.mb_height = (frame ? 2 : 1) * ((height + 31) / 32);
    layout.chroma_format = extension.chroma_format;
    layout.vertical_position_extension = height > 2800;
    layout.picture = picture;
    layout.coding = coding;
    return layout;
}

int sliceRow(std::span<const std::uint8_t> slice, const PictureLayout& layout)
{
    const int code = startCodeAt(slice, 0);
    if (code < 1 || code > kLastSliceStartCode) return -1;
    // Slice codes count rows from 1.
    int row = code - 1;
    if (layout.vertical_position_extension) {
        if (slice.size() < 5) return -1;
        // The top three bits of the byte after the start code count steps of 128 rows: code 1 with
        // extension 1 is row 128.
        row += (slice[4] >> 5) << 7;
    }
    return row < static_cast<int>(layout.mb_height) ? row : -1;
}

SliceRead readSlice(std::span<const std::uint8_t> slice, const PictureLayout& layout)
{
    const int row = sliceRow(slice, layout);
    if (row < 0 || layout.mb_width == 0) return {};
    return Reader(slice, layout).run(row);
}

} // namespace mpeg2
