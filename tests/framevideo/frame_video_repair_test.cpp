// The fixtures of the frame-sized repairs hold what their names promise
// (their repairs are rows of tests/repairs).

#include "frame_video_support.h"

#include <gtest/gtest.h>

using namespace framevideo;

namespace {

// The interlaced fixture really holds fields: every frame says so and its
// first picture fills only part of it.
TEST(FrameVideoFixtures, InterlacedProResHasTwoPicturesPerFrame)
{
    REQUIRE_FFMPEG();
    const std::string recording = testdata::fixture("prores422i_sowt", "rec");
    const Bytes file = readFile(recording);
    const std::vector<Packet> frames = packets(recording, "v");
    ASSERT_FALSE(frames.empty());
    for (const Packet& p : frames) {
        const Bytes frame = bytesOf(file, p);
        ASSERT_GT(frame.size(), 32u);
        EXPECT_NE((frame[20] >> 2) & 3, 0) << "frame at " << p.pos;
        const std::size_t picture = 8 + (frame[8] << 8 | frame[9]);
        ASSERT_LT(picture + 5, frame.size());
        const std::uint32_t pictureSize = static_cast<std::uint32_t>(frame[picture + 1]) << 24
                                          | frame[picture + 2] << 16 | frame[picture + 3] << 8 | frame[picture + 4];
        EXPECT_LT(picture + pictureSize, frame.size()) << "frame at " << p.pos;
    }
}

} // namespace
