// The AAC part of the H.264 and H.265 analysers over real AAC frames laid
// end to end: H.265 walks a long gap walk after walk, H.264 walks it once;
// H.264 refuses a run that would start inside a frame of the gap, H.265
// hands over the frames that end before it.

#include "analysers/ScanInfo.h"
#include "analysers/audio/handover/AacGapHandover.h"
#include "analysers/audio/aac/AacFrameWalker.h"
#include "core/file_buffer.h"
#include "ffprobe_packets.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// Takes the two numbers the rules' callback is given and drops them, so the tests judge only the
// returned ends and the movie's samples.
void noLine(std::int64_t, std::int64_t) {}

// Both rule sets live at namespace scope because the test rows and the handover are given them by
// reference.
const AacGapRules kOneWalk{AacWalkAhead::Video::H264, false, noLine, false};
const AacGapRules kWalkOn{AacWalkAhead::Video::H265, true, noLine, true};

// The recording's AAC packets, repeated end to end until there are `frames`
// of them; `ends` the end offset of each frame.
struct AacStream {
    // Any early return leaves `ends` shorter than `frames`, which is why each test asserts its
    // size before using the stream.
    AacStream(const std::string& name, std::size_t frames)
    {
        const auto recording = readFile<std::vector<std::uint8_t>>(testdata::fixture(name, "rec"));
        const auto packets = fftest::probePackets(testdata::fixture(name, "rec"), "a");
        if (packets.empty()) return;
        // The packet index wraps while the frame count goes on: with 100 packets, frame 250 is a
        // copy of packet 50.
        for (std::size_t i = 0; ends.size() < frames; ++i) {
            const fftest::Packet& packet = packets[i % packets.size()];
            if (packet.pos < 0) return;
            const auto pos = static_cast<std::size_t>(packet.pos);
            // The order matters: the negative size is ruled out before the cast, and a position
            // past the file before the subtraction, which would otherwise wrap. With 1000 bytes
            // and a packet at 990, a size of 20 exceeds the 10 left and ends the stream.
            if (packet.size < 0 || pos > recording.size()
                || static_cast<std::size_t>(packet.size) > recording.size() - pos)
                return;
            const std::span<const std::uint8_t> frame(recording.data() + pos, static_cast<std::size_t>(packet.size));
            for (const std::uint8_t byte : frame) bytes.push_back(byte);
            // Taken after the bytes are appended, so each end is exclusive and is also the start
            // of the next frame; the first frame starts at 0.
            ends.push_back(static_cast<std::int64_t>(bytes.size()));
        }
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> ends;
};

// The movie keeps a plain pointer to `ref`, so `ref` is declared first and is destroyed after the
// movie.
struct Part {
    explicit Part(const std::string& name)
        : ref(testdata::fixture(name, "ref"), false)
    {
        movie->audio = ref.audio;
        movie->refFile = &ref;
    }
    // Ends come in the order the samples were added, so comparing them with the stream's also
    // checks the order of handover.
    std::vector<std::int64_t> audioEnds() const
    {
        std::vector<std::int64_t> ends;
        for (const Sample& sample : movie->samples)
            if (sample.isAudio()) ends.push_back(static_cast<std::int64_t>(sample.offset + sample.size));
        return ends;
    }
    RefFile ref;
    std::unique_ptr<OutputMovie> movie = std::make_unique<OutputMovie>();
    ScanInfo info;
};

constexpr const char* kFixture = "hevc_aac.mov";

TEST(AacGapHandover, AGapOfMoreFramesThanOneWalkHoldsIsHandedOverWhole)
{
    // Boundaries include the end of the last frame, so n frames take n + 1 of them, and a full
    // walk holds one frame fewer than `maxBoundaries`.
    const std::size_t oneWalk = AacFrameWalker::maxBoundaries - 1;
    const AacStream stream(kFixture, oneWalk + 300);
    ASSERT_EQ(stream.ends.size(), oneWalk + 300) << "no AAC packets in " << kFixture;
    ScratchDirectory dir;
    ScanBuffer input(dir.write("gap.bin", stream.bytes), 0x100000);
    const auto gapEnd = static_cast<std::int64_t>(stream.bytes.size());

    struct Row {
        const char* what;
        const AacGapRules& rules;
        std::size_t frames;
    };
    for (const Row& row : {Row {"H.264", kOneWalk, stream.ends.size()}, Row {"H.265", kWalkOn, stream.ends.size()}}) {
        // A new movie for each row keeps the samples of one rule set out of the next one's count.
        Part part(kFixture);
        AacGapHandover audio(*part.movie, part.info.settings, row.rules);
        const std::vector<std::int64_t> expected(stream.ends.begin(), stream.ends.begin() + row.frames);
        EXPECT_EQ(audio.handOverTrailing(input, 0, gapEnd), expected.back()) << row.what;
        EXPECT_EQ(part.audioEnds(), expected) << row.what;
    }
}

TEST(AacGapHandover, H264RefusesARunInsideAFrameOfTheGap)
{
    const AacStream stream(kFixture, 40);
    ASSERT_EQ(stream.ends.size(), 40u) << "no AAC packets in " << kFixture;
    ScratchDirectory dir;
    ScanBuffer input(dir.write("gap.bin", stream.bytes), 0x100000);
    // The end of the thirtieth frame; five bytes less falls inside that frame, so only the first
    // 29 end before it.
    const std::int64_t boundary = stream.ends[29];
    const std::vector<std::int64_t> thirty(stream.ends.begin(), stream.ends.begin() + 30);
    const std::vector<std::int64_t> twentyNine(stream.ends.begin(), stream.ends.begin() + 29);

    struct Row {
        const char* what;
        const AacGapRules& rules;
        std::int64_t frame;
        bool refused;
        std::vector<std::int64_t> handed;
    };
    const Row rows[] = {
        {"H.264, run right behind a frame", kOneWalk, boundary, false, thirty},
        {"H.264, run inside a frame", kOneWalk, boundary - 5, true, {}},
        {"H.265, picture inside a frame", kWalkOn, boundary - 5, false, twentyNine},
    };
    for (const Row& row : rows) {
        Part part(kFixture);
        AacGapHandover audio(*part.movie, part.info.settings, row.rules);
        const GapHandedOver handed = audio.handOverGap(input, 0, row.frame);
        EXPECT_EQ(handed.frameRefused, row.refused) << row.what;
        // A refused gap hands over nothing and reports 0, which is where the gap starts here.
        EXPECT_EQ(handed.end, row.handed.empty() ? 0 : row.handed.back()) << row.what;
        EXPECT_EQ(part.audioEnds(), row.handed) << row.what;
    }
}

} // namespace
