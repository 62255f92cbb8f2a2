// A failing card: reads of chosen ranges fail as a device returning EIO
// does. The scan must go on past them, find every picture outside them and
// hand the writer zeros for exactly the unreadable bytes.

#include "analysers/audio/aac/AACAnalyser.h"
#include "analysers/video/AVC1Analyser.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/SampleBytes.h"
#include "support/failing_buffer.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/log_capture.h"
#include "scan_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace {

using Range = FailingBuffer::Range;

const std::string camera = "analysers/data/camera_aac";

bool overlaps(const Sample& sample, const Range& range)
{
    return sample.offset < range.end && sample.offset + sample.size > range.start;
}

}  // namespace

TEST(ReadErrors, ScanGoesOnPastAnUnreadableRegionAndFindsEveryPictureOutsideIt)
{
    LogCapture log;
    RefFile ref(testdata::fixture(camera, "ref"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    RefFile recording(testdata::fixture(camera, "rec"), false);
    recording.collectSamples();
    const std::vector<Sample>& pictures = recording.getVideoSamples();
    ASSERT_EQ(pictures.size(), 75u);

    // A failing 4 KiB block and a failing 12 KiB stretch, as the device's
    // blocks lie; the scan's windows and reads start anywhere in them.
    const std::vector<Range> bad = {{32768, 36864}, {57344, 69632}};
    ASSERT_GT(pictures.back().offset, bad[1].end);

    auto movie = std::make_unique<OutputMovie>();
    movie->refFile = &ref;
    movie->audio.complete(ref.audio);
    movie->video.complete(ref.video);
    ScanInfo info;
    info.settings.maxOffset = 0;  // to the end
    AVC1Analyser video(movie.get(), info.view());
    AACAnalyser audio(movie.get(), info.view());
    // A small window, so that the scan meets the bad blocks while it goes.
    FailingBuffer input(testdata::fixture(camera, "broken"), 16384, bad);
    scantest::scan(input, info, {&video, &audio});
    ASSERT_GT(input.failedReads, 0);

    std::set<std::pair<std::uint64_t, std::uint32_t>> found;
    for (const Sample& sample : movie->samples)
        if (sample.isVideo()) found.insert({sample.offset, sample.size});
    std::size_t outside = 0;
    for (const Sample& picture : pictures) {
        if (overlaps(picture, bad[0]) || overlaps(picture, bad[1])) continue;
        ++outside;
        EXPECT_EQ(found.count({picture.offset, picture.size}), 1u) << "picture at " << picture.offset;
    }
    EXPECT_GE(outside, 60u);
    // Every unreadable byte counted once and logged once, however often the
    // windows and analysers read it.
    EXPECT_EQ(input.unreadableBytes(), 4096u + 12288u);
    std::uint64_t logged = 0;
    for (const std::string& line : log.at(Logger::WARNING)) {
        unsigned long long at = 0, bytes = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(" at "), " at %llu, %llu bytes", &at, &bytes), 2) << line;
        EXPECT_TRUE((at >= bad[0].start && at + bytes <= bad[0].end) || (at >= bad[1].start && at + bytes <= bad[1].end))
            << line;
        logged += bytes;
    }
    EXPECT_EQ(logged, input.unreadableBytes());
}

TEST(ReadErrors, WriterGetsZerosForExactlyTheUnreadableBlocksAndTheFileElsewhere)
{
    LogCapture log;
    const std::string path = testdata::fixture(camera, "broken");
    const std::vector<std::uint8_t> original = readFile(path);
    ASSERT_GT(original.size(), 70000u);
    // Two failing 4 KiB blocks side by side: one region.
    FailingBuffer input(path, 1048576, {{40960, 45056}, {45056, 49152}});
    PieceReader reader(input);
    // Samples one after the other, as the writer reads them: the region is
    // crossed by four of them.
    constexpr std::uint32_t sampleSize = 3000;
    for (std::uint64_t offset = 30000; offset < 70000; offset += sampleSize) {
        const SampleBytes bytes = SampleBytes::inInput(reader, offset, sampleSize);
        ASSERT_EQ(bytes.size(), sampleSize);
        const std::uint8_t* piece = bytes.readPiece(0, bytes.pieceAt(0));
        ASSERT_NE(piece, nullptr);
        for (std::uint64_t i = 0; i < sampleSize; ++i) {
            const std::uint64_t at = offset + i;
            const bool lost = at >= 40960 && at < 49152;
            ASSERT_EQ(piece[i], lost ? 0 : original[at]) << "byte " << at;
        }
    }
    // The writer's reads are done.
    input.logPendingReadError();
    EXPECT_EQ(input.unreadableBytes(), 8192u);
    const std::vector<std::string> warnings = log.at(Logger::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "read error in " + path + " at 40960, 8192 bytes: read as zeros");
}
