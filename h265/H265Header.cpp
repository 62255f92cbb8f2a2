/*
 * Decodes the length prefix and two-byte header of an H.265 NAL unit, has HevcReader parse the
 * rest, and keeps the parsed unit for later calls. readNalHeader stores the prefix from which
 * calcNalLength takes the length, and both the length and the type must be set before a unit is
 * parsed. The type predicates work on the number alone, while isPrevTid0Pic also needs the parsed
 * slice. Apart from that, containsAtomCodes searches bytes for container atom names, using tables
 * built at compile time.
 */
#include "h265/H265Header.h"

#include "core/atom_names.h"
#include "core/byte_blocks.h"
#include "core/file_buffer.h"
#include "h265/HevcReader.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

// Big-endian, as the name lies in a file: "moov" gives 0x6D6F6F76. The casts through uint8_t keep
// a letter above 0x7F from spreading its sign bit over the others.
constexpr std::uint32_t code(const char (&text)[5])
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) << 24
        | static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 16
        | static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 8
        | static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3]));
}

// The index atoms' names as words, sorted for the search.
constexpr auto kAtomCodes = [] {
    std::array<std::uint32_t, std::size(atom_names::indexAtoms)> codes {};
    std::transform(std::begin(atom_names::indexAtoms), std::end(atom_names::indexAtoms), codes.begin(), code);
    std::sort(codes.begin(), codes.end());
    return codes;
}();

// Indexed by a code's top byte, its first letter.
constexpr std::array<bool, 256> kAtomFirstLetters = [] {
    std::array<bool, 256> letters {};
    for (const std::uint32_t atom : kAtomCodes) letters[atom >> 24] = true;
    return letters;
}();

// The distinct letters at `shift` of the codes, for the block prefilter.
template <unsigned shift>
constexpr auto kLettersAt = [] {
    std::array<std::uint8_t, kAtomCodes.size()> letters {};
    std::size_t count = 0;
    for (const std::uint32_t atom : kAtomCodes) {
        const auto letter = static_cast<std::uint8_t>(atom >> shift);
        if (std::find(letters.begin(), letters.begin() + count, letter) == letters.begin() + count) letters[count++] = letter;
    }
    // Unused slots repeat the first letter: they add no match.
    for (std::size_t k = count; k < letters.size(); ++k) letters[k] = letters[0];
    return letters;
}();

template <std::size_t N>
byte_blocks::Mask anyOf(byte_blocks::Block bytes, const std::array<std::uint8_t, N>& letters)
{
    // Adding the letter to a zero block puts it in every lane, so one comparison tests all the
    // block's bytes.
    byte_blocks::Mask mask {};
    for (const std::uint8_t letter : letters) mask |= bytes == (byte_blocks::Block {} + letter);
    return mask;
}

// Whether a code's first two letters stand at one of the 32 positions at p (reads 33 bytes).
bool mayHoldAtomCode32(const std::uint8_t* p)
{
    using byte_blocks::load;
    using byte_blocks::width;
    // The letters are matched apart, so with codes abcd and efgh the pair "af" passes too. Such a
    // false pass only costs the closer look by isAtomCodeAt; a real code is never missed.
    const byte_blocks::Mask low = anyOf(load(p), kLettersAt<24>) & anyOf(load(p + 1), kLettersAt<16>);
    const byte_blocks::Mask high = anyOf(load(p + width), kLettersAt<24>) & anyOf(load(p + width + 1), kLettersAt<16>);
    return byte_blocks::any(low | high);
}

bool isAtomCodeAt(const std::uint8_t* p)
{
    // Most positions fail on their first letter: no search for them.
    if (!kAtomFirstLetters[p[0]]) return false;
    const std::uint32_t word = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
    return std::binary_search(kAtomCodes.begin(), kAtomCodes.end(), word);
}

// Indexed by nal_unit_type; a null entry is a type that nalUnitTypeName calls reserved.
constexpr const char* kTypeNames[48] = {"NAL_TRAIL_N", "NAL_TRAIL_R", "NAL_TSA_N", "NAL_TSA_R", "NAL_STSA_N",
    "NAL_STSA_R", "NAL_RADL_N", "NAL_RADL_R", "NAL_RASL_N", "NAL_RASL_R", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "NAL_BLA_W_LP", "NAL_BLA_W_RADL", "NAL_BLA_N_LP", "NAL_IDR_W_RADL", "NAL_IDR_N_LP",
    "NAL_CRA_NUT", nullptr, "NAL_IRAP_VCL23", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "NAL_VPS", "NAL_SPS", "NAL_PPS", "NAL_AUD", "NAL_EOS_NUT", "NAL_EOB_NUT", "NAL_FD_NUT",
    "NAL_SEI_PREFIX", "NAL_SEI_SUFFIX", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

void H265Header::clear()
{
    offset = 0;
    length = 0;
    prefixSize = 0;
    isRunStart = false;
    poc = 0;
    std::fill(std::begin(prefixBytes), std::end(prefixBytes), 0);
    forbidden_zero_bit = 0;
    // 47 is no slice type, whereas 0 would make a cleared record pass for a picture.
    nal_unit_type = 47;
    nuh_layer_id = 0;
    nuh_temporal_id_plus1 = 0;
    endsPicture = false;
    pictureTrack = -1;
    // Drops this record's share only: copies keep the parsed unit.
    unit.reset();
}

bool H265Header::readNalHeader(const std::uint8_t* p, std::uint32_t size, bool keepPrefix)
{
    // The header's two bytes are p[5] and p[6]. The fields are stored as they are checked, so a
    // refused header leaves some of them changed, but never prefixBytes.
    if (size < 2) return false;
    const std::uint8_t first = p[5];
    const std::uint8_t second = p[6];
    forbidden_zero_bit = first >> 7;
    if (forbidden_zero_bit != 0) return false;
    // Bytes 26 01 (hex) give type 19, layer 0 and TemporalId + 1 of 1.
    nal_unit_type = (first >> 1) & 0x3F;
    // The six layer bits straddle the bytes: the top one ends the first byte, the other five begin
    // the second.
    nuh_layer_id = static_cast<std::uint64_t>(((first & 1) << 5) | (second >> 3));
    if (nuh_layer_id != 0) return false;
    nuh_temporal_id_plus1 = second & 7;
    if (nuh_temporal_id_plus1 == 0) return false;
    if (!keepPrefix) std::copy(p, p + 5, prefixBytes);
    return true;
}

void H265Header::calcNalLength()
{
    // prefixBytes[0] is the byte before the length field and takes no part: 00 00 01 2C in the
    // next four gives 300.
    const std::uint32_t value = static_cast<std::uint32_t>(prefixBytes[1]) << 24
        | static_cast<std::uint32_t>(prefixBytes[2]) << 16 | static_cast<std::uint32_t>(prefixBytes[3]) << 8
        | static_cast<std::uint32_t>(prefixBytes[4]);
    length = static_cast<std::int32_t>(value);
}

std::shared_ptr<HEVC::NALUnit> H265Header::parseNalUnit(const std::uint8_t* data, std::uint64_t size,
                                                        HevcReader& reader, bool partial)
{
    // Dropped first, so that a failed parse leaves no earlier unit behind.
    unit.reset();
    // A stated length of 2^31 or more is negative in `length`; it counts as 0 here rather than
    // turning into a huge unsigned size.
    const std::uint64_t stated = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    try {
        unit = reader.processNALUnit(data, std::min(size, stated), nal_unit_type, partial);
    } catch (const std::exception& error) {
        reader.m_errors += error.what();
        return nullptr;
    } catch (...) {
        reader.m_errors += "Non-exception thrown";
        return nullptr;
    }
    // A unit can come back without an exception and still be marked as failed: it is not cached
    // either.
    if (unit && unit->m_processFailed) {
        unit.reset();
        reader.m_errors += "Processing failed";
    }
    return unit;
}

std::shared_ptr<HEVC::NALUnit> H265Header::getNalUnit(ScanBuffer& input, HevcReader& reader, bool partial,
                                                      std::int64_t maxRead)
{
    // The first successful parse stays: a later call with another `partial` or `maxRead` gets that
    // same unit until clear or parseNalUnit drops it.
    if (unit) return unit;
    const std::int64_t wanted = std::min<std::int64_t>(length, maxRead);
    // Mostly in the scan's window already: parsed there, not copied.
    std::uint32_t count = 0;
    if (const std::uint8_t* held = input.heldBlock(offset, wanted, count))
        return parseNalUnit(held, count, reader, partial);
    const ScanBlock block = input.readBlock(offset, wanted);
    return parseNalUnit(block.data(), block.size(), reader, partial);
}

std::shared_ptr<HEVC::Slice> H265Header::getSlice() const
{
    // Null when nothing is parsed yet or the unit is no slice.
    return std::dynamic_pointer_cast<HEVC::Slice>(unit);
}

bool H265Header::containsAtomCodes(const std::uint8_t* buf, std::uint32_t len, std::int32_t* firstPos)
{
    if (buf == nullptr || len < 4) return false;
    constexpr std::uint32_t block = 2 * byte_blocks::width;
    // The starts at which four bytes still fit; each is tried, not just multiples of four.
    const std::uint32_t positions = len - 3;
    int hits = 0;
    std::uint32_t i = 0;
    while (i < positions) {
        // Most blocks hold no code's first two letters: passed over whole.
        if (len - i >= block + 1 && !mayHoldAtomCode32(buf + i)) {
            // The test reads one byte beyond its 32 positions, so a shorter tail skips it and is
            // searched position by position.
            i += block;
            continue;
        }
        const std::uint32_t blockEnd = std::min(positions, i + block);
        for (; i < blockEnd; ++i) {
            if (!isAtomCodeAt(buf + i)) continue;
            if (++hits == 1) {
                // Written at the first hit, so it is set even when no second hit follows and the
                // result is false; without a hit it is left alone.
                if (firstPos) *firstPos = static_cast<std::int32_t>(i);
            } else {
                return true;
            }
        }
    }
    return false;
}

bool H265Header::isPrevTid0Pic() const
{
    // Only pictures count (H.265 8.3.1): never an SEI or parameter set.
    if (!isSlice()) return false;
    // Looks only at the cached unit: a picture not parsed yet gives false.
    const std::shared_ptr<HEVC::Slice> slice = getSlice();
    if (!slice || slice->first_slice_segment_in_pic_flag == 0) return false;
    return nuh_temporal_id_plus1 == 1 && !isRaslRadlOrSlnr();
}

bool H265Header::isRaslRadlOrSlnr() const
{
    switch (nal_unit_type) {
    // 0, 2 and 4 are the sub-layer non-reference types, 6 and 7 RADL, 8 and 9 RASL.
    case 0: case 2: case 4: case 6: case 7: case 8: case 9:
        return true;
    default:
        return false;
    }
}

bool H265Header::isPrefixUnit() const
{
    return isPrefixType(nal_unit_type);
}

bool H265Header::isIrapType(std::int32_t type)
{
    // Stops at 21, while isIrap also takes the reserved types 22 and 23.
    return type >= 16 && type <= 21;
}

bool H265Header::isPocResetType(std::uint32_t type, bool first)
{
    // IDR and BLA types reset whatever `first` says; a CRA picture (21) does so only when the
    // caller passes it as first.
    if (type >= 16 && type <= 20) return true;
    return type == 21 && first;
}

std::string H265Header::nalUnitTypeName(std::uint32_t type)
{
    const auto value = static_cast<std::int32_t>(type);
    // Keeps the table index within its 48 entries: 48 gives "Unspecified(48)", while 10, a null
    // entry, gives "Reserved(10)".
    if (value < 0 || value > 47) return "Unspecified(" + std::to_string(value) + ")";
    if (kTypeNames[value] != nullptr) return kTypeNames[value];
    return "Reserved(" + std::to_string(value) + ")";
}
