// The sure blocks judged ahead on a pool thread are taken only for the very
// chunk, input and rule they were judged for, and the whole scan finds the
// same on one CPU, two and all.

#include "pcm_fixtures.h"
#include "support/cpu_count_runs.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/noise_bytes.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include "analysers/audio/pcm/PCMSureBlocksAhead.h"
#include "core/file_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace pcmtest;
using pcmwalk::InputBytes;
using pcmwalk::ShortWalkBlocks;

namespace {

// Two channels of 16-bit big-endian sound: no block of it is sure.
Bytes sound(std::int64_t count)
{
    return frames(count, 2, 16, false, [](std::int64_t k) { return static_cast<std::int32_t>(9000 * std::sin(k / 9.0)); },
        [](std::int64_t k) { return static_cast<std::int32_t>(7000 * std::cos(k / 7.0)); });
}

// The window's held bytes from the input's start.
InputBytes heldFromStart(ScanBuffer& input)
{
    input.get(0, 0x2000);
    std::uint32_t held = 0;
    const std::uint8_t* bytes = input.peek(0, held);
    return InputBytes{bytes, 0, bytes ? static_cast<std::int64_t>(held) : 0};
}

// Where the blocks from each chunk's start (and from within it) stop being
// sure, judged in place.
std::vector<std::int64_t> sureEnds(ShortWalkBlocks& blocks, const InputBytes& bytes, std::int32_t maxStep,
    const void* source)
{
    std::vector<std::int64_t> ends;
    for (std::int64_t from = 0; from + ShortWalkBlocks::kChunkBytesRead <= bytes.end; from += ShortWalkBlocks::kChunk / 3)
        ends.push_back(blocks.sureUntil<16, false, true, 4>(bytes, from, from + 3 * ShortWalkBlocks::kChunk, maxStep,
            pcmwalk::Vectors::Plain, source));
    return ends;
}

void waitForPieces(PCMSureBlocksAhead& ahead, std::uint64_t pieces)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ahead.piecesJudged() < pieces && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

// Noise with sound laid into some chunks, judged ahead under the analyser's
// step for 16-bit stereo: every answer must be the one judged in place, for
// that input and step. The same table asked for another input (all sound)
// or a smaller step (under which noise is never sure) must not answer with
// what it judged.
TEST(PcmSureBlocksAhead, JudgedAheadOnlyForTheirChunksInputAndRule)
{
    std::unique_ptr<PCMSureBlocksAhead> ahead = PCMSureBlocksAhead::start();
    if (!ahead) GTEST_SKIP() << "no pool thread beside the scan";
    ScratchDirectory dir;
    Bytes mixed = randomBytes(3 << 20, 5);
    const Bytes laid = sound(600);
    for (const std::size_t at : {3 * ShortWalkBlocks::kChunk + 100, 70 * ShortWalkBlocks::kChunk + 4000,
             150 * ShortWalkBlocks::kChunk})
        std::copy(laid.begin(), laid.end(), mixed.begin() + static_cast<std::ptrdiff_t>(at));
    ScanBuffer input(dir.write("mixed.bin", mixed), 8 << 20);
    ScanBuffer other(dir.write("sound.bin", sound(1 << 18)), 8 << 20);
    const InputBytes bytes = heldFromStart(input);
    const InputBytes otherBytes = heldFromStart(other);
    ASSERT_EQ(bytes.end, static_cast<std::int64_t>(mixed.size()));

    ahead->judgeAhead<16, false, true, 4>(input, bytes, 0, 13107, pcmwalk::Vectors::Plain);
    const std::uint64_t queued = static_cast<std::uint64_t>(PCMSureBlocksAhead::kAheadBytes / ShortWalkBlocks::kChunk
                                                             / PCMSureBlocksAhead::kPieceChunks);
    waitForPieces(*ahead, queued);
    ASSERT_EQ(ahead->piecesJudged(), queued);

    struct Case {
        const char* name;
        const ScanBuffer* source;
        InputBytes bytes;
        std::int32_t maxStep;
    };
    const std::vector<Case> cases = {
        {"the input judged", &input, bytes, 13107},
        {"another input", &other, otherBytes, 13107},
        {"a smaller step", &input, bytes, 2000},
    };
    for (const Case& c : cases) {
        ShortWalkBlocks plain;
        ShortWalkBlocks taking;
        taking.judgeAheadWith(ahead.get());
        const std::uint64_t takenBefore = ahead->chunksTaken();
        EXPECT_EQ(sureEnds(taking, c.bytes, c.maxStep, c.source), sureEnds(plain, c.bytes, c.maxStep, c.source)) << c.name;
        if (c.source == &input && c.maxStep == 13107)
            EXPECT_GT(ahead->chunksTaken(), takenBefore) << c.name << ": nothing judged ahead was taken";
        else
            EXPECT_EQ(ahead->chunksTaken(), takenBefore) << c.name << ": taken for what it was not judged for";
    }
}

// Recordings with stereo and mono PCM between random bytes and repeated
// packets: the pool judges sure blocks beside the scan on two CPUs or more,
// and the log and the movie must be those of one CPU, where none does.
TEST(PcmSureBlocksAhead, SameLogAndMovieOnOneTwoAndAllCpus)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU";
    struct Case {
        const char* recording;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"h264_bframes_twos", {"-pcm"}},
        {"h264_bframes_twos", {"-single", "-pcm"}},
        {"pcmnfd/data/camera_sowt", {"-pcm"}},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        const Bytes recording = withoutIndex(readFile(testdata::fixture(c.recording, "rec")));
        const Bytes input = randomBytes(3 << 20, 11) + recording + repeated(randomBytes(188, 12), 1 << 20)
                            + randomBytes(5 << 19, 13) + recording + randomBytes(3 << 20, 14);
        std::vector<std::string> arguments{"-i", dir.write("input.mov", input), "-ref",
            testdata::fixture(c.recording, "ref"), "-o", dir.file("repaired.mov")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const std::vector<std::string> outcomes =
            outcomesOnOneTwoAndAllCpus(arguments, dir.path().string(), dir.file("repaired.mov"));
        ASSERT_EQ(outcomes.size(), 3u) << c.recording;
        EXPECT_TRUE(outcomes[0] == outcomes[1]) << c.recording << ": one CPU and two";
        EXPECT_TRUE(outcomes[0] == outcomes[2]) << c.recording << ": one CPU and all";
    }
}
