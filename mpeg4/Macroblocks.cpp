/*
 * Moves a bit reader across one macroblock, keeping only where it ends and whether it was coded.
 * The readers for the three VOP types take the mode first, then the block pattern, the motion
 * vector differences where there are any, and last the six blocks; each step decides which bits
 * the next one expects. Bad bits come back as null or false until `broken` puts the reason in the
 * context. Running past the end is tested after groups of reads, with `finish` as the last test.
 */
#include "mpeg4/Macroblocks.h"

#include "mpeg4/VlcTables.h"

namespace mpeg4 {
namespace {

constexpr unsigned kBlocks = 6;
constexpr unsigned kLumaBlocks = 4;
constexpr unsigned kCoefficients = 64;
constexpr unsigned kLargeDcSize = 8;

// Only the pointer is kept, and callers hand it on after the context is gone, so `why` must be a
// string literal or live as long.
MacroblockRead broken(MacroblockContext& context, const char* why)
{
    context.failure = why;
    return MacroblockRead::broken;
}

// The entry of the code at the reader's position, the code skipped; null when none begins there.
const VlcEntry* readCode(VopBits& bits, const VlcTable& table)
{
    // The table is indexed by a fixed number of bits, but only the code's own length is skipped,
    // so the next code is read from right behind it.
    const VlcEntry& entry = table.lookup(bits.peek(table.maxBits()));
    if (entry.length == 0) return nullptr;
    bits.skip(entry.length);
    return &entry;
}

// A coefficient code after an escape of mode 1 or 2: a code of the table and its sign.
const VlcEntry* readEscapedCode(VopBits& bits, const VlcTable& table)
{
    const VlcEntry* entry = readCode(bits, table);
    // A second escape inside an escape is refused like an invalid code.
    if (entry == nullptr || entry->value == kCoefficientEscape) return nullptr;
    bits.skip(1);
    return entry;
}

// The coefficients of one block from position `first` up to the one marked last.
bool readCoefficients(VopBits& bits, const VlcTable& table, unsigned first)
{
    // Counts the coefficients passed, the zeros of each run included.
    unsigned position = first;
    for (;;) {
        const VlcEntry* entry = readCode(bits, table);
        if (entry == nullptr) return false;
        std::int16_t value = entry->value;
        // After an escape, 0 means mode 1, 10 mode 2 and 11 mode 3. The second bit may be read
        // only when the first is 1, which the short-circuit below ensures.
        if (value != kCoefficientEscape) {
            bits.skip(1); // sign
        } else if (bits.read(1) == 0 || bits.read(1) == 0) {
            // Modes 1 and 2 add to the level or the run of a code that follows.
            entry = readEscapedCode(bits, table);
            if (entry == nullptr) return false;
            value = entry->value;
        } else {
            // Mode 3: last, run, marker, level, marker.
            const std::uint32_t last = bits.read(1);
            // Packed like a table value so both paths share the checks below: last 1 and run 5
            // give 69, and 69 % 64 is 5 again.
            value = static_cast<std::int16_t>(last * kLast + bits.read(6));
            if (bits.read(1) != 1) return false;
            // A level of 0 is refused, since zero coefficients are told by runs.
            if (bits.read(12) == 0 || bits.read(1) != 1) return false;
        }
        // A run of mode 2 is longer than its code tells: the count stays a lower bound.
        position += static_cast<unsigned>(value % kLast) + 1;
        // Exactly 64 is valid: a run of 63 from position 0 ends on the last coefficient, while the
        // same run from position 1 gives 65 and fails.
        if (position > kCoefficients || bits.overrun()) return false;
        if (value >= kLast) return true;
    }
}

bool readIntraDc(VopBits& bits, unsigned block)
{
    // The size code tells how many bits the differential has. Size 0 has none; size 9 has nine and
    // then a marker bit that must be 1, which sizes up to 8 do without.
    const VlcEntry* size = readCode(bits, block < kLumaBlocks ? dctDcSizeLuminance() : dctDcSizeChrominance());
    if (size == nullptr) return false;
    const auto bitsOfSize = static_cast<unsigned>(size->value);
    bits.skip(bitsOfSize); // dct_dc_differential
    return bitsOfSize <= kLargeDcSize || bits.read(1) == 1;
}

// The six blocks of a macroblock whose coded block pattern is `pattern` (block 0 in bit 5).
bool readBlocks(VopBits& bits, const MacroblockContext& context, bool intra, unsigned pattern)
{
    for (unsigned block = 0; block < kBlocks; ++block) {
        // Block 0 is tested at shift 5 and block 5 at shift 0, so pattern 13 (001101) has blocks
        // 2, 3 and 5 coded.
        const bool coded = (pattern >> (kBlocks - 1 - block) & 1) != 0;
        unsigned first = 0;
        // A DC coded apart is there even for a block whose pattern bit is 0.
        if (intra && context.intraDcApart) {
            if (!readIntraDc(bits, block)) return false;
            first = 1;
        }
        if (coded && !readCoefficients(bits, intra ? coefficientsIntra() : coefficientsInter(), first)) return false;
    }
    return true;
}

// One motion vector difference, horizontal and vertical.
bool readMotionVector(VopBits& bits, std::uint32_t fcode)
{
    for (int component = 0; component < 2; ++component) {
        const VlcEntry* code = readCode(bits, motionCode());
        if (code == nullptr) return false;
        // An fcode of 1 leaves just the sign, an fcode of 3 adds two residual bits. The header
        // readers refuse 0, which would make the subtraction wrap.
        if (code->value != 0) bits.skip(1 + (fcode - 1)); // sign and motion_residual
    }
    return true;
}

MacroblockRead readPattern(VopBits& bits, MacroblockContext& context, int mcbpc, bool intra, unsigned& pattern)
{
    const VlcEntry* luma = readCode(bits, cbpy());
    if (luma == nullptr) return broken(context, "an invalid cbpy");
    // The table holds the intra meaning; for inter macroblocks the same code means the complement,
    // so 12 (1100) becomes 3 (0011).
    const unsigned lumaPattern = intra ? static_cast<unsigned>(luma->value) : 15u ^ static_cast<unsigned>(luma->value);
    // Four luma bits above two chroma bits: luma 3 and chroma 1 make 13.
    pattern = lumaPattern << 2 | static_cast<unsigned>(mcbpc & 3);
    const int type = mcbpc >> 2;
    if (type == kInterQuant || type == kIntraQuant) bits.skip(2); // dquant
    return MacroblockRead::coded;
}

MacroblockRead finish(VopBits& bits, MacroblockContext& context, bool blocksRead)
{
    // Callers pass the result of the blocks; a reader that ran out earlier, say in a motion
    // vector, is caught by the overrun test after it.
    if (!blocksRead) return broken(context, "invalid block data");
    if (bits.overrun()) return broken(context, "a macroblock cut by the end of the bytes");
    return MacroblockRead::coded;
}

} // namespace

MacroblockRead readIntraMacroblock(VopBits& bits, MacroblockContext& context)
{
    const VlcEntry* mcbpc = nullptr;
    // Stuffing codes may repeat before the real one; the overrun test inside the loop keeps it
    // from running on past the bytes.
    do {
        mcbpc = readCode(bits, mcbpcIntra());
        if (mcbpc == nullptr) return broken(context, "an invalid intra mcbpc");
        if (bits.overrun()) return broken(context, "a macroblock cut by the end of the bytes");
    } while (mcbpc->value == kMcbpcStuffing);
    bits.skip(1); // ac_pred_flag
    unsigned pattern = 0;
    if (readPattern(bits, context, mcbpc->value, true, pattern) == MacroblockRead::broken) return MacroblockRead::broken;
    return finish(bits, context, readBlocks(bits, context, true, pattern));
}

MacroblockRead readPredictedMacroblock(VopBits& bits, MacroblockContext& context)
{
    const VlcEntry* mcbpc = nullptr;
    // The not-coded bit comes again after each stuffing code, so it belongs inside the loop.
    do {
        if (bits.read(1) == 1) return bits.overrun() ? broken(context, "a macroblock cut by the end of the bytes")
                                                     : MacroblockRead::notCoded;
        mcbpc = readCode(bits, mcbpcInter());
        if (mcbpc == nullptr) return broken(context, "an invalid inter mcbpc");
        if (bits.overrun()) return broken(context, "a macroblock cut by the end of the bytes");
    } while (mcbpc->value == kMcbpcStuffing);
    const int type = mcbpc->value >> 2;
    const bool intra = type == kIntra || type == kIntraQuant;
    if (intra) bits.skip(1); // ac_pred_flag
    unsigned pattern = 0;
    if (readPattern(bits, context, mcbpc->value, intra, pattern) == MacroblockRead::broken) return MacroblockRead::broken;
    if (!intra) {
        // The vectors stand between the quantiser change and the blocks; a macroblock of type
        // kInter4v has four.
        const int vectors = type == kInter4v ? 4 : 1;
        for (int v = 0; v < vectors; ++v)
            if (!readMotionVector(bits, context.header.vop_fcode_forward))
                return broken(context, "an invalid motion vector difference");
    }
    return finish(bits, context, readBlocks(bits, context, intra, pattern));
}

MacroblockRead readBidirectionalMacroblock(VopBits& bits, MacroblockContext& context)
{
    if (bits.read(1) == 1) return finish(bits, context, true); // modb: direct, nothing coded
    // The second bit of modb: 01 leaves out the pattern, 00 has both type and pattern.
    const bool patternAbsent = bits.read(1) == 1;
    const VlcEntry* type = readCode(bits, bidirectionalType());
    if (type == nullptr) return broken(context, "an invalid B macroblock type");
    const unsigned pattern = patternAbsent ? 0 : bits.read(6);
    // The change is one bit when 0 and two bits otherwise. It is absent for direct macroblocks and
    // empty patterns, so the order of these conditions matters.
    if (type->value != kDirect && pattern != 0 && bits.read(1) == 1) bits.skip(1); // dbquant
    bool vectors = true;
    if (type->value == kDirect) {
        // Direct mode has a single difference without residual bits, hence the fcode of 1.
        vectors = readMotionVector(bits, 1);
    } else {
        // An interpolated macroblock passes both tests and reads the forward difference before the
        // backward one.
        if (type->value != kBackward) vectors = readMotionVector(bits, context.header.vop_fcode_forward);
        if (vectors && type->value != kForward) vectors = readMotionVector(bits, context.header.vop_fcode_backward);
    }
    if (!vectors) return broken(context, "an invalid motion vector difference");
    return finish(bits, context, readBlocks(bits, context, false, pattern));
}

} // namespace mpeg4
