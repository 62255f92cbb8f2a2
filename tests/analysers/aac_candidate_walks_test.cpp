// The candidate walks done ahead of the scan over recordings of start-code
// video with AAC: every walk handed out is the walk a decoder of the scan's
// own gives, nothing is handed out for bytes, starts or settings other than
// those walked, and a scan that jumps ahead is caught up with.

#include "analysers/audio/AacWalkAhead.h"
#include "analysers/audio/AacFrameWalker.h"
#include "ffprobe_packets.h"
#include "movie/RefFile.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/param_names.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using testdata::fixture;

constexpr std::uint32_t kWalkBytes = 5000;

// Waits (bounded) until the scout has read and walked `pieces` pieces ahead.
void settle(AacWalkAhead& walks, std::size_t pieces)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && walks.piecesWalked() < pieces)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Pieces the scout reads from `from` to the end of `size` bytes (all hold candidates).
std::size_t piecesFrom(std::int64_t from, std::size_t size)
{
    const std::size_t left = size - static_cast<std::size_t>(from);
    return std::min((left + AacWalkAhead::pieceBytes - 1) / AacWalkAhead::pieceBytes,
        AacWalkAhead::maxAhead);
}

struct Recording {
    // The broken recording, or a file of it repeated `copies` times in `scratch`.
    explicit Recording(const std::string& name, const ScratchDirectory* scratch = nullptr, int copies = 1)
        : path(fixture(name, "broken"))
        , bytes(readFile<std::vector<std::uint8_t>>(path))
        , ref(fixture(name, "ref"), false)
        , config(AacDecoder::configOf(ref.audio))
        , head(config)
    {
        ref.analyseChunks(); // finds the first audio byte
        walker.ready(config);
        if (scratch == nullptr) return;
        const std::vector<std::uint8_t> once = bytes;
        for (int i = 1; i < copies; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
        path = scratch->write("repeated.bin", bytes);
    }
    std::span<const std::uint8_t> walkBytes(std::int64_t offset) const
    {
        const auto at = static_cast<std::size_t>(offset);
        return {bytes.data() + at, std::min<std::size_t>(kWalkBytes, bytes.size() - at)};
    }
    // The positions the scan would walk at: a byte the lead admits, a head that may start a frame.
    std::vector<std::int64_t> candidates() const
    {
        std::vector<std::int64_t> found;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            const std::span<const std::uint8_t> walk = walkBytes(static_cast<std::int64_t>(at));
            if (lead().admits(bytes[at])
                && head.mayStartFrame(walk.first(std::min<std::size_t>(walk.size(), AacFrameHead::usefulBytes))))
                found.push_back(static_cast<std::int64_t>(at));
        }
        return found;
    }
    std::vector<std::int64_t> ownWalk(std::int64_t offset)
    {
        std::vector<std::int64_t> boundaries;
        const std::span<const std::uint8_t> walk = walkBytes(offset);
        walker.walk(walk.data(), static_cast<std::uint32_t>(walk.size()), offset, boundaries);
        return boundaries;
    }
    std::unique_ptr<AacWalkAhead> start(std::int64_t from, bool afterH264Runs = false, bool listed = false) const
    {
        return AacWalkAhead::startCandidates(
            path, bytes.size(), config, {lead(), kWalkBytes, from, afterH264Runs, listed});
    }
    AacFrameHead::Lead lead() const { return head.lead(ref.audio.dataStart); }

    std::string path;
    std::vector<std::uint8_t> bytes;
    RefFile ref;
    AacDecoder::Config config;
    AacFrameHead head;
    AacFrameWalker walker;
};

class CandidateWalks : public testing::TestWithParam<const char*> {};

TEST_P(CandidateWalks, HandsOutEveryCandidatesWalkAsTheScanWouldWalkIt)
{
    Recording recording(GetParam());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_GT(candidates.size(), 50u);
    ASSERT_LE(piecesFrom(0, recording.bytes.size()), AacWalkAhead::maxAhead);
    const auto walks = recording.start(0);
    ASSERT_TRUE(walks);
    settle(*walks, piecesFrom(0, recording.bytes.size()));
    std::size_t handedOut = 0;
    std::size_t withFrames = 0;
    for (const std::int64_t offset : candidates) {
        std::vector<std::int64_t> boundaries;
        if (!walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) continue;
        ++handedOut;
        if (boundaries.size() > 1) ++withFrames;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
    }
    EXPECT_EQ(handedOut, candidates.size());
    EXPECT_GT(withFrames, 10u);
}

TEST_P(CandidateWalks, HandsOutNothingButTheWalkOfTheScansOwnBytes)
{
    Recording recording(GetParam());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_GT(candidates.size(), 50u);
    // From the tenth candidate on, so that the first nine are not foreseen.
    const auto walks = recording.start(candidates[9]);
    ASSERT_TRUE(walks);
    settle(*walks, 1);
    std::vector<std::int64_t> boundaries = {1, 2};
    const auto take = [&](std::size_t i, std::span<const std::uint8_t> bytes, const AacDecoder::Config& config) {
        return walks->take(config, candidates[i], bytes, boundaries);
    };
    EXPECT_FALSE(take(8, recording.walkBytes(candidates[8]), recording.config)) << "before the start";
    ASSERT_TRUE(take(9, recording.walkBytes(candidates[9]), recording.config));
    boundaries = {1, 2};

    EXPECT_FALSE(take(10, recording.walkBytes(candidates[10]).first(100), recording.config)) << "shorter read";
    const std::span<const std::uint8_t> walk11 = recording.walkBytes(candidates[11]);
    std::vector<std::uint8_t> changed(walk11.begin(), walk11.end());
    changed[changed.size() / 2] ^= 0x40;
    EXPECT_FALSE(take(11, changed, recording.config)) << "other bytes";
    AacDecoder::Config other = recording.config;
    other.sampleRate /= 2;
    EXPECT_FALSE(take(12, recording.walkBytes(candidates[12]), other)) << "other configuration";
    std::vector<std::int64_t> none;
    const std::int64_t notACandidate = candidates[13] + 1;
    EXPECT_FALSE(walks->take(recording.config, notACandidate, recording.walkBytes(notACandidate), none));
    EXPECT_EQ(boundaries, (std::vector<std::int64_t> {1, 2}));
    // It goes on after refusing.
    EXPECT_TRUE(take(14, recording.walkBytes(candidates[14]), recording.config));
}

TEST_P(CandidateWalks, CatchesUpWithAScanThatJumpsAhead)
{
    // Longer than the scout may read ahead.
    const ScratchDirectory scratch;
    const int copies = 2 + static_cast<int>(AacWalkAhead::maxAhead * AacWalkAhead::pieceBytes
        / readFile<std::vector<std::uint8_t>>(fixture(GetParam(), "broken")).size());
    Recording recording(GetParam(), &scratch, copies);
    const std::vector<std::int64_t> candidates = recording.candidates();
    const auto walks = recording.start(0);
    ASSERT_TRUE(walks);
    settle(*walks, AacWalkAhead::maxAhead);
    // In the last copy: beyond what the scout read, refused, and the scout moves there.
    const std::size_t late = candidates.size() - candidates.size() / static_cast<std::size_t>(copies) / 2;
    std::vector<std::int64_t> boundaries;
    EXPECT_FALSE(walks->take(recording.config, candidates[late], recording.walkBytes(candidates[late]), boundaries));
    settle(*walks, piecesFrom(candidates[late] + 1, recording.bytes.size()));
    std::size_t handedOut = 0;
    for (std::size_t i = late + 1; i < candidates.size(); ++i) {
        if (!walks->take(recording.config, candidates[i], recording.walkBytes(candidates[i]), boundaries)) continue;
        ++handedOut;
        ASSERT_EQ(boundaries, recording.ownWalk(candidates[i])) << "walk from " << candidates[i];
    }
    EXPECT_EQ(handedOut, candidates.size() - late - 1);
}

// The candidates the scan lists, a piece at a time, are walked on the pool
// as the scan walks them; a piece that would overlap one listed before, or
// that holds a position outside it, is refused, as is any piece where the
// walks follow no list.
TEST_P(CandidateWalks, WalksTheCandidatesTheScanListsAsTheScanWouldWalkThem)
{
    Recording recording(GetParam());
    const std::vector<std::int64_t> candidates = recording.candidates();
    ASSERT_LE(piecesFrom(0, recording.bytes.size()), AacWalkAhead::maxAhead);
    const auto walks = recording.start(0, false, true);
    ASSERT_TRUE(walks);
    EXPECT_FALSE(recording.start(0)->walkListed(0, 10, {candidates[0]}, 0)) << "walks that follow no list";
    const auto size = static_cast<std::int64_t>(recording.bytes.size());
    const auto pieceBytes = static_cast<std::int64_t>(AacWalkAhead::pieceBytes);
    std::size_t pieces = 0;
    for (std::int64_t start = 0; start < size; start += pieceBytes) {
        const std::int64_t end = std::min(start + pieceBytes, size);
        std::vector<std::int64_t> inPiece;
        std::ranges::copy_if(candidates, std::back_inserter(inPiece),
            [&](std::int64_t c) { return c >= start && c < end; });
        if (inPiece.empty()) continue;
        std::vector<std::int64_t> outside = inPiece;
        outside.push_back(end);
        EXPECT_FALSE(walks->walkListed(start, static_cast<std::size_t>(end - start), outside, 0)) << start;
        ASSERT_TRUE(walks->walkListed(start, static_cast<std::size_t>(end - start), inPiece, 0)) << start;
        EXPECT_FALSE(walks->walkListed(end - 1, 1, {end - 1}, 0)) << "overlapping " << start;
        ++pieces;
    }
    settle(*walks, pieces);
    std::size_t withFrames = 0;
    for (const std::int64_t offset : candidates) {
        std::vector<std::int64_t> boundaries;
        ASSERT_TRUE(walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) << offset;
        if (boundaries.size() > 1) ++withFrames;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
    }
    EXPECT_GT(withFrames, 10u);
}

// Audio chunks lying right behind video in a recording, opening with the
// configuration's first element: where the scan asks for walks between H.264 runs.
std::vector<std::int64_t> chunksBehindVideo(const std::string& name, const Recording& recording)
{
    const auto video = fftest::probePackets(fixture(name, "rec"), "v");
    std::vector<std::int64_t> starts;
    for (const auto& chunk : fftest::chunksOf(fftest::probePackets(fixture(name, "rec"), "a"))) {
        const std::int64_t at = chunk.front().pos;
        const bool behindVideo = std::any_of(
            video.begin(), video.end(), [&](const fftest::Packet& packet) { return packet.pos + packet.size == at; });
        if (behindVideo && static_cast<std::size_t>(at) < recording.bytes.size()
            && recording.lead().admits(recording.bytes[static_cast<std::size_t>(at)]))
            starts.push_back(at);
    }
    return starts;
}

class RunWalks : public testing::TestWithParam<const char*> {};

// From the scan's first chunk on, the scout follows the length prefixes of
// the units and walks the chunk behind every run, as the scan walks it.
TEST_P(RunWalks, WalksTheChunkBehindEveryRun)
{
    Recording recording(GetParam());
    std::vector<std::int64_t> chunks = chunksBehindVideo(GetParam(), recording);
    ASSERT_GT(chunks.size(), 10u);
    // As many as the scout walks ahead, all walked before the first is asked for.
    chunks.resize(std::min(chunks.size(), AacWalkAhead::maxAhead + 1));
    const auto walks = recording.start(chunks.front(), true);
    ASSERT_TRUE(walks);
    settle(*walks, chunks.size() - 1);
    std::size_t handedOut = 0;
    for (const std::int64_t offset : chunks) {
        std::vector<std::int64_t> boundaries;
        if (!walks->take(recording.config, offset, recording.walkBytes(offset), boundaries)) continue;
        ++handedOut;
        ASSERT_EQ(boundaries, recording.ownWalk(offset)) << "walk from " << offset;
        EXPECT_GT(boundaries.size(), 1u) << "walk from " << offset;
    }
    // All but the first, where the scout started.
    EXPECT_EQ(handedOut, chunks.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(Recordings, RunWalks,
    testing::Values("h264_nobframes_aac.mov", "h264_bframes_aac.mov", "h264_nobframes_aac.mp4"), ReadableParamName());

INSTANTIATE_TEST_SUITE_P(Recordings, CandidateWalks,
    testing::Values("mpeg4_aac.mp4", "mpeg4_bframes_aac.mov", "mpeg2_aac.mp4"), ReadableParamName());

} // namespace
