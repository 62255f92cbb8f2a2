// The part that hands a gap of H.264 or H.265 audio over as one sample: a gap
// the movie cannot take as one 32-bit sample is refused whole, never handed
// over with its size cut to 32 bits.

#include "analysers/audio/handover/WholeGapHandover.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(WholeGapHandover, AGapIsOneSampleOrNothing)
{
    ScratchDirectory dir;
    ScanBuffer input(dir.write("input.bin", std::vector<std::uint8_t>(4096, 0x5A)), 0x10000);
    struct Row {
        const char* what;
        std::int64_t start;
        std::int64_t end;
        bool trailing;
        bool handed;
    };
    // 2^32 + 1000 bytes: cut to 32 bits it would be a readable 1000-byte sample.
    constexpr std::int64_t wraps = (std::int64_t {1} << 32) + 1000;
    const Row rows[] = {
        {"a gap before a frame", 100, 1100, false, true},
        {"the audio after the last frame", 100, 4096, true, true},
        {"a gap past 32 bits", 0, wraps, false, false},
        {"trailing audio past 32 bits", 0, wraps, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OutputMovie movie;
        WholeGapHandover audio(movie);
        const GapHandedOver handed = audio.handOverAudio(input, row.start, row.end, row.trailing);
        EXPECT_FALSE(handed.frameRefused);
        EXPECT_EQ(handed.end, row.handed ? row.end : row.start);
        ASSERT_EQ(movie.samples.size(), row.handed ? 1u : 0u);
        if (!row.handed) continue;
        EXPECT_TRUE(movie.samples[0].isAudio());
        EXPECT_EQ(movie.samples[0].offset, static_cast<std::uint64_t>(row.start));
        EXPECT_EQ(movie.samples[0].size, static_cast<std::uint32_t>(row.end - row.start));
    }
}

namespace {

// A reader that counts the bytes it reads from its file.
class CountingBuffer : public ScanBuffer {
public:
    using ScanBuffer::ScanBuffer;
    std::uint64_t bytesRead = 0;

protected:
    std::uint32_t readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed) override
    {
        const std::uint32_t count = ScanBuffer::readFile(destination, offset, size, failed);
        bytesRead += count;
        return count;
    }
};

}  // namespace

// Each gap before empty space asks where the sound must stop: the run is
// read once, not once for every gap near it (a card's PCM recording
// followed by gigabytes of zeros read each of them some 60 times).
TEST(WholeGapHandover, EmptySpaceAfterTheGapsIsReadOnce)
{
    constexpr std::int64_t sound = 1 << 20;
    constexpr std::int64_t empty = 8 << 20;
    constexpr std::int64_t gap = 2048;
    std::vector<std::uint8_t> bytes(sound + empty, 0);
    for (std::int64_t k = 0; k < sound; ++k) bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k * 7 + k / 3);
    ScratchDirectory dir;
    CountingBuffer input(dir.write("card.bin", bytes), 0x10000);
    OutputMovie movie;
    WholeGapHandover audio(movie);
    for (std::int64_t start = 0; start + gap <= sound; start += gap)
        ASSERT_EQ(audio.handOverAudio(input, start, start + gap, false).end, start + gap) << start;
    EXPECT_EQ(movie.samples.size(), static_cast<std::size_t>(sound / gap));
    EXPECT_LT(input.bytesRead, static_cast<std::uint64_t>(sound + 2 * empty));
}
