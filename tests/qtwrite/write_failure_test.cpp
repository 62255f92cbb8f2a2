// A movie that cannot be written completely is reported: the caller gets
// false or null and the log an ERROR line, never a silent truncated movie.
#include "movie_bytes.h"
#include "qt/write.h"
#include "support/log_capture.h"
#include "writer_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using testing::HasSubstr;

TEST(WriteFailure, UncreatableFileGivesNullAndAnError)
{
    LogCapture log;
    ScratchDirectory dir;
    std::string path = dir.file("missing-folder/out.mov");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QTCreate(path, 600, 0, QTFtyp{}), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QTCreate: cannot create file " + path + "\n");
    ASSERT_EQ(log.at(Logger::ERROR).size(), 1u);
    EXPECT_THAT(log.at(Logger::ERROR)[0], HasSubstr(path));
}

// /dev/full takes every open and seek but fails every write with ENOSPC,
// like a full disk.
TEST(WriteFailure, FullDiskFailsTheAppendAndTheClose)
{
    LogCapture log;
    QTFile* file = QTCreate("/dev/full", 600, 0, QTFtyp{});
    ASSERT_NE(file, nullptr);
    QTTrack* video = QTAddVideoTrack(file, "avc1", 30000, 320, 240, 29.97);
    const Bytes large(1 << 20, 7);
    EXPECT_FALSE(QTAddSamples(file, video, large.data(), static_cast<std::uint32_t>(large.size()), 0));
    EXPECT_FALSE(QTAddSamples(file, video, large.data(), 16, 0)) << "a failed movie takes nothing more";
    EXPECT_FALSE(QTClose(file));
    ASSERT_EQ(log.at(Logger::ERROR).size(), 1u) << "one line, not one per call";
    EXPECT_THAT(log.at(Logger::ERROR)[0], HasSubstr("/dev/full"));
    EXPECT_THAT(log.at(Logger::ERROR)[0], HasSubstr("No space left on device"));
}

// Small samples stay in the stream's buffer; the failure shows when the
// index is written and flushed.
TEST(WriteFailure, FullDiskFoundOnlyAtCloseStillFailsTheClose)
{
    LogCapture log;
    QTFile* file = QTCreate("/dev/full", 600, 0, QTFtyp{});
    ASSERT_NE(file, nullptr);
    QTTrack* audio = QTAddAudioTrack(file, "sowt", 1, 48000, 16, 2, 4);
    EXPECT_TRUE(QTAddSamples(file, audio, Bytes(64, 1).data(), 64, 0));
    EXPECT_FALSE(QTClose(file));
    EXPECT_EQ(log.at(Logger::ERROR).size(), 1u);
}

// A pipe cannot seek: the media data size cannot be patched, and it must not
// be written at the wrong place instead.
TEST(WriteFailure, FailedSeekLeavesTheSizeUnpatchedAndFailsTheClose)
{
    LogCapture log;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    QTFile* file = QTCreate(path, 600, 0, QTFtyp{});
    ASSERT_NE(file, nullptr);
    QTTrack* audio = QTAddAudioTrack(file, "sowt", 1, 48000, 16, 2, 4);
    EXPECT_TRUE(QTAddSamples(file, audio, Bytes(64, 1).data(), 64, 0));
    EXPECT_FALSE(QTClose(file));
    close(ends[1]);

    Bytes written;
    std::uint8_t block[4096];
    for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;) written.insert(written.end(), block, block + got);
    close(ends[0]);
    ASSERT_GE(written.size(), 16u + 64);
    EXPECT_EQ(be32(written, 0), 1u);
    EXPECT_EQ(be64(written, 8), 0u) << "the size is not patched anywhere";
    EXPECT_EQ(Bytes(written.begin() + 16, written.begin() + 80), Bytes(64, 1));
    ASSERT_FALSE(log.at(Logger::ERROR).empty());
    EXPECT_THAT(log.at(Logger::ERROR)[0], HasSubstr("seek"));
}

}  // namespace
