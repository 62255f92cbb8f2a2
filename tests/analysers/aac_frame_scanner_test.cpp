// The AAC frame scanner over FAAD2, judged by ffprobe: started at each audio
// chunk of the fixture recordings it finds exactly ffprobe's packets.

#include "analysers/audio/aac/AACAnalyser.h"
#include "analysers/ScanInfo.h"
#include "analysers/audio/aac/AacGapAudio.h"
#include "core/file_buffer.h"
#include "ffprobe_packets.h"
#include "scan_driver.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

using fftest::Packet;

using testdata::fixture;

// A configuration of audio object type 0, which FAAD2 refuses to open.
void refuseTheConfiguration(AudioParams& audio)
{
    audio.esDescriptor.decSpecificInfo = {0x00, 0x00};
    audio.esDescriptor.decSpecificInfoLength = 2;
}

struct Scanner {
    explicit Scanner(const std::string& reference)
        : ref(reference, false)
    {
        movie->audio = ref.audio;
        movie->refFile = &ref;
    }
    RefFile ref;
    std::unique_ptr<OutputMovie> movie = std::make_unique<OutputMovie>();
    ScanInfo scanInfo;
    AACAnalyser analyser {movie.get(), scanInfo.view()};
    AacGapAudio audio {*movie, scanInfo.settings};
};

class AacFixtures : public testing::TestWithParam<const char*> {};

std::vector<char> readRange(const std::string& path, std::int64_t offset, std::int64_t size);

TEST_P(AacFixtures, FromEachChunkStartTheFramesAreFfprobesPackets)
{
    const std::string name = GetParam();
    Scanner scanner(fixture(name, "ref"));
    const std::string broken = fixture(name, "broken");
    ScanBuffer input(broken, 0x100000);
    ASSERT_TRUE(input.isOpen());
    const auto chunks = fftest::chunksOf(fftest::probePackets(fixture(name, "rec"), "a"));
    ASSERT_GT(chunks.size(), 2u) << "ffprobe found no audio in " << name;

    for (const auto& chunk : chunks) {
        const Packet& last = chunk.back();
        if (static_cast<std::uint64_t>(last.pos + last.size) > input.fileSize()) continue; // lies in the moov's place
        const std::int64_t length = last.pos + last.size - chunk.front().pos;
        std::vector<std::int64_t> boundaries;
        const std::int32_t covered = scanner.audio.walkFrames(input, chunk.front().pos,
            static_cast<std::uint32_t>(length), boundaries);
        std::vector<std::int64_t> expected;
        for (const Packet& packet : chunk) expected.push_back(packet.pos);
        expected.push_back(last.pos + last.size);
        EXPECT_EQ(boundaries, expected) << name << " chunk at " << chunk.front().pos;
        EXPECT_EQ(covered, length);
    }
}

// Walks from each position `walked` picks, with the scanner's decoder
// reused, against walks each with a fresh decoder: the walks that found
// frames (the comparison stops at the first walk that differs).
std::size_t walksLikeFreshOnes(Scanner& scanner, ScanBuffer& input, const std::vector<char>& bytes,
    const std::string& name, const std::function<bool(std::size_t)>& walked)
{
    std::size_t walksWithFrames = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (!walked(at)) continue;
        const auto offset = static_cast<std::int64_t>(at);
        std::vector<std::int64_t> reused;
        scanner.audio.walkFrames(input, offset, 5000, reused);
        AacGapAudio fresh(*scanner.movie, scanner.scanInfo.settings);
        std::vector<std::int64_t> expected;
        fresh.walkFrames(input, offset, 5000, expected);
        EXPECT_EQ(reused, expected) << name << " walk from " << offset;
        if (reused != expected) break;
        if (reused.size() > 1) ++walksWithFrames;
    }
    return walksWithFrames;
}

// One decoder serves a whole scan; FAAD2 remembers the channel layout of
// earlier frames, which must never change where a walk ends. Walks from the
// analyser's candidates and from positions all over the audio and video
// data, with the decoder reused, against walks each with a fresh decoder.
TEST_P(AacFixtures, AReusedDecoderWalksLikeAFreshOne)
{
    const std::string name = GetParam();
    Scanner scanner(fixture(name, "ref"));
    ScanBuffer input(fixture(name, "broken"), 0x100000);
    ASSERT_TRUE(input.isOpen());
    const std::vector<char> bytes = readRange(fixture(name, "broken"), 0, static_cast<std::int64_t>(input.fileSize()));
    const AacFrameHead::Lead lead = scanner.audio.lead(scanner.ref.audio.dataStart);
    const std::size_t walksWithFrames = walksLikeFreshOnes(scanner, input, bytes, name, [&](std::size_t at) {
        return lead.admits(static_cast<std::uint8_t>(bytes[at])) || at % 89 == 0;
    });
    EXPECT_GT(walksWithFrames, 10u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AacFixtures,
    testing::Values("h264_bframes_aac.mov", "h264_bframes_aac.mp4", "h264_nobframes_aac.mov",
        "h264_nobframes_aac.mp4", "hevc_aac.mov", "mpeg4_aac.mp4"), ReadableParamName());

// The AAC analyser alone over a whole broken recording: every chunk it takes
// is made of the recording's own packets. A short reference ends with a
// longer flush chunk, so chunks of one frame between pictures fall below
// half its frame count; after start-code video they are still taken, since
// a picture starts right behind them. After other video a frame alone is
// taken only when what follows it reads as that video's unit (here MPEG-2
// start codes read as H.264 length prefixes now and then): such a frame is
// still one of the recording's packets, which the first check holds.
struct ChunkScanCase {
    const char* name;
    const char* videoClass;
    bool singleFramesTaken;
};

void PrintTo(const ChunkScanCase& c, std::ostream* out)
{
    *out << c.name << "_" << c.videoClass;
}

class AacChunkScan : public testing::TestWithParam<ChunkScanCase> {};

TEST_P(AacChunkScan, TakesOnlyTheRecordingsChunks)
{
    const ChunkScanCase& c = GetParam();
    Scanner scanner(fixture(c.name, "ref"));
    scanner.ref.analyseChunks();
    scanner.movie->video.videoClass = videoClassOf(c.videoClass);
    scanner.scanInfo.settings.aac = true;
    scanner.scanInfo.settings.maxOffset = 0;
    ScanBuffer input(fixture(c.name, "broken"), 0x800000);
    scantest::scan(input, scanner.scanInfo, {&scanner.analyser});

    std::set<std::pair<std::int64_t, std::int64_t>> found;
    for (const Sample& sample : scanner.movie->samples)
        if (sample.isAudio()) found.emplace(static_cast<std::int64_t>(sample.offset), sample.size);
    const auto packets = fftest::probePackets(fixture(c.name, "rec"), "a");
    std::set<std::pair<std::int64_t, std::int64_t>> recorded;
    for (const Packet& packet : packets) recorded.emplace(packet.pos, packet.size);
    for (const auto& sample : found) EXPECT_EQ(recorded.count(sample), 1u) << "not a packet: " << sample.first;

    const std::vector<char> bytes = readRange(fixture(c.name, "broken"), 0, static_cast<std::int64_t>(input.fileSize()));
    std::size_t singleFrames = 0;
    for (const auto& chunk : fftest::chunksOf(packets)) {
        const Packet& first = chunk.front();
        // Chunks the analyser cannot see: past the media data, or opening
        // with another byte than the reference's chunks.
        if (static_cast<std::uint64_t>(first.pos) >= bytes.size()) continue;
        if (static_cast<std::uint8_t>(bytes[first.pos]) != scanner.ref.audio.dataStart) continue;
        if (chunk.size() == 1) ++singleFrames;
        if (chunk.size() == 1 && !c.singleFramesTaken) continue;
        for (const Packet& packet : chunk) EXPECT_EQ(found.count({packet.pos, packet.size}), 1u) << "chunk at " << first.pos;
    }
    EXPECT_GT(singleFrames, 2u);
}

INSTANTIATE_TEST_SUITE_P(Recordings, AacChunkScan,
    testing::Values(ChunkScanCase {"mpeg2_aac.mp4", "MPG2", true}, ChunkScanCase {"mpeg2_aac.mp4", "avc1", false},
        ChunkScanCase {"mpeg4_bframes_aac.mov", "mp4v", true}),
    [](const testing::TestParamInfo<ChunkScanCase>& info) {
        std::string name = std::string(info.param.name) + "_" + info.param.videoClass;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// The chunk search and the probe pass over a byte the lead admits only
// where a walk from it decodes no frame: once a walk has opened the decoder,
// the walks' head rules refuse such a head in the search, not one walk at a
// time. Before that, and with a configuration FAAD2 refuses (whose walks
// must still say so), every byte the lead admits is a candidate.
TEST(AacChunkSearch, PassesOverOnlyHeadsThatWalkToNoFrame)
{
    const std::string name = "h264_nobframes_aac.mov";
    const std::string broken = fixture(name, "broken");
    const std::vector<char> file = readRange(broken, 0, static_cast<std::int64_t>(std::filesystem::file_size(broken)));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    const auto size = static_cast<std::uint32_t>(file.size());
    ScanBuffer input(broken, 0x100000);
    for (const bool decoderRefuses : {false, true}) {
        SCOPED_TRACE(decoderRefuses ? "decoder refuses the configuration" : "decoder ready");
        Scanner scanner(fixture(name, "ref"));
        if (decoderRefuses) refuseTheConfiguration(scanner.movie->audio);
        scanner.movie->video.videoClass = videoClassOf("avc1");
        scanner.scanInfo.settings.aac = true;
        const AacFrameHead::Lead lead = scanner.audio.lead(scanner.ref.audio.dataStart);
        // Offset 0 is never a chunk's start (the probe refuses up to the last chunk's end, 0 at first).
        std::vector<std::uint32_t> leads;
        for (std::uint32_t at = 1; at < size; ++at)
            if (lead.admits(bytes[at])) leads.push_back(at);
        ASSERT_GT(leads.size(), 100u);
        EXPECT_EQ(scanner.analyser.nextCandidate(0, bytes, size, size), leads.front());
        // The header in front of the media data makes no chunk.
        EXPECT_FALSE(scanner.analyser.analyse(0, input));
        ASSERT_TRUE(scanner.movie->samples.empty());

        std::size_t passedOver = 0;
        std::size_t next = 0;
        for (std::uint32_t at = 0; at < size; ++at) {
            const std::uint32_t found = at + scanner.analyser.nextCandidate(at, bytes + at, size - at, size - at);
            for (; next < leads.size() && leads[next] < found; ++next) {
                EXPECT_FALSE(scanner.analyser.probe(leads[next], bytes + leads[next], size - leads[next]));
                std::vector<std::int64_t> boundaries;
                scanner.audio.walkFrames(input, leads[next], AACAnalyser::chunkWalkBytes, boundaries);
                EXPECT_EQ(boundaries.size(), 1u) << "passed over " << leads[next];
                ++passedOver;
            }
            if (found >= size) break;
            EXPECT_TRUE(scanner.analyser.probe(found, bytes + found, size - found)) << found;
            ASSERT_EQ(found, leads[next]);
            ++next;
            at = found;
        }
        if (decoderRefuses)
            EXPECT_EQ(passedOver, 0u);
        else
            EXPECT_GT(passedOver, leads.size() / 2);
    }
}

class TempFile {
public:
    explicit TempFile(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / ("vantrel_avc_" + std::to_string(::getpid()) + "_" + name))
    {
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }
    void write(const std::vector<char>& bytes) const
    {
        std::ofstream(m_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path m_path;
};

std::vector<char> readRange(const std::string& path, std::int64_t offset, std::int64_t size)
{
    std::vector<char> bytes = readFile<std::vector<char>>(path);
    bytes.erase(bytes.begin(), bytes.begin() + std::min<std::ptrdiff_t>(offset, std::ssize(bytes)));
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
}

// Over noise nearly every walk ends at its first frame, and the decoder is
// reset only after a walk that took bytes: a recording between two stretches
// of random bytes, walked from every position its lead admits with one
// decoder, gives the walks of a fresh decoder at each, in stereo and in 5.1.
TEST(AacFrameScanner, AReusedDecoderWalksLikeAFreshOneOverNoise)
{
    for (const char* name : {"h264_bframes_aac.mov", "aacframes/data/h264_51.mp4"}) {
        Scanner scanner(fixture(name, "ref"));
        std::mt19937 random(50);
        const auto noise = [&](std::size_t size) {
            std::vector<char> bytes(size);
            std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });
            return bytes;
        };
        std::vector<char> bytes = noise(1 << 20);
        const std::vector<char> recording = readFile<std::vector<char>>(fixture(name, "broken"));
        bytes.insert(bytes.end(), recording.begin(), recording.end());
        const std::vector<char> after = noise(1 << 20);
        bytes.insert(bytes.end(), after.begin(), after.end());
        TempFile file("aac_noise");
        file.write(bytes);
        ScanBuffer input(file.path(), 0x100000);
        ASSERT_TRUE(input.isOpen());
        const AacFrameHead::Lead lead = scanner.audio.lead(scanner.ref.audio.dataStart);
        const std::size_t walksWithFrames = walksLikeFreshOnes(scanner, input, bytes, name,
            [&](std::size_t at) { return lead.admits(static_cast<std::uint8_t>(bytes[at])); });
        EXPECT_GT(walksWithFrames, 10u) << name;
    }
}

TEST(AacFrameScanner, ATruncatedTailGivesNoBoundaryPastTheEnd)
{
    const std::string name = "h264_bframes_aac.mov";
    Scanner scanner(fixture(name, "ref"));
    const auto chunks = fftest::chunksOf(fftest::probePackets(fixture(name, "rec"), "a"));
    const auto& chunk = *std::max_element(chunks.begin(), chunks.end(),
        [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_GE(chunk.size(), 3u);

    // The chunk alone in a file, cut in the middle of its third frame.
    const std::int64_t start = chunk.front().pos;
    const std::int64_t cut = chunk[2].pos - start + chunk[2].size / 2;
    TempFile file("aac_tail");
    file.write(readRange(fixture(name, "rec"), start, cut));
    ScanBuffer input(file.path(), 0x100000);

    std::vector<std::int64_t> boundaries;
    const std::int32_t covered = scanner.audio.walkFrames(input, 0, 0x7FFFFFFF, boundaries);
    ASSERT_GE(boundaries.size(), 3u);
    EXPECT_EQ(boundaries[1], chunk[1].pos - start);
    EXPECT_EQ(boundaries[2], chunk[2].pos - start);
    for (std::int64_t boundary : boundaries) EXPECT_LE(boundary, cut);
    EXPECT_LE(covered, cut);
}

// A frame of steady content, repeated 5100 times: each copy decodes as one frame.
class RepeatedFrame : public testing::Test {
protected:
    void SetUp() override
    {
        const auto packets = fftest::probePackets(fixture(name, "rec"), "a");
        ASSERT_GT(packets.size(), 20u);
        frame = packets[20];
        const std::vector<char> bytes = readRange(fixture(name, "rec"), frame.pos, frame.size);
        std::vector<char> repeated;
        for (int i = 0; i < 5100; ++i) repeated.insert(repeated.end(), bytes.begin(), bytes.end());
        file.write(repeated);
    }

    static constexpr const char* name = "h264_bframes_aac.mov";
    Scanner scanner {fixture(name, "ref")};
    Packet frame;
    TempFile file {"aac_many"};
};

TEST_F(RepeatedFrame, AWalkStopsAt5000Entries)
{
    ScanBuffer input(file.path(), 0x100000);
    std::vector<std::int64_t> boundaries;
    const std::int32_t covered = scanner.audio.walkFrames(input, 0, 0x7FFFFFFF, boundaries);
    ASSERT_EQ(boundaries.size(), 5000u);
    EXPECT_EQ(covered, 4999 * frame.size);
    EXPECT_EQ(boundaries.back(), covered);
}

// A gap longer than one walk's 5000 frames is walked on to its end, and
// no frame reaches past it.
TEST_F(RepeatedFrame, AGapIsWalkedOnPastOneWalk)
{
    ScanBuffer input(file.path(), 0x100000);
    // The gap ends in the middle of the 5051st frame.
    const std::int64_t gap = 5050 * frame.size + frame.size / 2;
    std::vector<std::pair<std::int64_t, std::int64_t>> frames;
    const std::int64_t framed = scanner.audio.walkGap(input, 0, gap,
        [&](std::int64_t offset, std::int64_t size) { frames.emplace_back(offset, size); });
    EXPECT_EQ(framed, 5050 * frame.size);
    ASSERT_EQ(frames.size(), 5050u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], std::make_pair(static_cast<std::int64_t>(i) * frame.size, frame.size)) << i;
}

TEST(AacFrameScanner, RefusedDecoderConfigurationLeavesTheListAlone)
{
    Scanner scanner(fixture("h264_bframes_aac.mov", "ref"));
    refuseTheConfiguration(scanner.movie->audio);
    ScanBuffer input(fixture("h264_bframes_aac.mov", "broken"), 0x100000);
    std::vector<std::int64_t> boundaries = {7, 8};
    EXPECT_EQ(scanner.audio.walkFrames(input, 36, 5000, boundaries), -1);
    EXPECT_EQ(boundaries, (std::vector<std::int64_t> {7, 8}));
}

TEST(AacFrameScanner, NothingToReadGivesTheStartAlone)
{
    Scanner scanner(fixture("h264_bframes_aac.mov", "ref"));
    ScanBuffer input(fixture("h264_bframes_aac.mov", "broken"), 0x100000);
    std::vector<std::int64_t> boundaries;
    const auto end = static_cast<std::int64_t>(input.fileSize());
    EXPECT_EQ(scanner.audio.walkFrames(input, end, 5000, boundaries), 0);
    EXPECT_EQ(boundaries, (std::vector<std::int64_t> {end}));
}

} // namespace
