/*
 * Derives the sizes and counts a slice header parse needs from parameter sets that are already
 * parsed. Map lookups lead from a slice to its PPS and on to the SPS; the SPS then yields the
 * picture size in coding tree blocks and, together with the slice, the number of reference
 * pictures in use. The functions share no mutable state, and input that does not fit is answered
 * with 0, null or an empty optional.
 */
#include "h265/HevcSliceHelpers.h"

#include <array>
#include <cstddef>

namespace HEVC {

namespace {

constexpr std::uint64_t kMinCtbLog2SizeY = 4;
constexpr std::uint64_t kMaxCtbLog2SizeY = 6;
// Sqrt(MaxLumaPs * 8) of the highest level, H.265 A.4.1.
constexpr std::uint64_t kMaxPictureDimension = 16888;

constexpr std::array<std::uint8_t, 256> makeLog2Table()
{
    std::array<std::uint8_t, 256> table{};
    // Entries 0 and 1 stay 0. Later ones build on the entry at half their index, filled earlier:
    // entry 5 takes entry 2, which is 1, and becomes 2.
    for (std::size_t i = 2; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(table[i / 2] + 1);
    return table;
}

constexpr std::array<std::uint8_t, 256> kLog2Table = makeLog2Table();

std::uint32_t ctbsFor(std::uint64_t lumaSamples, std::uint64_t ctbSize)
{
    // Rounds up so that a partly covered block counts: 1080 samples in blocks of 64 give 1143 / 64
    // = 17.
    return static_cast<std::uint32_t>((lumaSamples + ctbSize - 1) / ctbSize);
}

std::uint32_t countUsed(const std::vector<std::uint8_t>& flags, std::uint64_t count)
{
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < flags.size() && i < count; ++i)
        used += flags[i] ? 1 : 0;
    return used;
}

}

std::int32_t floorLog2(std::uint32_t x)
{
    std::int32_t log = 0;
    // The two shifts bring x below 256, the size of the table: 70000 shifted by 16 leaves 1, so
    // the result is 16 + 0.
    if (x & 0xFFFF0000u) {
        x >>= 16;
        log += 16;
    }
    if (x & 0xFF00u) {
        x >>= 8;
        log += 8;
    }
    return log + kLog2Table[x];
}

std::uint32_t ceilLog2(std::uint32_t x)
{
    const auto log = static_cast<std::uint32_t>(floorLog2(x));
    // A power of two keeps its floor, other values go one up: 8 gives 3, 9 gives 4.
    return (std::uint64_t{1} << log) < x ? log + 1 : log;
}

std::uint32_t calcNumPicTotalCurr(const std::shared_ptr<Slice>& slice, const std::shared_ptr<SPS>& sps)
{
    return calcNumPicTotalCurr(*slice, *sps);
}

std::uint32_t calcNumPicTotalCurr(const Slice& slice, const SPS& sps)
{
    const ShortTermRefPicSet* set = &slice.short_term_ref_pic_set;
    if (slice.short_term_ref_pic_set_sps_flag) {
        // An index outside the SPS list makes the whole count 0, long-term entries included.
        if (slice.short_term_ref_pic_set_idx >= sps.short_term_ref_pic_set.size())
            return 0;
        set = &sps.short_term_ref_pic_set[slice.short_term_ref_pic_set_idx];
    }
    std::uint32_t total = countUsed(set->used_by_curr_pic_s0_flag, set->num_negative_pics) +
                          countUsed(set->used_by_curr_pic_s1_flag, set->num_positive_pics);

    // Entries taken from SPS candidates come first, those coded in the slice follow. The sum is
    // widened so that it cannot wrap.
    const std::uint64_t entries = std::uint64_t{slice.num_long_term_sps} + slice.num_long_term_pics;
    for (std::size_t i = 0; i < entries && i < slice.used_by_curr_pic_lt_flag.size(); ++i) {
        if (i < slice.num_long_term_sps) {
            // An index that names no SPS candidate counts as unused.
            const std::uint32_t candidate = i < slice.lt_idx_sps.size() ? slice.lt_idx_sps[i] : 0;
            if (candidate < sps.used_by_curr_pic_lt_sps_flag.size() && sps.used_by_curr_pic_lt_sps_flag[candidate])
                ++total;
        } else if (slice.used_by_curr_pic_lt_flag[i]) {
            ++total;
        }
    }
    return total;
}

const SPS* findSliceSps(const std::map<std::uint32_t, std::shared_ptr<PPS>>& ppsMap,
                        const std::map<std::uint32_t, std::shared_ptr<SPS>>& spsMap, const Slice& slice)
{
    const auto pps = ppsMap.find(slice.slice_pic_parameter_set_id);
    if (pps == ppsMap.end() || !pps->second)
        return nullptr;
    const auto sps = spsMap.find(pps->second->pps_seq_parameter_set_id);
    // The pointer is borrowed: it holds only as long as something, such as spsMap, keeps that SPS
    // alive.
    return sps == spsMap.end() ? nullptr : sps->second.get();
}

std::optional<PictureGeometry> pictureGeometry(const SPS& sps)
{
    const std::uint64_t ctbLog2 = std::uint64_t{sps.log2_min_luma_coding_block_size_minus3} + 3 +
                                  sps.log2_diff_max_min_luma_coding_block_size;
    // Must precede the shift below, which needs a small exponent. Fields of 0 and 3 give 0 + 3 + 3
    // = 6, blocks of 64 samples.
    if (ctbLog2 < kMinCtbLog2SizeY || ctbLog2 > kMaxCtbLog2SizeY)
        return std::nullopt;
    if (sps.pic_width_in_luma_samples > kMaxPictureDimension ||
        sps.pic_height_in_luma_samples > kMaxPictureDimension)
        return std::nullopt;
    PictureGeometry geometry;
    geometry.CtbLog2SizeY = static_cast<std::uint32_t>(ctbLog2);
    geometry.CtbSizeY = 1u << geometry.CtbLog2SizeY;
    geometry.PicWidthInCtbsY = ctbsFor(sps.pic_width_in_luma_samples, geometry.CtbSizeY);
    geometry.PicHeightInCtbsY = ctbsFor(sps.pic_height_in_luma_samples, geometry.CtbSizeY);
    // The dimension cap keeps the product within 32 bits: at most 1056 * 1056 blocks of 16
    // samples.
    geometry.PicSizeInCtbsY = geometry.PicWidthInCtbsY * geometry.PicHeightInCtbsY;
    return geometry;
}

}
