// The NAL-type sequences of reference samples.

#include "core/logging.h"
#include "h264/NalData.h"
#include "h264_bits.h"
#include "qt/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using namespace h264test;

// The length counts the header byte but not the four bytes of the prefix: 0x09 with 2 gives 00 00
// 00 02 09 80. The whole unit takes length + 4 bytes.
Bytes prefixedUnit(std::uint8_t header, std::size_t length)
{
    Bytes out {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.push_back(header);
    out.resize(out.size() + length - 1, 0x80);
    return out;
}

// A scratch file that the test reads the samples from.
struct SampleFile {
    SampleFile() { file = std::tmpfile(); }
    ~SampleFile() { std::fclose(file); }
    std::int64_t add(const Bytes& bytes)
    {
        // The seek puts the sample at the end wherever an earlier read left the position, and a C
        // stream needs one between reading and writing.
        std::fseek(file, 0, SEEK_END);
        const std::int64_t offset = std::ftell(file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        return offset;
    }
    std::FILE* file = nullptr;
};

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class NalDataTest : public testing::Test {
protected:
    // The collection runs only at DEBUG level; its lines are not wanted here.
    Logger logger {Logger::DEBUG};
};

TEST_F(NalDataTest, RecordsEachDistinctSequenceOnce)
{
    SampleFile file;
    // A sequence lists the low five bits of each header, so 0x65 shows up as 05 and 0x41 as 01
    // below.
    const Bytes sample = concat({prefixedUnit(0x09, 2), prefixedUnit(0x06, 20), prefixedUnit(0x65, 1000)});
    const std::int64_t first = file.add(sample);
    const std::int64_t second = file.add(sample);
    const std::int64_t third = file.add(concat({prefixedUnit(0x09, 2), prefixedUnit(0x41, 300)}));
    NalData data;
    data.seq_analyze(file.file, first, static_cast<std::int32_t>(sample.size()), nullptr);
    data.seq_analyze(file.file, second, static_cast<std::int32_t>(sample.size()), nullptr);
    data.seq_analyze(file.file, third, 306 + 6, nullptr);
    ASSERT_EQ(data.sequences.size(), 2u);
    EXPECT_EQ(toHexString(data.sequences[0]), "09 06 05 ");
    EXPECT_EQ(toHexString(data.sequences[1]), "09 01 ");

    testing::internal::CaptureStdout();
    data.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nalseq 0: 09 06 05 \nnalseq 1: 09 01 \n");
}

TEST_F(NalDataTest, WalksOnlyUnitsThatLieInTheBytesRead)
{
    SampleFile file;
    // A length that runs past the sample, and a sample cut by the end of the file.
    Bytes lying = concat({prefixedUnit(0x09, 2), prefixedUnit(0x06, 20)});
    // Byte 9 is the low byte of the second prefix: the length goes from 20 to 255, past the
    // sample's 30 bytes, and only the 09 before it counts.
    lying[6 + 3] = 0xFF;
    const std::int64_t at = file.add(lying);
    const std::int64_t tail = file.add(concat({prefixedUnit(0x09, 2), prefixedUnit(0x41, 40)}));
    NalData data;
    data.seq_analyze(file.file, at, static_cast<std::int32_t>(lying.size()), nullptr);
    // Asks for 5000 bytes where the file has 50 left; both units lie within those and are kept.
    data.seq_analyze(file.file, tail, 5000, nullptr);
    // Three bytes are too few for a prefix, and -5 is no file position; together these two calls
    // add a single empty sequence.
    data.seq_analyze(file.file, tail, 3, nullptr);
    data.seq_analyze(file.file, -5, 100, nullptr);
    ASSERT_EQ(data.sequences.size(), 3u);
    EXPECT_EQ(toHexString(data.sequences[0]), "09 ");
    EXPECT_EQ(toHexString(data.sequences[1]), "09 01 ");
    EXPECT_EQ(data.sequences[2], "");
}

TEST_F(NalDataTest, StopsCollectingAtOneHundredSequences)
{
    SampleFile file;
    NalData data;
    // n can be read back from its sequence: n % 11 + 1 leading units, of type 6 or 9 by n / 11 %
    // 2, then one unit, then n / 22 units of type 12. So all 101 differ, and the limit has to turn
    // one away.
    for (int n = 1; n <= 101; ++n) {
        Bytes sample;
        for (int k = 0; k < n % 11 + 1; ++k) sample = concat({sample, prefixedUnit(n / 11 % 2 ? 0x06 : 0x09, 2 + k)});
        sample = concat({sample, prefixedUnit(static_cast<std::uint8_t>(0x60 | (n % 4 + 6)), 2)});
        for (int k = 0; k < n / 22; ++k) sample = concat({sample, prefixedUnit(0x0C, 3)});
        data.seq_analyze(file.file, file.add(sample), static_cast<std::int32_t>(sample.size()), nullptr);
    }
    EXPECT_EQ(data.sequences.size(), NalData::maxSequences);
}

TEST_F(NalDataTest, LoadsTheTracksParameterSetsFirst)
{
    auto track = std::make_unique<QTTrack>();
    Sps sps;
    // Not 0, so that the last check can't pass on a value left at zero.
    sps.log2MaxFrameNumMinus4 = 4;
    const Bytes spsUnit = makeSps(sps);
    track->avcC.spsLength[0] = static_cast<std::uint16_t>(spsUnit.size());
    track->avcC.sps[0].assign(spsUnit.begin(), spsUnit.end());
    SampleFile file;
    // The sample holds an IDR slice and no SPS, so the decoder can have one only from the track.
    const Bytes sample = prefixedUnit(0x65, 40);
    NalData data;
    data.seq_analyze(file.file, file.add(sample), static_cast<std::int32_t>(sample.size()), track.get());
    EXPECT_TRUE(data.m_nalDecoder.hasSPS());
    EXPECT_EQ(data.m_nalDecoder.log2_max_frame_num_minus4, 4u);
}

} // namespace
