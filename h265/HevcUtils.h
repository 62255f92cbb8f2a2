#pragma once
// The H.265 rules the scan and the reference analysis share: loading the
// parameter sets of a decoder configuration into a reader, the picture order
// count of a slice, the slice-type letter; and, as the reference movie's one
// instance, a reader primed with its parameter sets that analyses the
// reference's own samples for the log.

#include "core/retrying_reads.h"
#include "h265/HevcReader.h"
#include "h265/NALUnit.h"
#include "h265/SPS.h"
#include "h265/Slice.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// One parameter set of a decoder configuration: its type and its bytes from
// the 2-byte NAL unit header on.
struct HevcParameterSet {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
};

class HevcUtils {
public:
    // Parses every set in full into the reader, in order. A set that fails is
    // logged with its type and skipped; the others are still loaded.
    static void load_ref_nals(HevcReader& reader, const std::vector<HevcParameterSet>& sets);
    // The first call loads the sets and keeps the SPS of the lowest id.
    void init(const std::vector<HevcParameterSet>& sets);
    // log2(MaxPicOrderCntLsb) of best_sps; 0 without one.
    std::uint32_t get_log2_max_poc_lsb() const;
    // log2(MaxPicOrderCntLsb) of the SPS the slice refers to (through its
    // PPS), or the fallback when the reader lacks either set.
    static std::uint32_t log2MaxPocLsbOf(const HevcReader& reader, const HEVC::Slice& slice, std::uint32_t fallback);

    // The picture order count of cur (H.265 8.3.1) after prev, the previous
    // picture of TemporalId 0 (empty or not a slice: LSB and MSB 0). Stores
    // the PicOrderCntMsb in cur. 0 when cur is no slice.
    static std::int64_t calc_poc(const std::shared_ptr<HEVC::NALUnit>& cur, const std::shared_ptr<HEVC::NALUnit>& prev,
                                 std::uint32_t log2MaxPocLsb, bool first);
    static std::string slice_type_str(const std::shared_ptr<HEVC::Slice>& slice);

    // Logs every unit of the reference sample at offset (at most 8 MiB of it)
    // with its picture order count. The previous picture is kept from sample
    // to sample, so the counts run on as the decoder derives them.
    void seq_analyze(const StreamReads& file, std::int64_t offset, std::int32_t size,
                     const std::vector<HevcParameterSet>& sets);

    static constexpr std::int32_t maxSampleBytes = 0x800000;

    HevcReader reader;
    std::shared_ptr<HEVC::SPS> best_sps;
    bool initialized = false;

private:
    // One unit behind its 4-byte length, all of whose bytes are held.
    void logUnit(const std::uint8_t* prefixed, std::uint64_t fileOffset);

    std::shared_ptr<HEVC::NALUnit> m_prevPicture;
    bool m_first = true;
};
