// PCM detection on the audio of real recordings: the broken fixtures scanned
// by the PCM analyser alone, judged by the chunk tables of the intact
// recordings they were cut from.

#include "analysers/audio/pcm/PCMAnalyser.h"
#include "analysers/ScanInfo.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "pcm_fixtures.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pcmtest;

namespace {

using testdata::fixture;

struct ChunkScore {
    std::size_t fullChunks = 0;  // chunks of the recording that hold a reference chunk
    std::size_t found = 0;       // of those, found at their offset with the reference size
    std::size_t stray = 0;       // found where the recording has no audio
};

// The scan as it runs with a video analyser that takes every video sample:
// the PCM analyser sees only the positions outside them.
void offerPositionsOutside(PCMAnalyser& analyser, ScanBuffer& input, const std::vector<Sample>& video)
{
    std::vector<Sample> taken = video;
    std::sort(taken.begin(), taken.end(), [](const Sample& a, const Sample& b) { return a.offset < b.offset; });
    auto next = taken.begin();
    for (std::uint64_t position = 0; position < input.fileSize(); ++position) {
        while (next != taken.end() && next->offset + next->size <= position) ++next;
        if (next != taken.end() && position >= next->offset) {
            position = next->offset + next->size - 1;
            continue;
        }
        const std::uint8_t* window = input.get(position, 4);
        if (analyser.probe(static_cast<std::int64_t>(position), window, static_cast<std::uint32_t>(input.available())))
            analyser.analyse(static_cast<std::int64_t>(position), input);
    }
}

bool liesInAudio(const Sample& found, const std::vector<Sample>& chunks)
{
    return std::any_of(chunks.begin(), chunks.end(), [&](const Sample& chunk) {
        return found.offset >= chunk.offset && found.offset + found.size <= chunk.offset + chunk.size;
    });
}

ChunkScore scanFixture(const std::string& name)
{
    RefFile reference(fixture(name, "ref"), false);
    RefFile recording(fixture(name, "rec"), false);
    EXPECT_TRUE(reference.isOpen() && recording.isOpen()) << name;
    recording.collectSamples();
    const std::vector<Sample>& chunks = recording.getAudioSamples();

    OutputMovie movie;
    movie.audio = reference.getAudioParams();
    movie.refFile = &reference;
    ScanInfo info;
    PCMAnalyser analyser(&movie, info.view());
    ScanBuffer input(fixture(name, "broken"), 1 << 20);
    offerPositionsOutside(analyser, input, recording.getVideoSamples());

    const PCMAnalyser::Layout layout = PCMAnalyser::layoutFor(movie.audio.sampleSize, movie.audio.channels,
        movie.audio.codec, reference.getAudioTrack(0));
    const auto chunkBytes = static_cast<std::uint32_t>(layout.samplesPerChunk * layout.frame);
    ChunkScore score;
    for (const Sample& chunk : chunks) {
        if (chunk.size < chunkBytes) continue;
        ++score.fullChunks;
        const Sample expected(chunk.offset, chunkBytes, Sample::Audio, 0xFFFFFFFFu);
        score.found += std::count(movie.samples.begin(), movie.samples.end(), expected) == 1 ? 1 : 0;
    }
    for (const Sample& found : movie.samples) score.stray += liesInAudio(found, chunks) ? 0 : 1;
    return score;
}

} // namespace

// A run of audio is cut into chunks of the reference's first chunk; nearly
// every recorded chunk that long is found where it starts, and nothing is
// found in the video. Shorter chunks, which ffmpeg writes between full ones,
// are not counted here; nor is a chunk whose first frame jumps from where a video
// sample's length field continued the waveform of the chunk before.
TEST(PcmFixtureChunks, FullChunksAreFoundWhereTheyStart)
{
    for (const char* name : {"prores422_in24", "mpeg2_in24", "h264_bframes_twos", "h264_nobframes_sowt",
             "h264_nobframes_lpcm", "prores422hq_twos", "prores422lt_sowt", "prores4444_sowt"}) {
        const ChunkScore score = scanFixture(name);
        EXPECT_GT(score.fullChunks, 10u) << name;
        EXPECT_GE(score.found * 10, score.fullChunks * 8) << name << ": " << score.found << " of " << score.fullChunks;
        EXPECT_EQ(score.stray, 0u) << name;
    }
}
