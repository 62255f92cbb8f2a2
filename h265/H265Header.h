#pragma once
// The record of one H.265 NAL unit found in the input (or in a reference
// sample): where it lies, its 4-byte length prefix, its 2-byte NAL unit
// header, its picture order count and, once parsed, the parsed unit, which
// copies share. Also the small rules the H.265 sample finding shares: the
// unit type predicates and names, and the container atom codes that mark
// bytes as index rather than media.

#include "h265/NALUnit.h"
#include "h265/Slice.h"

#include <cstdint>
#include <climits>
#include <memory>
#include <string>
#include <vector>

class HevcReader;
class ScanBuffer;

class H265Header {
public:
    H265Header() { clear(); }

    void clear();

    // p holds the byte before the length field, the 4 length bytes, then the
    // NAL unit header; size counts the bytes readable from the header on.
    // Refuses a forbidden_zero_bit, a layer other than 0 and a TemporalId + 1
    // of 0. keepPrefix leaves prefixBytes as they are.
    bool readNalHeader(const std::uint8_t* p, std::uint32_t size, bool keepPrefix);
    // length from prefixBytes[1..4], big-endian.
    void calcNalLength();

    // Parses the first `size` bytes at data (the unit from its header on, at
    // most `length` of them). Empty on any failure, whose reason is appended
    // to the reader's error text; nothing is thrown.
    std::shared_ptr<HEVC::NALUnit> parseNalUnit(const std::uint8_t* data, std::uint64_t size, HevcReader& reader,
                                                bool partial = true);
    // The cached unit, or the unit read from the input (only the bytes the
    // file really holds, at most maxRead of them) and parsed.
    std::shared_ptr<HEVC::NALUnit> getNalUnit(ScanBuffer& input, HevcReader& reader, bool partial = true,
                                              std::int64_t maxRead = INT64_MAX);
    const std::shared_ptr<HEVC::NALUnit>& getCachedNalUnit() const { return unit; }
    std::shared_ptr<HEVC::Slice> getSlice() const;

    // Two hits of the container atom codes in the 4-byte groups of buf; the
    // position of the first hit goes to *firstPos.
    static bool containsAtomCodes(const std::uint8_t* buf, std::uint32_t len, std::int32_t* firstPos);

    bool isSlice() const { return isSliceType(nal_unit_type); }
    // The prevTid0Pic of H.265 8.3.1: a picture (a first slice segment) of
    // TemporalId 0 that is no RASL, RADL or sub-layer non-reference picture.
    bool isPrevTid0Pic() const;
    bool isRaslRadlOrSlnr() const;
    bool isPrefixUnit() const;
    bool isSuffixUnit() const { return isSuffixType(nal_unit_type); }
    // An intra random access point (IDR, CRA, BLA): decoding can start there.
    bool isIrap() const { return nal_unit_type >= 16 && nal_unit_type <= 23; }

    static constexpr bool isSliceType(std::uint32_t type) { return type <= 9 || (type >= 16 && type <= 21); }
    // Units that go in front of a picture's first slice: VPS, SPS, PPS, the
    // access unit delimiter, prefix SEI and the reserved and unspecified
    // types the format places there (41-44, 48-55).
    static constexpr bool isPrefixType(std::uint32_t type)
    {
        return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
    }
    // Units that follow a picture's slices and stay in it: end of sequence or
    // bitstream, filler data, suffix SEI, the reserved and unspecified types
    // the format places there (45-47, 56-63: Dolby Vision metadata is 62),
    // and the reserved picture types, which decoders pass over.
    static constexpr bool isSuffixType(std::uint32_t type)
    {
        return (type >= 10 && type <= 15) || (type >= 22 && type <= 31) || (type >= 36 && type <= 38) || type == 40
            || (type >= 45 && type <= 47) || (type >= 56 && type <= 63);
    }
    // Types of no syntax the scan reads: only the unit's bytes tell it.
    static constexpr bool isOpaqueType(std::uint32_t type)
    {
        return !isSliceType(type) && !(type >= 32 && type <= 35) && type != 39 && type != 40;
    }
    static bool isIrapType(std::int32_t type);
    static bool isPocResetType(std::uint32_t type, bool first);
    static std::string nalUnitTypeName(std::uint32_t type);
    std::string getTypeName() const { return nalUnitTypeName(nal_unit_type); }

    std::uint64_t offset = 0;
    std::int32_t length = 0;
    std::int64_t prefixSize = 0;
    bool isRunStart = false;
    std::int64_t poc = 0;
    std::uint8_t prefixBytes[5] = {};
    std::uint8_t forbidden_zero_bit = 0;
    std::uint32_t nal_unit_type = 47;
    std::uint64_t nuh_layer_id = 0;
    std::uint64_t nuh_temporal_id_plus1 = 0;
    // The scan knows the unit ends its picture: nothing after it can continue it.
    bool endsPicture = false;
    // The picture track of the movie the unit belongs to: -1 for the first,
    // else the index of one of the others.
    std::int32_t pictureTrack = -1;

private:
    std::shared_ptr<HEVC::NALUnit> unit;
};
