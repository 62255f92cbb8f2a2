// Whole repairs with option "pcm": H.264 movies with 16-bit PCM in either
// byte order, judged by the chunk tables of the intact recordings and by
// ffmpeg decoding the repaired movie.

#include "analysers/audio/pcm/PCMAnalyser.h"
#include "movie/RefFile.h"
#include "pcm_fixtures.h"
#include "repair_runs.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

using namespace pcmtest;

namespace {

// Where in the input each audio chunk of the repaired movie came from: its
// bytes, found once in the input (the fixtures' sound carries noise, so no
// chunk repeats).
std::vector<Sample> foundChunks(const std::string& movie, const std::string& input)
{
    RefFile repaired(movie, false);
    repaired.collectSamples();
    const Bytes written = readFile(movie);
    const Bytes read = readFile(input);
    std::vector<Sample> chunks;
    for (const Sample& chunk : repaired.getAudioSamples()) {
        if (chunk.offset > written.size() || written.size() - chunk.offset < chunk.size) continue;
        const auto from = written.begin() + static_cast<std::ptrdiff_t>(chunk.offset);
        const auto to = from + static_cast<std::ptrdiff_t>(chunk.size);
        const auto at = std::search(read.begin(), read.end(), from, to);
        if (at == read.end() || std::search(at + 1, read.end(), from, to) != read.end()) continue;
        chunks.emplace_back(static_cast<std::uint64_t>(at - read.begin()), chunk.size, Sample::Audio, 0xFFFFFFFFu);
    }
    return chunks;
}

} // namespace

// Every chunk of the recording that holds a reference chunk should be found
// where it starts (a few are lost to a video length field that continues
// the waveform), nothing is found in the video, and the movie decodes.
TEST(PcmRepair, SixteenBitMoviesRepairWithTheirAudio)
{
    REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        const char* decodedAs;
    };
    for (const Case& c : {Case{"h264_bframes_twos", "pcm_s16be"}, Case{"h264_nobframes_sowt", "pcm_s16le"}}) {
        ScratchDirectory dir;
        const std::string out = dir.file("repaired.mov");
        // ffmpeg writes one NAL unit per picture: option "single" lets the
        // H.264 analyser take single units.
        const VantrelResult run = runVantrel(
            {"-i", testdata::fixture(c.name, "broken"), "-ref", testdata::fixture(c.name, "ref"), "-o", out, "-pcm",
                "-single"},
            dir.file(""));
        ASSERT_EQ(run.exitCode, 0) << c.name;

        RefFile reference(testdata::fixture(c.name, "ref"), false);
        RefFile recording(testdata::fixture(c.name, "rec"), false);
        recording.collectSamples();
        const AudioParams& audio = reference.getAudioParams();
        const PCMAnalyser::Layout layout =
            PCMAnalyser::layoutFor(audio.sampleSize, audio.channels, audio.codec, reference.getAudioTrack(0));
        const auto chunkBytes = static_cast<std::uint32_t>(layout.samplesPerChunk * layout.frame);
        const std::vector<Sample> found = foundChunks(out, testdata::fixture(c.name, "broken"));

        std::size_t fullChunks = 0;
        std::size_t matched = 0;
        for (const Sample& chunk : recording.getAudioSamples()) {
            if (chunk.size < chunkBytes) continue;
            ++fullChunks;
            const Sample expected(chunk.offset, chunkBytes, Sample::Audio, 0xFFFFFFFFu);
            matched += std::count(found.begin(), found.end(), expected) == 1 ? 1 : 0;
        }
        EXPECT_GT(fullChunks, 10u) << c.name;
        EXPECT_GE(matched * 10, fullChunks * 8) << c.name << ": " << matched << " of " << fullChunks;
        for (const Sample& chunk : found) {
            const auto& recorded = recording.getAudioSamples();
            EXPECT_TRUE(std::any_of(recorded.begin(), recorded.end(), [&](const Sample& r) {
                return chunk.offset >= r.offset && chunk.offset + chunk.size <= r.offset + r.size;
            })) << c.name << ": chunk at " << chunk.offset << " is no audio";
        }

        EXPECT_EQ(decodeErrors(out), "") << c.name;
        EXPECT_EQ(audioCodecName(out), c.decodedAs) << c.name;
    }
}

TEST(PcmRepair, WhiteNoiseYieldsNoChunk)
{
    ScratchDirectory dir;
    std::mt19937 generator(5);
    Bytes noise(1 << 21);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(generator());
    const std::string input = dir.write("noise.mov", noise);
    const VantrelResult run = runVantrel(
        {"-i", input, "-ref", testdata::fixture("h264_bframes_twos", "ref"), "-o", dir.file("repaired.mov"), "-pcm"},
        dir.file(""));
    // Nothing found is no repair: the run says so and fails.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("using analyser: PCMAnalyser"), std::string::npos);
    EXPECT_NE(run.output.find("[ERROR] no sample was found in " + input), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("repaired.mov")));
}
