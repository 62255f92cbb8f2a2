// Names of the clips of a run.

#include "movie/ClipNames.h"
#include "moviewrite_support.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

// The number goes before the extension, and only a dot inside the last path component can start an
// extension. In "dir.d/movie" the dot belongs to the folder, so the result is "dir.d/movie_1". In
// ".mov" the dot leads the name, so the whole of it is the base name and the number comes last.
TEST(ClipNames, LaterClipsAreNumberedInsideTheLastPathComponent)
{
    struct Case {
        const char* output;
        const char* second;
        const char* third;
    };
    for (const Case& c : std::vector<Case>{
             {"repaired.mp4", "repaired_1.mp4", "repaired_2.mp4"},
             {"a.b.mov", "a.b_1.mov", "a.b_2.mov"},
             {"../out/movie", "../out/movie_1", "../out/movie_2"},
             {"dir.d/movie", "dir.d/movie_1", "dir.d/movie_2"},
             {".mov", ".mov_1", ".mov_2"},
             {"dir/.hidden.mov", "dir/.hidden_1.mov", "dir/.hidden_2.mov"},
             {"movie", "movie_1", "movie_2"},
         }) {
        const OutputNameParts parts = splitOutputName(c.output);
        // A name that is all extension would give clips called "_1.mov", so even ".mov" must keep
        // a base name.
        EXPECT_FALSE(parts.baseName.empty()) << c.output;
        EXPECT_EQ(clipFileName(parts.baseName, parts.extension, 1), c.second);
        EXPECT_EQ(clipFileName(parts.baseName, parts.extension, 2), c.third);
    }
}

TEST(ClipNames, EveryClosedClipNamesTheNextAndOnlyOpenClipsCount)
{
    REQUIRE_FFMPEG();
    WrittenMovie written(testdata::fixture("h264_nobframes_aac", "ref"));
    // The input holds the recording's first picture three times, one for each clip.
    written.reference->collectSamples();
    const Sample picture = written.reference->getVideoSamples().at(0);
    const std::string recording = readFile<std::string>(testdata::fixture("h264_nobframes_aac", "ref"));
    // The picture is cut out by the offset and size the reference's index gives, so it decodes
    // without the rest of the recording.
    const std::string pictureBytes = recording.substr(picture.offset, picture.size);
    written.setInput(bytesOf(pictureBytes + pictureBytes + pictureBytes));
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("clip.mov"));

    // Closing without an open clip must leave name and counter alone, or the first clip would be
    // called clip_1.mov.
    movie.reset_clip(true);  // nothing open: no number used
    EXPECT_EQ(movie.outputName, written.scratch.file("clip.mov"));
    EXPECT_EQ(movie.clipCounter, 0);

    std::uint64_t offset = 0;
    for (const char* name : {"clip.mov", "clip_1.mov", "clip_2.mov"}) {
        // Offsets are 0, one picture size and two picture sizes, each pointing at one of the three
        // copies. This call only collects; dump() writes the clip, and next_clip() closes it and
        // moves the name on. The clip is decoded after that, when the file is complete.
        written.addVideo(offset, static_cast<std::int32_t>(picture.size));
        offset += picture.size;
        ASSERT_TRUE(movie.dump());
        movie.next_clip();
        // Each clip a movie of its own, with its one picture.
        const std::string clip = written.scratch.file(name);
        EXPECT_EQ(decodeErrors(clip), "") << name;
        EXPECT_EQ(decodedFrames(clip), 1) << name;
    }
    // The third close has already chosen the fourth name, but a name alone creates no file.
    EXPECT_EQ(movie.outputName, written.scratch.file("clip_3.mov"));
    EXPECT_FALSE(std::filesystem::exists(movie.outputName));
}
