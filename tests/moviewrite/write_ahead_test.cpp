// Sample bytes copied into the clip file while the scan goes on: the movie
// must come out byte for byte as the dump alone writes it, whatever happens
// to the samples after they went ahead. The clip is written under its
// unfinished name, so nothing appears at the output name before the dump.

#include "movie/SampleWriteAhead.h"
#include "moviewrite_support.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string oldContent = "a movie that was there before";

// One clip: its samples in the order found, then what later finds change.
struct Clip {
    Clip(std::vector<Sample> samples, std::function<void(std::vector<Sample>&)> change = nullptr)
        : samples(std::move(samples)), change(std::move(change))
    {
    }
    std::vector<Sample> samples;
    std::function<void(std::vector<Sample>&)> change;
};

struct Written {
    std::vector<std::string> clips;          // the bytes of each clip file
    std::vector<bool> existedBeforeDump;     // the unfinished clip file was there before its dump
};

// The name a clip is written under until it is complete.
std::string unfinishedName(const std::string& name)
{
    return name + ".vantrel-" + std::to_string(::getpid()) + ".part";
}

// Writes the clips one after the other through one output movie, as a scan
// with clip splits does. With `blockAhead`, a file already holds each clip's
// unfinished name before the clip's first sample, so nothing may go ahead
// into it and the dump writes the clip alone.
Written writeClips(const std::string& reference, const std::string& input, const std::vector<Clip>& clips,
                   bool blockAhead)
{
    WrittenMovie written(reference);
    written.setInputFile(input);
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("out.mov"));
    Written result;
    for (const Clip& clip : clips) {
        const std::string name = movie.outputName;
        const std::string unfinished = unfinishedName(name);
        if (blockAhead) written.scratch.write(fs::path(unfinished).filename().string(), bytesOf(oldContent));
        for (const Sample& sample : clip.samples) {
            if (sample.isVideo()) written.addVideo(sample.offset, static_cast<std::int32_t>(sample.size));
            else written.addAudio(sample.offset, static_cast<std::int32_t>(sample.size));
        }
        if (clip.change) clip.change(movie.samples);
        EXPECT_FALSE(fs::exists(name));
        result.existedBeforeDump.push_back(fs::exists(unfinished) && readFile<std::string>(unfinished) != oldContent);
        EXPECT_TRUE(movie.dump());
        movie.next_clip();
        result.clips.push_back(readFile<std::string>(name));
        EXPECT_FALSE(fs::exists(unfinished));
    }
    EXPECT_FALSE(movie.outputFailed());
    return result;
}

// Samples of `size` bytes one after the other from `start`, picture and
// sound in turn.
std::vector<Sample> run(std::uint64_t start, std::uint32_t count, std::uint32_t size)
{
    std::vector<Sample> samples;
    for (std::uint32_t i = 0; i < count; ++i)
        samples.emplace_back(start + std::uint64_t{i} * size, size, i % 2 ? Sample::Audio : Sample::Video, 0);
    return samples;
}

std::vector<Sample> joined(std::vector<Sample> first, const std::vector<Sample>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

TEST(WriteAhead, TheMovieIsTheDumpsOwnByteForByte)
{
    ScratchDirectory scratch;
    const std::string input = scratch.write("input.bin", patternBytes(24 << 20, 3));
    const std::string reference = testdata::fixture("h264_nobframes_aac", "ref");
    const std::uint64_t end = 24 << 20;
    struct Case {
        const char* what;
        std::vector<Clip> clips;
    };
    const std::vector<Case> cases = {
        {"samples one after the other", {{run(100, 300, 3000)}}},
        // 100 KB samples: batches are copied while samples are still being added.
        {"large samples", {{run(0, 200, 100000)}}},
        {"gaps, samples out of order, outside the input and empty",
         {{joined(joined(run(5000, 90, 700), {{end - 10, 20, 0, 0}, {end + 5, 10, 1, 0}, {300, 0, 1, 0}}),
                  joined(run(2000, 40, 50), run(900000, 80, 1234)))}}},
        {"an early sample shortened after it went ahead",
         {{run(0, 200, 5000), [](std::vector<Sample>& s) { s[3].size -= 100; }}}},
        // The movie ends before the bytes that went ahead do.
        {"a large early sample cut short after it went ahead",
         {{joined(run(0, 10, 1000000), run(10000000, 70, 100)), [](std::vector<Sample>& s) { s[0].size = 10; }}}},
        {"an early sample moved after it went ahead",
         {{run(0, 200, 5000), [](std::vector<Sample>& s) { s[10].offset += 3; }}}},
        {"two clips", {{run(0, 100, 4000)}, {run(500000, 150, 3000)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Written ahead = writeClips(reference, input, c.clips, false);
        const Written alone = writeClips(reference, input, c.clips, true);
        ASSERT_EQ(ahead.clips.size(), c.clips.size());
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            EXPECT_TRUE(ahead.existedBeforeDump[i]) << "clip " << i;
            EXPECT_FALSE(alone.existedBeforeDump[i]) << "clip " << i;
            EXPECT_GT(ahead.clips[i].size(), 1000u);
            EXPECT_TRUE(ahead.clips[i] == alone.clips[i]) << "clip " << i;
        }
    }
}

// A recording's own samples, in file order, through the write-ahead: the
// same movie as the dump alone makes, and one a real decoder plays whole.
TEST(WriteAhead, ARecordingWrittenAheadDecodesWhole)
{
    const std::string recording = testdata::fixture("h264_nobframes_aac", "ref");
    RefFile samplesOf(recording, false);
    samplesOf.collectSamples();
    std::vector<Sample> samples = joined(samplesOf.getVideoSamples(), samplesOf.getAudioSamples());
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.offset < b.offset; });
    ASSERT_GT(samples.size(), OutputMovie::recentSamples + 10);
    const Written ahead = writeClips(recording, recording, {{samples}}, false);
    const Written alone = writeClips(recording, recording, {{samples}}, true);
    EXPECT_TRUE(ahead.existedBeforeDump[0]);
    EXPECT_TRUE(ahead.clips[0] == alone.clips[0]);

    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string movie = scratch.write("ahead.mov", bytesOf(ahead.clips[0]));
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_EQ(decodedFrames(movie, "v:0"), static_cast<int>(samplesOf.getVideoSamples().size()));
    EXPECT_EQ(packetCount(movie, "a:0"), static_cast<int>(samplesOf.getAudioSamples().size()));
}

// A clip that ends without its dump leaves no file of its own behind, and a
// file that was there at its name stays as it was.
TEST(WriteAhead, OnlyAFileItMadeIsWrittenAndOneNotDumpedIsRemoved)
{
    struct Case {
        const char* what;
        bool existed;
        bool dumpRefused;  // no sound codec for the sound found
    };
    for (const Case& c : std::vector<Case>{{"clip dropped", false, false},
                                           {"clip dropped over an existing file", true, false},
                                           {"dump refused", false, true},
                                           {"dump refused over an existing file", true, true}}) {
        SCOPED_TRACE(c.what);
        WrittenMovie written;
        written.setInput(patternBytes(1 << 20));
        OutputMovie& movie = *written.movie;
        const std::string name = written.scratch.file("out.mov");
        movie.setOutputFile(name);
        if (c.existed) written.scratch.write("out.mov", bytesOf(oldContent));
        if (c.dumpRefused) movie.audio.codec.clear();
        for (const Sample& sample : run(0, 150, 1000)) {
            if (sample.isVideo()) written.addVideo(sample.offset, static_cast<std::int32_t>(sample.size));
            else written.addAudio(sample.offset, static_cast<std::int32_t>(sample.size));
        }
        EXPECT_TRUE(fs::exists(unfinishedName(name)));
        EXPECT_EQ(fs::exists(name), c.existed);
        if (c.existed) {
            EXPECT_EQ(readFile<std::string>(name), oldContent);
        }
        if (c.dumpRefused) EXPECT_FALSE(movie.dump());
        else movie.reset_clip(true);
        EXPECT_EQ(fs::exists(name), c.existed);
        EXPECT_FALSE(fs::exists(unfinishedName(name)));
        if (c.existed) {
            EXPECT_EQ(readFile<std::string>(name), oldContent);
        }
    }
}

TEST(SampleWriteAhead, HoldsExactlyTheBytesItCopied)
{
    ScratchDirectory scratch;
    const std::vector<std::uint8_t> input = patternBytes(100000);
    const std::string inputName = scratch.write("input.bin", input);
    const std::string movieName = scratch.file("movie.bin");
    const int movieFd = ::open(movieName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(movieFd, 0);
    {
        SampleWriteAhead ahead(inputName, movieFd, 1000);
        ASSERT_TRUE(ahead.isOpen());
        // 0..150 in two samples at 1000, 5000..5010 at 1150, none for the
        // sample past the end nor the empty one, 300..305 at 1160.
        ahead.add(0, 100);
        ahead.add(100, 50);
        ahead.add(5000, 10);
        ahead.add(99990, 20);
        ahead.add(200, 0);
        ahead.add(300, 5);
        ahead.finish();
        struct Query {
            std::uint64_t at, offset;
            std::uint32_t size;
            bool held;
        };
        for (const Query& q : std::vector<Query>{{1000, 0, 150, true},
                                                 {1050, 50, 100, true},
                                                 {1000, 0, 151, false},   // runs into the next extent
                                                 {1000, 1, 10, false},    // other input bytes
                                                 {999, 0, 10, false},     // before the first
                                                 {1150, 5000, 10, true},
                                                 {1160, 300, 5, true},
                                                 {1165, 305, 1, false},   // past the last
                                                 {1160, 300, 0, false}})
            EXPECT_EQ(ahead.holds(q.at, q.offset, q.size), q.held) << q.at << " " << q.offset << " " << q.size;
    }
    ::close(movieFd);
    const std::string movie = readFile<std::string>(movieName);
    ASSERT_EQ(movie.size(), 1165u);
    const std::string expected = std::string(input.begin(), input.begin() + 150) +
                                 std::string(input.begin() + 5000, input.begin() + 5010) +
                                 std::string(input.begin() + 300, input.begin() + 305);
    EXPECT_EQ(movie.substr(1000), expected);
}

// A copy the system refuses (here: a movie file open only for reading)
// leaves every sample to the dump.
TEST(SampleWriteAhead, ACopyThatFailsLeavesEverySampleToTheDump)
{
    ScratchDirectory scratch;
    const std::string inputName = scratch.write("input.bin", patternBytes(20 << 20));
    const std::string movieName = scratch.write("movie.bin", {});
    const int movieFd = ::open(movieName.c_str(), O_RDONLY);
    ASSERT_GE(movieFd, 0);
    {
        SampleWriteAhead ahead(inputName, movieFd, 0);
        for (std::uint64_t offset = 0; offset < (20 << 20); offset += 65536) ahead.add(offset, 65536);
        ahead.finish();
        EXPECT_FALSE(ahead.holds(0, 0, 65536));
        EXPECT_FALSE(ahead.holds(10 << 20, 10 << 20, 65536));
    }
    ::close(movieFd);
    EXPECT_EQ(fs::file_size(movieName), 0u);
}
