// The codec table: the PCM codes every part of the tool agrees on, their
// byte order and fixed sample sizes.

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
