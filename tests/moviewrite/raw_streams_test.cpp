// Raw elementary streams: the head of parameter sets, the conversion of
// length-prefixed NAL units to start codes, and bare samples.

#include "moviewrite_support.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

namespace {

// The length is given because the text begins with zero bytes: without it the string would end at
// the first one and be empty.
const std::string startCode("\0\0\0\1", 4);

// The samples, one after the other, as the input; each collected as video.
std::string rawVideoOf(WrittenMovie& written, const std::vector<std::string>& samples, const std::string& videoClass)
{
    std::string input;
    for (const std::string& sample : samples) input += sample;
    input += "tail";  // the input must be larger than any sample
    written.setInput(bytesOf(input));
    // Samples lie back to back, so each offset is the sum of the sizes before it. Samples of 32
    // and 17 bytes are collected at 0 and 32.
    std::uint64_t offset = 0;
    for (const std::string& sample : samples) {
        written.addVideo(offset, static_cast<std::int32_t>(sample.size()));
        offset += sample.size();
    }
    const std::string path = written.scratch.file("raw.video");
    EXPECT_TRUE(written.movie->open_raw_video(path));
    // The class is set by hand after the constructor has filled in the codec, so one reference can
    // be run through several conversions. It has to be set before dump(), which writes the
    // samples.
    written.movie->video.videoClass = videoClassOf(videoClass);
    EXPECT_TRUE(written.movie->dump());
    // The raw file is read back only after the stream has been finished, so that nothing written
    // is still waiting in a buffer.
    EXPECT_TRUE(written.movie->finishRawStreams(true));
    return readFile<std::string>(path);
}

// Builds the expected head from the first sequence and the first picture parameter set, each
// behind a start code. The stored lengths decide how many bytes count, not the size of the arrays.
std::string avcHead(const RefFile& reference)
{
    const QTAvcConfig& avcC = *reference.getAvcConfig();
    return startCode + std::string(reinterpret_cast<const char*>(avcC.sps[0].data()), avcC.spsLength[0]) + startCode +
           std::string(reinterpret_cast<const char*>(avcC.pps[0].data()), avcC.ppsLength[0]);
}

}  // namespace

TEST(RawStreams, H264UnitsGetStartCodesAfterTheReferenceParameterSets)
{
    WrittenMovie written(testdata::fixture("h264_bframes_aac", "ref"));
    // Pins the fixture: the head compared below holds a real parameter set, not an empty one.
    ASSERT_EQ(written.reference->getAvcConfig()->spsLength[0], 25u);
    const std::string a(16, 'a'), b(8, 'b'), c(5, 'c'), d(4, 'd');
    struct Case {
        std::string sample;
        std::string raw;
    };
    // Each case is one sample and the bytes it must add. The first is 4+16+4+8 = 32 bytes and
    // stays 32, since a start code is as long as the length it replaces. A bad length drops the
    // rest of its own sample but keeps the units before it. In the last case the second unit
    // starts at byte 10, and 10 + 0x7FFFFFFF no longer fits a signed 32-bit number.
    const std::vector<Case> cases = {
        {be32(16) + a + be32(8) + b, startCode + a + startCode + b},
        {be32(5) + c + be32(0) + "xyz", startCode + c},            // a length of 0 ends the sample
        {be32(4) + d + be32(100) + "0123456789", startCode + d},  // a unit past the sample
        {"abc", ""},                                               // no room for a length
        {be32(0x80000000) + b, ""},                                // a negative length
        {be32(2) + "ok" + be32(0x7FFFFFFF) + b, startCode + "ok"}, // an end past 31 bits
    };
    std::vector<std::string> samples;
    // The head is expected once, before the first sample, although six samples follow. The cases
    // share one stream, so a bad sample must not disturb the next one either.
    std::string expected = avcHead(*written.reference);
    for (const Case& c : cases) {
        samples.push_back(c.sample);
        expected += c.raw;
    }
    EXPECT_EQ(rawVideoOf(written, samples, "avc1"), expected);
}

TEST(RawStreams, H265HeadHoldsEveryUnitOfTheReferenceConfiguration)
{
    WrittenMovie written(testdata::fixture("hevc_aac", "ref"));
    const QTHevcConfig& hvcC = *written.reference->getHevcConfig();
    std::string head;
    // Units are taken array by array in stored order, so the comparison also fixes the order of
    // the parameter sets in the head.
    for (std::uint32_t a = 0; a < hvcC.arrayCount; ++a)
        for (std::uint32_t u = 0; u < hvcC.nalCount[a]; ++u)
            head += startCode + std::string(reinterpret_cast<const char*>(hvcC.nalUnit[a][u].data()), hvcC.nalLength[a][u]);
    ASSERT_GE(hvcC.arrayCount, 3u);  // VPS, SPS and PPS
    const std::string unit = "\x26\x01 slice bytes";
    EXPECT_EQ(rawVideoOf(written, {be32(static_cast<std::uint32_t>(unit.size())) + unit}, "hvc1"),
              head + startCode + unit);
}

TEST(RawStreams, Mpeg4PartTwoStartsWithTheDecoderConfiguration)
{
    WrittenMovie written(testdata::fixture("mpeg4_aac", "ref"));
    const QTEsDescriptor& esds = *written.reference->getEsdsConfig();
    ASSERT_GT(esds.decSpecificInfoLength, 0u);
    const std::string config(reinterpret_cast<const char*>(esds.decSpecificInfo.data()), esds.decSpecificInfoLength);
    // These samples carry no unit lengths, so they follow the configuration unchanged, with no
    // start codes between them.
    EXPECT_EQ(rawVideoOf(written, {"first", "second"}, "mp4v"), config + "firstsecond");
}

TEST(RawStreams, WithoutAReferenceThereIsNoHead)
{
    WrittenMovie written;
    const std::string unit(10, 'u');
    EXPECT_EQ(rawVideoOf(written, {be32(10) + unit}, "avc1"), startCode + unit);
}

TEST(RawStreams, OtherVideoAndAllAudioAreTheBareSamples)
{
    for (const char* videoClass : {"apch", "MPG2", "dvc ", "jpeg", "icod", ""}) {
        WrittenMovie written(testdata::fixture("prores422hq_twos", "ref"));
        // The first sample looks like a length-prefixed unit and the second is too short for a
        // length. Both must come through as they are, which shows that no conversion is tried for
        // these classes. The reference present adds no head.
        EXPECT_EQ(rawVideoOf(written, {be32(4) + "abcd", "xy"}, videoClass), be32(4) + "abcdxy") << videoClass;
    }
    WrittenMovie written;
    written.setInput(bytesOf("0123456789"));
    const std::string audio = written.scratch.file("raw.audio");
    ASSERT_TRUE(written.movie->open_raw_audio(audio));
    // The digits make the offsets readable: 3 bytes at 2 are "234" and 2 bytes at 7 are "78". The
    // video sample collected between them, "01", must not reach the audio stream.
    written.addAudio(2, 3);
    written.addVideo(0, 2);
    written.addAudio(7, 2);
    ASSERT_TRUE(written.movie->dump());
    ASSERT_TRUE(written.movie->finishRawStreams(true));
    EXPECT_EQ(readFile<std::string>(audio), "23478");
}

TEST(RawStreams, SamplesLargerThanAPieceArriveWhole)
{
    // A plain sample and one H.264 unit, each spanning several 1 MiB pieces.
    const std::vector<std::uint8_t> pattern = patternBytes(2621440 + 100, 3);
    const std::string bytes(pattern.begin(), pattern.end());
    {
        WrittenMovie written;
        EXPECT_EQ(rawVideoOf(written, {bytes}, "apch"), bytes);
    }
    WrittenMovie written;
    // The unit's length is read once, at its start. Later pieces are plain payload and must not be
    // searched for another length, or bytes in the middle would be replaced.
    EXPECT_EQ(rawVideoOf(written, {be32(static_cast<std::uint32_t>(bytes.size())) + bytes}, "avc1"),
              startCode + bytes);
}

TEST(RawStreams, AWriteErrorFailsTheRun)
{
    // This Linux device can be opened but fails every write as if the disk were full, so the error
    // shows up in dump() and not when opening.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    WrittenMovie written;
    written.setInput(patternBytes(100));
    ASSERT_TRUE(written.movie->open_raw_audio("/dev/full"));
    written.addAudio(0, 50);
    written.addAudio(50, 40);
    EXPECT_FALSE(written.movie->dump());
    EXPECT_TRUE(written.movie->outputFailed());
    // Two samples were due to be written, but the failure is logged once.
    EXPECT_EQ(written.log.linesStartingWith("[ERROR] error writing raw audio stream").size(), 1u);
}
