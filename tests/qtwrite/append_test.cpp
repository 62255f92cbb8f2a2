// Appending samples: chunks, sample-to-chunk runs, fixed-size audio, frame
// durations, refused calls and headers for long durations.
#include "support/file_bytes.h"
#include "movie_bytes.h"
#include "qt/read.h"
#include "qt/write.h"
#include "support/log_capture.h"
#include "writer_fixture.h"

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace {

// Checks the writer at two levels: the counters and tables a track holds while its movie is still
// being written, and the bytes found in the file after QTClose. The two vector helpers copy a
// track's run table and chunk offsets, so that one matcher compares length and content together;
// they read through the track pointer and are therefore called before the close. Tests that look
// at atoms close first and then read the file back by its path. Each test works in its own
// ScratchDirectory, and the last suite compares whole movies written by two routes.
std::vector<QTStscEntry> stscOf(const QTTrack* track)
{
    return std::vector<QTStscEntry>(track->stsc, track->stsc + track->stscCount);
}

// The offsets are absolute positions in the file. With an empty QTFtyp the 16-byte media data
// header starts the file, so the first chunk of these movies is at 16.
std::vector<std::uint64_t> chunksOf(const QTTrack* track)
{
    return std::vector<std::uint64_t>(track->stco, track->stco + track->stcoCount);
}

// Compares the three fields of one run entry. The expected values are passed as unsigned literals,
// so that the comparisons do not mix signed and unsigned types.
MATCHER_P3(StscRun, firstChunk, samples, description, "")
{
    return arg.firstChunk == firstChunk && arg.samplesPerChunk == samples && arg.sampleDescriptionId == description;
}

// A call whose bytes are no whole number of samples ends its chunk, so that
// the next samples are indexed at their true offsets; a call holding no
// whole sample opens no chunk at all.
TEST(AppendSamples, FixedSizeAudioKeepsLaterSamplesAtTheirTrueOffsets)
{
    ScratchDirectory dir;
    QTFile* file = QTCreate(dir.file("pcm.mov"), 600, 0, QTFtyp{});
    QTTrack* audio = QTAddAudioTrack(file, "sowt", 1, 48000, 16, 2, 4);
    // A sample is 4 bytes (two channels of 16 bits). 4096 and 4098 bytes share the first chunk,
    // and the 2 bytes left over end it; 4096 opens the second, the lone 2 bytes end that one, and
    // 8 bytes open the third with two samples.
    for (std::uint32_t size : {4096u, 4098u, 4096u, 2u, 8u})
        ASSERT_TRUE(QTAddSamples(file, audio, Bytes(size, 0x11).data(), size, 0)) << size;

    EXPECT_EQ(audio->sampleCount, 1024u + 1024 + 1024 + 0 + 2);
    // Samples of one fixed size need no table of sizes, so only the sample count grows.
    EXPECT_EQ(audio->stszCount, 0u);
    EXPECT_EQ(audio->mediaDuration, 3074u);
    // The stray bytes stay in the file and count in the offsets: 4096 + 4098 = 8194 bytes lie
    // before the second chunk, and 4096 + 2 more before the third, which gives 16, 8210 and 12308.
    EXPECT_EQ(chunksOf(audio), (std::vector<std::uint64_t>{16, 16 + 8194, 16 + 8194 + 4096 + 2}));
    // The third chunk, with its two samples, is still open here and so has no run yet.
    EXPECT_THAT(stscOf(audio), testing::ElementsAre(StscRun(1u, 2048u, 1u), StscRun(2u, 1024u, 1u)));
    EXPECT_TRUE(QTClose(file));
}

TEST(AppendSamples, InterleavedTracksFormOneChunkPerRun)
{
    ScratchDirectory dir;
    QTFile* file = QTCreate(dir.file("runs.mov"), 600, 0, QTFtyp{});
    QTTrack* video = QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97);
    QTTrack* audio = QTAddAudioTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    // With 10 bytes a sample from offset 16 on, the video runs start at 16, 46 and 96 and the
    // audio runs at 36 and 76. A track's chunk ends where the other track's bytes come between.
    const char* order = "VVAVVVAAV";
    for (const char* kind = order; *kind; ++kind)
        ASSERT_TRUE(QTAddSamples(file, *kind == 'V' ? video : audio, Bytes(10, 1).data(), 10, 0));
    EXPECT_EQ(chunksOf(video), (std::vector<std::uint64_t>{16, 46, 96}));
    EXPECT_EQ(chunksOf(audio), (std::vector<std::uint64_t>{36, 76}));
    // The open chunk is recorded at close; equal counts share a run.
    EXPECT_THAT(stscOf(video), testing::ElementsAre(StscRun(1u, 2u, 1u), StscRun(2u, 3u, 1u)));
    // The second audio chunk holds two samples but is not listed, although video followed it: a
    // chunk is recorded when its own track opens the next one, or at close.
    EXPECT_THAT(stscOf(audio), testing::ElementsAre(StscRun(1u, 1u, 1u)));
    // All six pictures have offset 0, so they share one composition run.
    EXPECT_EQ(video->cttsCount, 1u);
    EXPECT_EQ(video->ctts[0].sampleCount, 6u);
    EXPECT_TRUE(QTClose(file));
}

// To the nearest unit: 1000 / 59.94 is 16.68, and 16 would play at 62.5 fps.
TEST(AppendSamples, FrameDurationIsTimeScaleOverFrameRate)
{
    struct Case {
        std::uint32_t timescale;
        double fps;
        std::uint32_t duration;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A rate that is zero, negative or not a number gives duration 0, and so does a result past 32
    // bits: 4000000000 / 0.5 is 8000000000. The last case, 4000000000 / 1.0, still fits below
    // 4294967295 and is kept.
    const Case cases[] = {
        {30000, 29.97, 1001},          {24000, 24000 / 1001.0, 1001}, {48000, 48000 / 1001.0, 1001},
        {1000, 59.94, 17},             {12800, 25.0, 512},            {30000, 0.0, 0},
        {30000, -25.0, 0},             {30000, nan, 0},               {4000000000u, 0.5, 0},
        {4000000000u, 1.0, 4000000000u},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        QTFile* file = QTCreate(dir.file("fps.mov"), 600, 0, QTFtyp{});
        QTTrack* video = QTAddVideoTrack(file, "avc1", c.timescale, 320, 240, c.fps);
        // No sample is appended: the duration is already set when the track is added.
        EXPECT_EQ(video->sampleDuration, c.duration) << c.timescale << " / " << c.fps;
        // Closed before the next round, which creates a file of the same name.
        QTClose(file);
    }
}

// Durations in movie units come from the whole media duration, rounded once:
// 100 AAC frames last 2.1333 s, 1280 in 600ths; summing truncated 12s per
// frame would give 1200.
TEST(AppendSamples, TrackDurationIsDerivedOnceFromTheMediaDuration)
{
    ScratchDirectory dir;
    std::string path = dir.file("aac.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    QTTrack* audio = QTAddAudioTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(QTAddSamples(file, audio, Bytes(6, 1).data(), 6, 0));
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);
    // Field offsets count from the atom's size field. In a version 0 tkhd the duration is at 28,
    // behind the track id and a reserved word; in mdhd and mvhd it is at 24, behind the time
    // scale.
    EXPECT_EQ(be32(atomBytes(movie, "moov/trak/tkhd"), 28), 1280u);
    EXPECT_EQ(be32(atomBytes(movie, "moov/trak/mdia/mdhd"), 24), 102400u);
    EXPECT_EQ(be32(atomBytes(movie, "moov/mvhd"), 24), 1280u) << "without video the longest track";
}

// 4e9 units per frame, two frames: 8e9 does not fit 32 bits.
TEST(AppendSamples, LongDurationsGetVersionOneHeadersAndNoEditList)
{
    ScratchDirectory dir;
    std::string path = dir.file("long.mov");
    QTFile* file = QTCreate(path, 1000000, 0, QTFtyp{});
    // The rate is 0.00025 pictures a second, and 1000000 / 0.00025 gives 4000000000 units. Track
    // and movie share one time scale, so the same 8000000000 is expected in all three headers.
    QTTrack* video = QTAddVideoTrack(file, "apch", 1000000, 160, 120, 1000000 / 4.0e9);
    ASSERT_EQ(video->sampleDuration, 4000000000u);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(QTAddSamples(file, video, Bytes(4, 1).data(), 4, 0));
    ASSERT_TRUE(QTClose(file));
    Bytes movie = readFile(path);

    // Version 1 widens both times and the duration from 4 to 8 bytes, which makes each header 12
    // bytes longer: 120 instead of 108 here, 104 instead of 92 for tkhd, 44 instead of 32 for
    // mdhd.
    EXPECT_EQ(hexOf(atomBytes(movie, "moov/mvhd")),
              hexOf(ByteTable().u32(120).code("mvhd").u32(0x01000000).u64(0).u64(0).u32(1000000).u64(8000000000)
                        .u32(0x00010000).u16(0x0100).zeros(10).identity().zeros(24).u32(2).bytes()));
    EXPECT_EQ(hexOf(atomBytes(movie, "moov/trak/tkhd")),
              hexOf(ByteTable().u32(104).code("tkhd").u32(0x0100000F).u64(0).u64(0).u32(1).u32(0).u64(8000000000)
                        .zeros(8).u16(0).u16(0).u16(0x0100).u16(0).identity().u32(160 << 16).u32(120 << 16).bytes()));
    EXPECT_EQ(hexOf(atomBytes(movie, "moov/trak/mdia/mdhd")),
              hexOf(ByteTable().u32(44).code("mdhd").u32(0x01000000).u64(0).u64(0).u32(1000000).u64(8000000000)
                        .u16(0x15C7).u16(0).bytes()));
    // A video track of ordinary length has edts between these two.
    EXPECT_EQ(childTypes(movie, "moov/trak"), "tkhd mdia");
}

TEST(AppendSamples, NegativeCompositionOffsetsGetVersionOneCtts)
{
    ScratchDirectory dir;
    std::string path = dir.file("ctts.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    QTTrack* video = QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97);
    ASSERT_TRUE(QTAddSamples(file, video, Bytes(4, 1).data(), 4, 2002));
    ASSERT_TRUE(QTAddSamples(file, video, Bytes(4, 1).data(), 4, -1001));
    ASSERT_TRUE(QTClose(file));
    // Two different offsets make two runs of one sample each: 16 bytes of header and 2 * 8 of
    // entries. 0xFFFFFC17 is -1001 in two's complement, which version 1 of the table reads as
    // signed.
    EXPECT_EQ(hexOf(atomBytes(readFile(path), "moov/trak/mdia/minf/stbl/ctts")),
              hexOf(ByteTable().u32(32).code("ctts").u32(0x01000000).u32(2).u32(1).u32(2002).u32(1).u32(0xFFFFFC17)
                        .bytes()));
}

TEST(AppendSamples, RefusedCallsPrintTheirLineAndChangeNothing)
{
    ScratchDirectory dir;
    std::string path = dir.file("refused.mov");
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    QTTrack* video = QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97);
    // A second open movie supplies a track that is valid in itself but belongs to another file.
    QTFile* other = QTCreate(dir.file("other.mov"), 600, 0, QTFtyp{});
    QTTrack* foreign = QTAddVideoTrack(other, "avc1", 30000, 320, 240, 29.97);
    const Bytes sample(8, 1);
    struct Case {
        QTFile* file;
        QTTrack* track;
        const void* bytes;
        std::uint32_t size;
        const char* printed;
    };
    // Each row spoils a single argument and leaves the others valid, so the printed line shows
    // which check refused the call.
    const Case cases[] = {
        {nullptr, video, sample.data(), 8, "QTAddSamples error - memory full\n"},
        {file, nullptr, sample.data(), 8, "QTAddSamples error - invalid trk\n"},
        {file, foreign, sample.data(), 8, "QTAddSamples error - invalid trk\n"},
        {file, video, nullptr, 8, "QTAddSamples error: invalid buffer\n"},
        {file, video, sample.data(), 0, "QTAddSamples error: invalid size (0)\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(QTAddSamples(c.file, c.track, c.bytes, c.size, 0));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    // The position is still right behind the 16-byte header: no refused call wrote a byte.
    EXPECT_EQ(file->position, 16u);
    EXPECT_EQ(video->sampleCount, 0u);
    QTClose(other);
    ASSERT_TRUE(QTClose(file));

    // Reopened for reading, the movie still has its track, though without samples. Track, bytes
    // and size are all valid now, so the refusal comes from the file not being open for writing.
    QTFile* reading = QTOpen(path, 0, true);
    ASSERT_NE(reading, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QTAddSamples(reading, &reading->tracks[0], sample.data(), 8, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QTAddSample error: invalid operation\n");
    QTClose(reading);
}

TEST(AppendSamples, SeventeenthTrackIsRefused)
{
    ScratchDirectory dir;
    QTFile* file = QTCreate(dir.file("tracks.mov"), 600, 0, QTFtyp{});
    // Fills all 16 places, which audio and video tracks share: afterwards a video track is refused
    // too, although the file has none.
    for (int i = 0; i < 16; ++i) ASSERT_NE(QTAddAudioTrack(file, "sowt", 1, 48000, 16, 2, 4), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97), nullptr);
    EXPECT_EQ(QTAddAudioTrack(file, "sowt", 1, 48000, 16, 2, 4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "addTrack error - memory full\naddTrack error - memory full\n");
    EXPECT_EQ(file->audioTrackCount, 16u);
    // Without a file each function prints a line of its own and returns null, before the shared
    // addTrack step is reached.
    testing::internal::CaptureStdout();
    EXPECT_EQ(QTAddVideoTrack(nullptr, "avc1", 30000, 320, 240, 29.97), nullptr);
    EXPECT_EQ(QTAddAudioTrack(nullptr, "sowt", 1, 48000, 16, 2, 4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "QTAddVideoTrack error: file undefined\nQTAddAudioTrack error - invalid file\n");
    EXPECT_TRUE(QTClose(file));
}

}  // namespace

namespace {

// How the caller's file-to-file copy of a sample goes.
enum class CopyOutcome { Copies, FailsPartWay, Refuses };

// The name becomes the suffix of the test's name and is printed when the movies differ.
struct CopyCase {
    const char* name;
    CopyOutcome outcome;
};

class CopiedSamples : public testing::TestWithParam<CopyCase> {};

// A sample the caller copies into the movie file itself gives the same movie
// as one handed over by its bytes; a copy that fails (after writing part of
// the sample or nothing) leaves the writer to write it from the source at the
// same place, and the movie is still the same.
TEST_P(CopiedSamples, GiveTheMovieTheirBytesWouldGive)
{
    ScratchDirectory dir;
    // 75301 bytes in all. Two samples are larger than one piece of the source, and the last is a
    // single byte, the smallest that can be added.
    const std::vector<Bytes> samples = {counting(5000, 1), counting(300, 7), counting(70000, 3), counting(1, 9)};
    // Writes the same tracks and samples by either route. Only the way the bytes reach the file
    // differs, so any difference between the results comes from the copying.
    const auto write = [&](const std::string& name, bool copied) {
        QTFile* file = QTCreate(dir.file(name), 600, 0, QTFtyp{});
        QTTrack* video = QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97);
        QTTrack* audio = QTAddAudioTrack(file, "mp4a", 1024, 48000, 16, 2, 0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const Bytes& bytes = samples[i];
            const QTSampleSource source = [&](std::uint32_t from, std::uint32_t& count) {
                // Hands out at most 1000 bytes a call by lowering count, so the writer has to go
                // on asking from where the last piece ended: 5000 bytes take at least five calls.
                count = std::min<std::uint32_t>(count, 1000);
                return bytes.data() + from;
            };
            const QTSampleCopy copy = [&](int fd, std::uint64_t at, std::uint32_t size) {
                const Bytes garbage(size, 0xA5);
                switch (GetParam().outcome) {
                case CopyOutcome::Copies:
                    // pwrite writes at the given place and leaves the descriptor's own file offset
                    // alone. A short write counts as a failed copy.
                    return ::pwrite(fd, bytes.data(), size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
                case CopyOutcome::FailsPartWay:
                    // Leaves wrong bytes behind that the writer has to overwrite. The + 1 makes
                    // this reach even the one-byte sample: 1 / 2 + 1 is 1, and 5000 bytes get 2501
                    // wrong ones.
                    if (::pwrite(fd, garbage.data(), size / 2 + 1, static_cast<off_t>(at)) < 0) ADD_FAILURE();
                    return false;
                case CopyOutcome::Refuses: return false;
                }
                return false;
            };
            // Alternating tracks put each sample into a chunk of its own, so the chunk offsets are
            // compared as well.
            QTTrack* track = i % 2 ? audio : video;
            EXPECT_TRUE(copied ? QTAddSampleFrom(file, track, static_cast<std::uint32_t>(bytes.size()), 0, source, copy)
                               : QTAddSamples(file, track, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0));
        }
        EXPECT_TRUE(QTClose(file));
        return readFile(dir.file(name));
    };
    const Bytes plain = write("plain.mov", false);
    // The movie must be larger than its samples alone; otherwise two empty files would pass as
    // equal.
    ASSERT_GT(plain.size(), 75301u);
    EXPECT_EQ(write("copied.mov", true), plain) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CopiedSamples,
    testing::Values(CopyCase {"Copies", CopyOutcome::Copies}, CopyCase {"FailsPartWay", CopyOutcome::FailsPartWay},
        CopyCase {"Refuses", CopyOutcome::Refuses}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

} // namespace
