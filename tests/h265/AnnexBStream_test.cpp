// The reader over a real libx265 stream (made by make_x265_128x96.sh); the
// expected values come from ffmpeg's trace_headers on the same file.
#include "h265/BitstreamReader.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFixture()
{
    return readFile(testdata::fixture("h265/x265_128x96.hevc"));
}

struct NalUnit {
    std::uint64_t offset; // first byte of the 2-byte header
    std::uint64_t size;   // header and payload, up to the next start code
};

unsigned startCodeLength(const Bytes& stream, std::uint64_t at)
{
    if (at + 3 <= stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1)
        return 3;
    if (at + 4 <= stream.size() && stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 0 &&
        stream[at + 3] == 1)
        return 4;
    return 0;
}

// Splits an Annex B stream at the start codes that the reader finds.
std::vector<NalUnit> splitUnits(const Bytes& stream)
{
    std::vector<NalUnit> units;
    std::uint64_t codeAt = 0;
    while (codeAt < stream.size()) {
        const unsigned codeLength = startCodeLength(stream, codeAt);
        if (codeLength == 0)
            break;
        const std::uint64_t offset = codeAt + codeLength;
        const BitstreamReader reader(stream.data() + offset, stream.size() - offset);
        const auto bits = reader.bitsToStartCode();
        const std::uint64_t size = bits ? *bits / 8 : stream.size() - offset;
        units.push_back({offset, size});
        codeAt = offset + size;
    }
    return units;
}

unsigned nalType(const Bytes& stream, const NalUnit& unit)
{
    BitstreamReader header(stream.data() + unit.offset, 2);
    header.readBits(1);
    return header.readBits(6);
}

BitstreamReader payloadReader(const Bytes& stream, const NalUnit& unit)
{
    return BitstreamReader(stream.data() + unit.offset + 2, unit.size - 2);
}

// After rbsp_stop_one_bit only alignment zeros may remain.
void expectTrailingBits(BitstreamReader& reader)
{
    EXPECT_EQ(reader.readBits(1), 1u) << "rbsp_stop_one_bit";
    const std::uint64_t alignment = reader.bitsAvailable();
    EXPECT_LT(alignment, 8u);
    EXPECT_EQ(reader.readBits(alignment), 0u);
}

class AnnexBStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream = readFixture();
        ASSERT_EQ(stream.size(), 3475u) << "fixture missing or changed";
        units = splitUnits(stream);
        ASSERT_EQ(units.size(), 9u);
    }
    Bytes stream;
    std::vector<NalUnit> units;
};

TEST_F(AnnexBStream, StartCodesSplitTheStreamIntoItsUnits)
{
    std::vector<unsigned> types;
    for (const auto& unit : units)
        types.push_back(nalType(stream, unit));
    EXPECT_EQ(types, (std::vector<unsigned>{32, 33, 34, 39, 20, 1, 1, 1, 1}));

    // ffprobe's packet positions: its parser starts a packet at the 00 00 01
    // of a start code, so a leading zero byte stays with the packet before.
    EXPECT_EQ(units[0].offset, 4u);
    const std::vector<std::uint64_t> packetPositions = {3318, 3351, 3401, 3437};
    for (std::size_t i = 0; i < packetPositions.size(); ++i)
        EXPECT_EQ(units[5 + i].offset - 3, packetPositions[i]) << "unit " << 5 + i;
    EXPECT_EQ(units.back().offset + units.back().size, stream.size());
}

// profile_tier_level( ) with no sub-layers: 88 bits of general profile, then
// general_level_idc. The 44 reserved bits carry emulation-prevention bytes.
std::uint32_t readGeneralLevel(BitstreamReader& reader)
{
    EXPECT_EQ(reader.readBits(2), 0u);  // general_profile_space
    EXPECT_EQ(reader.readBits(1), 0u);  // general_tier_flag
    EXPECT_EQ(reader.readBits(5), 1u);  // general_profile_idc: Main
    EXPECT_EQ(reader.readBits(32), 0x60000000u); // compatibility flags 1 and 2
    EXPECT_EQ(reader.readBits(4), 0b1001u);      // progressive, frame only
    EXPECT_EQ(reader.readBits(32), 0u);
    EXPECT_EQ(reader.readBits(12), 0u);
    return reader.readBits(8);
}

TEST_F(AnnexBStream, VideoParameterSetReadsToItsTrailingBits)
{
    BitstreamReader reader = payloadReader(stream, units[0]);
    EXPECT_EQ(reader.readBits(4), 0u);      // vps_video_parameter_set_id
    EXPECT_EQ(reader.readBits(2), 3u);      // vps_reserved_three_2bits
    EXPECT_EQ(reader.readBits(6), 0u);      // vps_max_layers_minus1
    EXPECT_EQ(reader.readBits(3), 0u);      // vps_max_sub_layers_minus1
    EXPECT_EQ(reader.readBits(1), 1u);      // vps_temporal_id_nesting_flag
    EXPECT_EQ(reader.readBits(16), 0xFFFFu);
    EXPECT_EQ(readGeneralLevel(reader), 30u);
    EXPECT_EQ(reader.readBits(1), 1u);      // vps_sub_layer_ordering_info_present_flag
    EXPECT_EQ(reader.readUE(), 4u);         // vps_max_dec_pic_buffering_minus1[0]
    EXPECT_EQ(reader.readUE(), 2u);         // vps_max_num_reorder_pics[0]
    EXPECT_EQ(reader.readUE(), 5u);         // vps_max_latency_increase_plus1[0]
    EXPECT_EQ(reader.readBits(6), 0u);      // vps_max_layer_id
    EXPECT_EQ(reader.readUE(), 0u);         // vps_num_layer_sets_minus1
    EXPECT_EQ(reader.readBits(1), 0u);      // vps_timing_info_present_flag
    EXPECT_EQ(reader.readBits(1), 0u);      // vps_extension_flag
    expectTrailingBits(reader);
}

TEST_F(AnnexBStream, SequenceParameterSetPictureSize)
{
    BitstreamReader reader = payloadReader(stream, units[1]);
    EXPECT_EQ(reader.readBits(4), 0u);  // sps_video_parameter_set_id
    EXPECT_EQ(reader.readBits(3), 0u);  // sps_max_sub_layers_minus1
    EXPECT_EQ(reader.readBits(1), 1u);  // sps_temporal_id_nesting_flag
    EXPECT_EQ(readGeneralLevel(reader), 30u);
    EXPECT_EQ(reader.readUE(), 0u);     // sps_seq_parameter_set_id
    EXPECT_EQ(reader.readUE(), 1u);     // chroma_format_idc
    EXPECT_EQ(reader.readUE(), 128u);   // pic_width_in_luma_samples
    EXPECT_EQ(reader.readUE(), 96u);    // pic_height_in_luma_samples
    EXPECT_EQ(reader.readBits(1), 0u);  // conformance_window_flag
    EXPECT_EQ(reader.readUE(), 0u);     // bit_depth_luma_minus8
    EXPECT_EQ(reader.readUE(), 0u);     // bit_depth_chroma_minus8
    EXPECT_EQ(reader.readUE(), 4u);     // log2_max_pic_order_cnt_lsb_minus4
    EXPECT_EQ(reader.readBits(1), 1u);  // sps_sub_layer_ordering_info_present_flag
    EXPECT_EQ(reader.readUE(), 4u);
    EXPECT_EQ(reader.readUE(), 2u);
    EXPECT_EQ(reader.readUE(), 5u);
}

TEST_F(AnnexBStream, PictureParameterSetReadsToItsTrailingBits)
{
    BitstreamReader reader = payloadReader(stream, units[2]);
    EXPECT_EQ(reader.readUE(), 0u);     // pps_pic_parameter_set_id
    EXPECT_EQ(reader.readUE(), 0u);     // pps_seq_parameter_set_id
    EXPECT_EQ(reader.readBits(2), 0u);  // dependent slices, output flag
    EXPECT_EQ(reader.readBits(3), 0u);  // num_extra_slice_header_bits
    EXPECT_EQ(reader.readBits(2), 0b10u); // sign data hiding, cabac_init_present_flag
    EXPECT_EQ(reader.readUE(), 0u);     // num_ref_idx_l0_default_active_minus1
    EXPECT_EQ(reader.readUE(), 0u);     // num_ref_idx_l1_default_active_minus1
    EXPECT_EQ(reader.readSE(), 0);      // init_qp_minus26
    EXPECT_EQ(reader.readBits(3), 0b001u); // constrained intra, transform skip, cu_qp_delta
    EXPECT_EQ(reader.readUE(), 1u);     // diff_cu_qp_delta_depth
    EXPECT_EQ(reader.readSE(), 0);      // pps_cb_qp_offset
    EXPECT_EQ(reader.readSE(), 0);      // pps_cr_qp_offset
    // chroma offsets, weighted pred, bipred, transquant bypass, tiles, sync,
    // loop filter across slices, deblocking control, scaling list, lists modification
    EXPECT_EQ(reader.readBits(10), 0b0100001000u);
    EXPECT_EQ(reader.readUE(), 0u);     // log2_parallel_merge_level_minus2
    EXPECT_EQ(reader.readBits(2), 0u);  // header extension, pps_extension_flag
    expectTrailingBits(reader);
}

TEST_F(AnnexBStream, SeiMessageIsSkippedByItsSize)
{
    BitstreamReader reader = payloadReader(stream, units[3]);
    EXPECT_EQ(reader.readBits(8), 5u); // user_data_unregistered
    std::uint64_t payloadSize = 0;
    std::uint32_t byte = 0;
    while ((byte = reader.readBits(8)) == 0xFF)
        payloadSize += 255;
    payloadSize += byte;
    EXPECT_EQ(payloadSize, 2282u);
    EXPECT_FALSE(reader.bitsToStartCode().has_value());
    EXPECT_GE(reader.bitsAvailable(), payloadSize * 8);

    BitstreamReader payload = reader;
    payload.skipBits(16 * 8); // uuid
    const std::string text = {static_cast<char>(payload.readBits(8)), static_cast<char>(payload.readBits(8)),
                              static_cast<char>(payload.readBits(8)), static_cast<char>(payload.readBits(8))};
    EXPECT_EQ(text, "x265");

    reader.skipBits(payloadSize * 8);
    EXPECT_EQ(reader.bitsAvailable(), 8u);
    EXPECT_EQ(reader.showBits(8), 0x80u);
}

}
