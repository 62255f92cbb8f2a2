// The codec table: the PCM codes every part of the tool agrees on, their
// byte order and fixed sample sizes; the ProRes codes and the DV frame sizes.

#include "qt/codec_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PcmCase {
    const char* code;
    bool pcm;
    ByteOrder order;
    int bits;
};

void PrintTo(const PcmCase& c, std::ostream* out) { *out << "'" << c.code << "'"; }

class CodecTablePcm : public testing::TestWithParam<PcmCase> {};

std::string pcmCaseName(const testing::TestParamInfo<PcmCase>& info)
{
    std::string name = info.param.code;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

TEST_P(CodecTablePcm, RowSaysPcmByteOrderAndSize)
{
    const PcmCase& c = GetParam();
    EXPECT_EQ(isPcmCodec(c.code), c.pcm);
    const CodecRow* row = findCodec(c.code);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->video);
    EXPECT_EQ(row->byteOrder, c.order);
    EXPECT_EQ(row->sampleBits, c.bits);
}

INSTANTIATE_TEST_SUITE_P(AudioCodes, CodecTablePcm,
    testing::Values(PcmCase{"twos", true, ByteOrder::Big, 0}, PcmCase{"sowt", true, ByteOrder::Little, 0},
        PcmCase{"in24", true, ByteOrder::Stated, 24}, PcmCase{"lpcm", true, ByteOrder::Stated, 0},
        PcmCase{"raw ", true, ByteOrder::Stated, 8}, PcmCase{"mp4a", false, ByteOrder::None, 0}),
    pcmCaseName);

TEST(CodecTable, VideoCodesAreNeverPcmAndUnknownCodesHaveNoRow)
{
    for (const char* code : {"avc1", "hvc1", "apch", "dvpp", "xd5e"}) {
        const CodecRow* row = findCodec(code);
        ASSERT_NE(row, nullptr) << code;
        EXPECT_TRUE(row->video) << code;
        EXPECT_FALSE(isPcmCodec(code)) << code;
    }
    EXPECT_EQ(findCodec("zzzz"), nullptr);
    EXPECT_EQ(findCodec(""), nullptr);
    EXPECT_FALSE(isPcmCodec("zzzz"));
}

TEST(CodecTable, ProResCodesAreTheFiveProResProfiles)
{
    for (const char* code : {"apco", "apcs", "apcn", "apch", "ap4h"}) EXPECT_TRUE(isProResCodec(code)) << code;
    for (const char* code : {"avc1", "dvc ", "icod", "jpeg", "twos", "", "zzzz"}) EXPECT_FALSE(isProResCodec(code)) << code;
}

// DV frames: 80-byte blocks, 150 to a DIF sequence, 10 sequences a channel at
// 525/60 and 12 at 625/50; DVCPRO50 has two channels.
TEST(CodecTable, DvCodesFixTheirFrameSizeAndABareSizeNamesOne)
{
    struct DvRow {
        const char* code;
        std::uint32_t frameBytes;
    };
    for (const DvRow& dv : {DvRow {"dvc ", 120000}, DvRow {"dvcp", 144000}, DvRow {"dvpp", 144000},
             DvRow {"dv5n", 240000}, DvRow {"dv5p", 288000}, DvRow {"dvhp", 240000}, DvRow {"avc1", 0},
             DvRow {"apch", 0}}) {
        const CodecRow* row = findCodec(dv.code);
        ASSERT_NE(row, nullptr) << dv.code;
        EXPECT_EQ(row->dvFrameBytes, dv.frameBytes) << dv.code;
    }
    struct SizeRow {
        std::int64_t frameBytes;
        const char* code;  // null: the size names no code
    };
    for (const SizeRow& size : {SizeRow {120000, "dvc "}, SizeRow {144000, "dvpp"}, SizeRow {240000, "dvhp"},
             SizeRow {288000, nullptr}, SizeRow {96000, nullptr}, SizeRow {0, nullptr}}) {
        const CodecRow* row = dvCodecOfFrameSize(size.frameBytes);
        if (!size.code) {
            EXPECT_EQ(row, nullptr) << size.frameBytes;
            continue;
        }
        ASSERT_NE(row, nullptr) << size.frameBytes;
        EXPECT_EQ(row->code, size.code) << size.frameBytes;
    }
}
