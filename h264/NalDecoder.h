#pragma once
// Header-level H.264 NAL-unit decoder: tells where access units begin and
// computes the picture order count of every slice. One slot per parameter
// set: a new one overwrites the old, identifiers are not kept. No picture
// data is decoded.

#include <cstdint>
#include <string>

class BitReader;

// The header fields of one slice, as NalDecoder::checkSliceHeader reads them.
struct SliceHeaderInfo {
    std::uint8_t nal_ref_idc = 0;
    std::uint8_t nal_unit_type = 0;
    std::uint32_t first_mb_in_slice = 0;
    std::uint32_t slice_type = 0;
    std::uint32_t pic_parameter_set_id = 0;
    std::uint32_t frame_num = 0;
    std::uint8_t field_pic_flag = 0;
    std::uint8_t bottom_field_flag = 0;
    std::uint32_t idr_pic_id = 0;
    std::uint32_t pic_order_cnt_lsb = 0;
    std::int32_t delta_pic_order_cnt_bottom = 0;
    std::int32_t delta_pic_order_cnt[2] = {0, 0};
};

class NalDecoder {
public:
    // 1: the unit begins a new access unit; 0: it continues the current one;
    // -1: forbidden bit set or a type that is not supported.
    std::int32_t decode(const std::uint8_t* nal, std::uint32_t length);
    std::int32_t decodeNal(BitReader& reader);
    bool hasSPS() const { return profile_idc != 0; }
    // Whether a slice starting at that macroblock can lie in a picture of
    // the sequence parameter set in force (a field's or an MBAFF frame's
    // addresses are smaller still).
    bool holdsSliceStart(std::uint32_t firstMbInSlice) const
    {
        return frameSizeInMbs == 0 || firstMbInSlice < frameSizeInMbs;
    }
    // Reads a slice header with the parameter sets in force into `out`,
    // without changing the decoder; false when it is no slice or is cut short.
    bool checkSliceHeader(const std::uint8_t* nal, std::uint32_t length, SliceHeaderInfo* out) const;
    std::int32_t error(const std::string& message) const;
    // Whether the sequence parameter set unit `nal` (header byte first) reads,
    // without changing the decoder.
    bool readsSPS(const std::uint8_t* nal, std::uint32_t length) const;

    // 1 when taken, 0 when refused (the reserved bits or a value out of range).
    std::int32_t parseSPS(BitReader& reader);
    std::int32_t parsePPS(BitReader& reader);
    static std::int32_t skipScalingList(BitReader& reader, std::uint32_t listIndex, std::int32_t size);

    // Sequence parameter set; profile_idc 0 means none has been read.
    std::uint8_t profile_idc = 0;
    std::uint8_t level_idc = 0;
    std::uint32_t chroma_format_idc = 0;
    std::uint32_t log2_max_frame_num_minus4 = 0;
    std::uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    std::uint32_t pic_order_cnt_type = 0;
    std::uint8_t frame_mbs_only_flag = 0;
    std::uint8_t separate_colour_plane_flag = 0;
    std::uint32_t bit_depth_luma_minus8 = 0;
    // Macroblocks of a frame; 0 until a sequence parameter set is read.
    std::uint32_t frameSizeInMbs = 0;
    // Picture parameter set: what the slice header after the order counts
    // depends on; ppsTailKnown is false until a set was read whole up to
    // redundant_pic_cnt_present_flag (slice groups are not followed).
    std::uint8_t bottom_field_pic_order_in_frame_present_flag = 0;
    bool ppsTailKnown = false;
    std::uint32_t pic_parameter_set_id = 0;
    std::uint8_t entropy_coding_mode_flag = 0;
    std::uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    std::uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    std::uint8_t weighted_pred_flag = 0;
    std::uint32_t weighted_bipred_idc = 0;
    std::int32_t pic_init_qp_minus26 = 0;
    std::int32_t pic_init_qs_minus26 = 0;
    std::uint8_t deblocking_filter_control_present_flag = 0;
    std::uint8_t redundant_pic_cnt_present_flag = 0;
    std::uint8_t delta_pic_order_always_zero_flag = 0;
    std::int32_t offset_for_non_ref_pic = 0;
    std::int32_t offset_for_top_to_bottom_field = 0;
    std::uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::int16_t offset_for_ref_frame[256] = {};

    // Last slice header.
    std::uint8_t field_pic_flag = 0;
    std::uint8_t bottom_field_flag = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t idr_pic_id = 0;
    std::uint32_t pic_order_cnt_lsb = 0;
    std::int32_t delta_pic_order_cnt_bottom = 0;
    std::int32_t delta_pic_order_cnt[2] = {0, 0};

    // Last NAL header.
    std::uint8_t nal_ref_idc = 0;
    std::uint8_t nal_unit_type = 0;

    // Picture-order-count state (ITU-T H.264 clause 8.2.1).
    std::int32_t PicOrderCnt = 0;
    std::int32_t PicOrderCntMsb = 0;
    std::int32_t prevPicOrderCntMsb = 0;
    std::uint32_t prevPicOrderCntLsb = 0;
    std::uint32_t prevFrameNum = 0;
    std::uint32_t FrameNumOffset = 0;
    std::uint32_t prevFrameNumOffset = 0;

private:
    bool m_quiet = false;  // a scratch copy that only looks ahead logs nothing
    // Reads the slice header after the NAL header byte into `out`; with
    // `checking` it stops at a slice_type that H.264 does not define.
    bool readSliceHeader(const std::uint8_t* nal, std::uint32_t length, SliceHeaderInfo& out, bool checking) const;
    // The rest of a slice header, from redundant_pic_cnt to the CABAC
    // alignment bits: false when a field lies outside what H.264 allows.
    bool sliceHeaderTailFits(BitReader& reader, const SliceHeaderInfo& slice) const;
    bool refListModificationFits(BitReader& reader, std::uint32_t refs) const;
    bool predWeightTableFits(BitReader& reader, std::uint32_t refsL0, std::uint32_t refsL1, bool bSlice) const;
    bool refPicMarkingFits(BitReader& reader, const SliceHeaderInfo& slice) const;
    bool deblockingFits(BitReader& reader) const;
    bool isNewPicture(const NalDecoder& previous) const;
    void carryOver(const NalDecoder& previous);
    void computePicOrderCnt();
    std::uint32_t maxFrameNum() const { return 1u << ((log2_max_frame_num_minus4 + 4) & 31); }
};

std::int32_t nalUnitType(std::uint8_t header);

// Copies `count` bytes, dropping the 03 of every 00 00 03 that has a byte
// after it; the count written, never more than `count`.
std::int32_t removeEmulationPrevention(std::uint8_t* destination, const std::uint8_t* source, std::int32_t count);
