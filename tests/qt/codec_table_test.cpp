// The codec table: the family of every code, the PCM codes every part of the
// tool agrees on, their byte order and fixed sample sizes; the DV frame sizes.

#include "qt/codec_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What one code's row must hold. Zero bits means that the code alone does not fix the sample size.
struct PcmCase {
    const char* code;
    bool pcm;
    ByteOrder order;
    int bits;
};

// GoogleTest calls this to show the parameter in its messages. The quotes keep the trailing space
// of "raw " visible.
void PrintTo(const PcmCase& c, std::ostream* out) { *out << "'" << c.code << "'"; }

class CodecTablePcm : public testing::TestWithParam<PcmCase> {};

// GoogleTest accepts only letters, digits and underscores in a test name, so the padding of "raw "
// has to go. Other characters are not handled: a code such as "ac-3" could not join this list
// without more work here.
std::string pcmCaseName(const testing::TestParamInfo<PcmCase>& info)
{
    std::string name = info.param.code;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

// A code that is not PCM still needs a row here, because its byte order and size are checked
// through it. mp4a is that case.
TEST_P(CodecTablePcm, RowSaysPcmByteOrderAndSize)
{
    const PcmCase& c = GetParam();
    EXPECT_EQ(isPcmCodec(c.code), c.pcm);
    const CodecRow* row = findCodec(c.code);
    // Stops before the row is dereferenced; an EXPECT would carry on into a null pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(isVideoFamily(row->family));
    EXPECT_EQ(row->byteOrder, c.order);
    EXPECT_EQ(row->sampleBits, c.bits);
}

INSTANTIATE_TEST_SUITE_P(AudioCodes, CodecTablePcm,
    testing::Values(PcmCase{"twos", true, ByteOrder::Big, 0}, PcmCase{"sowt", true, ByteOrder::Little, 0},
        PcmCase{"in24", true, ByteOrder::Stated, 24}, PcmCase{"lpcm", true, ByteOrder::Stated, 0},
        PcmCase{"raw ", true, ByteOrder::Stated, 8}, PcmCase{"mp4a", false, ByteOrder::None, 0}),
    pcmCaseName);

// Several codes share a family, such as avc1 and aivx. For each code the row, codecFamily and the
// two yes-or-no questions must agree, since callers may use any of them.
TEST(CodecTable, EveryCodeHasItsFamilyAndUnknownCodesHaveNoRow)
{
    struct FamilyCase {
        const char* code;
        CodecFamily family;
    };
    for (const FamilyCase& c : {FamilyCase {"avc1", CodecFamily::Avc}, FamilyCase {"aivx", CodecFamily::Avc},
             FamilyCase {"hvc1", CodecFamily::Hevc}, FamilyCase {"mp4v", CodecFamily::Mpeg4},
             FamilyCase {"xd5e", CodecFamily::Mpeg2}, FamilyCase {"dvpp", CodecFamily::Dv},
             FamilyCase {"apco", CodecFamily::ProRes}, FamilyCase {"apcs", CodecFamily::ProRes},
             FamilyCase {"apcn", CodecFamily::ProRes}, FamilyCase {"apch", CodecFamily::ProRes},
             FamilyCase {"ap4h", CodecFamily::ProRes}, FamilyCase {"jpeg", CodecFamily::Jpeg},
             FamilyCase {"icod", CodecFamily::Icod}, FamilyCase {"mp4a", CodecFamily::Aac},
             FamilyCase {"ac-3", CodecFamily::Ac3}, FamilyCase {"sowt", CodecFamily::Pcm}}) {
        const CodecRow* row = findCodec(c.code);
        // A missing row ends the whole test, not just this round, so the codes after it go
        // unchecked until it is back.
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(row->family, c.family) << c.code;
        EXPECT_EQ(codecFamily(c.code), c.family) << c.code;
        // The three audio families are listed by hand, and every other family in this list must
        // count as video. A new audio family added to the list above has to be added here too.
        const bool audio = c.family == CodecFamily::Aac || c.family == CodecFamily::Ac3 || c.family == CodecFamily::Pcm;
        EXPECT_EQ(isVideoFamily(c.family), !audio) << c.code;
        EXPECT_EQ(isPcmCodec(c.code), c.family == CodecFamily::Pcm) << c.code;
    }
    EXPECT_EQ(findCodec("zzzz"), nullptr);
    EXPECT_EQ(findCodec(""), nullptr);
    // A code without a row still gets a family, so callers of codecFamily need no null check,
    // unlike callers of findCodec.
    EXPECT_EQ(codecFamily("zzzz"), CodecFamily::Other);
    EXPECT_EQ(codecFamily(""), CodecFamily::None);
    EXPECT_FALSE(isVideoFamily(CodecFamily::Other));
    EXPECT_FALSE(isPcmCodec("zzzz"));
}

// The first row of a family names its class: aliases name the family's code.
TEST(CodecTable, FamilyRowIsTheCodeThatNamesTheClass)
{
    EXPECT_EQ(familyRow(CodecFamily::Avc).code, "avc1");
    EXPECT_EQ(familyRow(CodecFamily::Mpeg2).code, "MPG2");
    EXPECT_EQ(familyRow(CodecFamily::Dv).code, "dvc ");
    // An alias leads to its family's class: xdvc to MPG2 and dvhp to the class of plain DV. The
    // ProRes code apcs is different and keeps its own name as the class.
    EXPECT_EQ(findCodec("xdvc")->className, "MPG2");
    EXPECT_EQ(findCodec("dvhp")->className, "dvc ");
    EXPECT_EQ(findCodec("apcs")->className, "apcs");
    EXPECT_EQ(familyRow(CodecFamily::None).family, CodecFamily::None);
    EXPECT_EQ(familyRow(CodecFamily::Other).className, "");
}

// DV frames: 80-byte blocks, 150 to a DIF sequence, 10 sequences a channel at
// 525/60 and 12 at 625/50; DVCPRO50 has two channels.
TEST(CodecTable, DvCodesFixTheirFrameSizeAndABareSizeNamesOne)
{
    // By the arithmetic above, 80 * 150 * 10 = 120000 and 80 * 150 * 12 = 144000, and two channels
    // double these to 240000 and 288000. Codes outside DV carry 0, meaning no fixed size.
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
    // The way back is not one to one. 144000 fits both dvcp and dvpp and gives dvpp; 240000 fits
    // both dv5n and dvhp and gives dvhp; 288000 names no code although dv5p has that size.
    struct SizeRow {
        std::int64_t frameBytes;
        const char* code;  // null: the size names no code
    };
    // Zero must find nothing even though rows such as avc1 hold 0 as their frame size, so the
    // lookup cannot simply return the first equal row.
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

// A family added from outside: a value of its own for each call, its rows
// found after the built-in ones (never in place of one), video exactly when
// a row names a class.
TEST(CodecTable, AddedFamiliesHaveValuesOfTheirOwnAndNeverHideABuiltInRow)
{
    // The rows say Other because the real family value exists only once addCodecFamily returns it;
    // looking up tqv2 later gives that value, not Other. The third row deliberately repeats a
    // built-in code.
    constexpr CodecRow videoRows[] = {{"tqv1", CodecFamily::Other, "tqv1"}, {"tqv2", CodecFamily::Other, "tqv1"},
        {"avc1", CodecFamily::Other, "tqv1"}};
    constexpr CodecRow audioRows[] = {{"tqa1", CodecFamily::Other, ""}};
    const CodecFamily video = addCodecFamily(videoRows);
    const CodecFamily audio = addCodecFamily(audioRows);
    EXPECT_NE(video, audio);
    // A sample of the built-in values, including None and Other: a clash with either of these
    // would make an added codec look unknown.
    for (CodecFamily builtIn : {CodecFamily::None, CodecFamily::Other, CodecFamily::Avc, CodecFamily::Pcm}) {
        EXPECT_NE(video, builtIn);
        EXPECT_NE(audio, builtIn);
    }
    EXPECT_EQ(codecFamily("tqv2"), video);
    // Both video rows name tqv1 as their class, and the first row given is the one that stands for
    // the family, as with the built-in ones.
    EXPECT_EQ(familyRow(video).code, "tqv1");
    EXPECT_TRUE(isVideoFamily(video));
    EXPECT_EQ(codecFamily("tqa1"), audio);
    EXPECT_FALSE(isVideoFamily(audio));
    // The added avc1 row has not taken over: the built-in row is found first, so files with that
    // code keep their usual handling.
    EXPECT_EQ(codecFamily("avc1"), CodecFamily::Avc);
}
