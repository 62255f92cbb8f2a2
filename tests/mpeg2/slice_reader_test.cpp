// The slice layer read against real streams: in ffmpeg's MPEG-2 streams
// every slice of every picture reads to exactly where the next start code
// begins, and the last slice of a picture ends at its last macroblock.

#include "mpeg2/PictureEnd.h"
#include "mpeg2/SliceReader.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {
using Bytes = std::span<const std::uint8_t>;

// One stream and what it must show: chromaFormat and progressive are compared with the sequence
// extension, while the last two flags are compared with what turned up across all its pictures, so
// false there means that no picture sets the flag.
struct StreamCase {
    const char* file;
    const char* what;
    unsigned chromaFormat;
    bool progressive;
    bool intraVlcFormat;
    bool alternateScan;
};

// Made by tests/mpeg2/data/make-streams.sh.
const StreamCase kStreams[] = {
    {"p420.m2v", "4:2:0 progressive, B-pictures", 1, true, false, false},
    {"i422_1080.m2v", "4:2:2 interlaced 1080 lines, field and frame prediction", 2, false, false, false},
    {"ivlc_alt.m2v", "intra VLC format, alternate scan, non-linear quantiser", 1, false, true, true},
    {"hq422i.m2v", "4:2:2 interlaced, fine quantiser, intra VLC format", 2, false, true, false},
    {"cmv_rd.m2v", "rate-distortion decisions, trellis quantiser", 1, true, false, false},
};

// Shared by all pictures of one stream. The two flags are only ever or-ed into, so one picture is
// enough to set them for good.
struct StreamTally {
    int pictures = 0;
    int slices = 0;
    bool intraVlcSeen = false;
    bool alternateScanSeen = false;
};

// Reads every slice of the picture at `at` (bytes up to the next picture or
// sequence) and checks that each ends where the next start code begins.
void checkPicture(Bytes stream, std::size_t at, std::size_t pictureLimit, const mpeg2::SequenceHeaders& sequence,
    StreamTally& tally)
{
    // Offsets from here on count from the picture's start code; the failure messages add `at` to
    // give the place in the stream.
    const Bytes picture = stream.subspan(at, pictureLimit - at);
    const mpeg2::PictureEnd end = mpeg2::pictureEnd(picture, sequence);
    ASSERT_NE(end.end, 0u) << "picture at " << at << ": " << end.failure;
    const mpeg2::PictureLayout layout = mpeg2::pictureLayout(sequence.header, sequence.extension, end.picture, end.coding);
    tally.intraVlcSeen |= end.coding.intra_vlc_format;
    tally.alternateScanSeen |= end.coding.alternate_scan;
    std::size_t lastSliceEnd = 0;
    // Starting at 4 steps over the picture's own start code.
    for (std::size_t s = mpeg2::nextStartCode(picture, 4); s < picture.size(); s = mpeg2::nextStartCode(picture, s + 4)) {
        // A negative row means the start code opens no slice of this picture, as with an
        // extension.
        if (mpeg2::sliceRow(picture.subspan(s), layout) < 0) continue;
        const std::size_t next = mpeg2::nextStartCode(picture, s + 4);
        const mpeg2::SliceRead read = mpeg2::readSlice(picture.subspan(s, next - s), layout);
        ASSERT_TRUE(read.ok) << "slice at " << at + s;
        // endBit counts from the slice's start code and is rounded up to whole bytes: 81 bits give
        // (81 + 7) / 8 = 11 bytes.
        const std::size_t sliceEnd = s + static_cast<std::size_t>((read.endBit + 7) / 8);
        ASSERT_LE(sliceEnd, next) << "slice at " << at + s;
        // Zero bytes may pad the gap before the next start code; any other value means that the
        // read stopped too soon.
        for (std::size_t k = sliceEnd; k < next; ++k) ASSERT_EQ(picture[k], 0) << "slice at " << at + s << " ends early";
        lastSliceEnd = sliceEnd;
        ++tally.slices;
    }
    // The picture's end must leave out zero padding after the last slice. With no slice found
    // lastSliceEnd stays 0 and this fails, as end.end is not 0 here.
    EXPECT_EQ(end.end, lastSliceEnd) << "picture at " << at;
    ++tally.pictures;
}

class SliceReaderStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SliceReaderStreams, EverySliceReadsToTheNextStartCode)
{
    const StreamCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = readFile(testdata::fixture("mpeg2/data/" + std::string(c.file)));
    const Bytes stream(bytes);
    ASSERT_FALSE(stream.empty());
    mpeg2::SequenceHeaders sequence;
    std::vector<std::size_t> pictures;
    // This pass finishes before any picture is checked, so all pictures are read with the sequence
    // headers found last.
    for (std::size_t at = mpeg2::nextStartCode(stream, 0); at < stream.size(); at = mpeg2::nextStartCode(stream, at + 4)) {
        const int code = mpeg2::startCodeAt(stream, at);
        if (code == mpeg2::kSequenceHeaderCode) {
            ASSERT_TRUE(mpeg2::readSequenceHeaders(stream.subspan(at), sequence));
        }
        // Headers are boundaries too, so that a picture's bytes stop before a sequence or group
        // header that follows it.
        if (code == mpeg2::kPictureStartCode || code == mpeg2::kSequenceHeaderCode || code == mpeg2::kGroupStartCode
            || code == mpeg2::kSequenceEndCode)
            pictures.push_back(at);
    }
    ASSERT_EQ(sequence.extension.chroma_format, c.chromaFormat);
    ASSERT_EQ(sequence.extension.progressive_sequence, c.progressive);
    // The stream's end closes the last entry, which keeps pictures[i + 1] valid below.
    pictures.push_back(stream.size());
    StreamTally tally;
    for (std::size_t i = 0; i + 1 < pictures.size(); ++i) {
        if (mpeg2::startCodeAt(stream, pictures[i]) != mpeg2::kPictureStartCode) continue;
        checkPicture(stream, pictures[i], pictures[i + 1], sequence, tally);
        // A failed ASSERT in checkPicture returns from that function alone, so the loop has to
        // stop here itself.
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(tally.pictures, 8) << c.what;
    EXPECT_GT(tally.slices, tally.pictures);
    EXPECT_EQ(tally.intraVlcSeen, c.intraVlcFormat);
    EXPECT_EQ(tally.alternateScanSeen, c.alternateScan);
}

INSTANTIATE_TEST_SUITE_P(FfmpegStreams, SliceReaderStreams, ::testing::ValuesIn(kStreams));
}
