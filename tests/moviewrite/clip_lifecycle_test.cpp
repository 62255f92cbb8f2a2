// Opening and closing clips, and the tracks each new clip gets.

#include "moviewrite_support.h"
#include "qt/records.h"
#include "support/ffprobe.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

// dump() without collected samples succeeds, logs a notice and creates no file; the clip comes
// into being with the first dump that has something to write.
TEST(ClipLifecycle, AClipIsCreatedOnlyByADumpWithSamples)
{
    WrittenMovie written(testdata::fixture("h264_nobframes_aac", "ref"));
    written.setInputFile(testdata::fixture("h264_nobframes_aac", "ref"));
    OutputMovie& movie = *written.movie;
    const std::string name = written.scratch.file("out.mov");
    movie.setOutputFile(name);

    EXPECT_TRUE(movie.dump());
    EXPECT_EQ(written.log.linesStartingWith("[NOTICE] nothing to dump").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(movie.clipFile, nullptr);

    // The recording's first picture and first sound frame.
    written.reference->collectSamples();
    // The input is the reference movie itself, so these offsets lead to real coded frames, which
    // ffmpeg can decode further down.
    const Sample picture = written.reference->getVideoSamples().at(0);
    const Sample sound = written.reference->getAudioSamples().at(0);
    written.addVideo(picture.offset, static_cast<std::int32_t>(picture.size));
    written.addAudio(sound.offset, static_cast<std::int32_t>(sound.size));
    ASSERT_TRUE(movie.dump());
    ASSERT_NE(movie.clipFile, nullptr);
    // Closing the clip clears clipFile, raises the counter and keeps both entries of the sample
    // list. The external tools read the file after this step, once it is closed.
    movie.reset_clip(false);
    EXPECT_EQ(movie.clipFile, nullptr);
    EXPECT_EQ(movie.clipCounter, 1);
    EXPECT_EQ(movie.getSamples().size(), 2u);
    REQUIRE_FFMPEG();
    EXPECT_EQ(decodeErrors(name), "");
    EXPECT_EQ(decodedFrames(name, "v:0"), 1);
    EXPECT_EQ(packetCount(name, "a:0"), 1);
    // The clip holds the picture and the sound whole.
    for (const auto& [stream, size] : {std::pair{"v:0", picture.size}, std::pair{"a:0", sound.size}}) {
        // The size is compared too, since a packet cut short would still be counted as one.
        const std::vector<ffprobe::Packet> packets = ffprobe::packets(name, stream);
        ASSERT_EQ(packets.size(), 1u) << stream;
        EXPECT_EQ(packets[0].size, size) << stream;
    }
}

TEST(ClipLifecycle, WithoutAnOutputNameOnlyTheRawStreamsAreWritten)
{
    WrittenMovie written(testdata::fixture("prores422hq_twos", "ref"));
    written.setInput(patternBytes(5000));
    OutputMovie& movie = *written.movie;
    const std::string raw = written.scratch.file("raw.prores");
    // No output name is set, so the raw file is the sole destination. dump() still succeeds, but
    // no clip is opened and reset_clip has none to count.
    ASSERT_TRUE(movie.open_raw_video(raw));
    written.addVideo(100, 1000);
    ASSERT_TRUE(movie.dump());
    movie.reset_clip(true);
    EXPECT_EQ(movie.clipCounter, 0);
    EXPECT_TRUE(movie.outputName.empty());
    EXPECT_EQ(written.log.linesStartingWith("[NOTICE] dumping 100% of ...").size(), 1u);
    // The raw stream is finished before its size is read. It holds the 1000 bytes of the one
    // sample, not the 5000 of the input.
    ASSERT_TRUE(movie.finishRawStreams(true));
    EXPECT_EQ(readFile<std::string>(raw).size(), 1000u);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(written.scratch.path()))
        files.insert(entry.path().filename().string());
    // The listing proves that no movie was written under some other name; a set makes the order of
    // the directory irrelevant. input.bin comes from setInput.
    EXPECT_EQ(files, (std::set<std::string>{"input.bin", "raw.prores"}));
}

TEST(ClipLifecycle, AClipThatCannotBeCreatedFailsTheRunAndKeepsItsName)
{
    WrittenMovie written(testdata::fixture("h264_nobframes_aac", "ref"));
    written.setInputFile(testdata::fixture("h264_nobframes_aac", "ref"));
    OutputMovie& movie = *written.movie;
    // The folder does not exist, so the clip cannot be created whatever the samples are.
    const std::string name = written.scratch.file("missing-folder/out.mov");
    movie.setOutputFile(name);
    written.addVideo(36, 700);
    EXPECT_FALSE(movie.dump());
    EXPECT_TRUE(movie.outputFailed());
    EXPECT_EQ(movie.clipFile, nullptr);
    EXPECT_FALSE(written.log.linesStartingWith("[ERROR] cannot create movie " + name).empty());
    // No clip was opened, so the reset neither advances the counter nor moves the name on to the
    // next clip.
    movie.reset_clip(true);
    EXPECT_EQ(movie.outputName, name);
    EXPECT_EQ(movie.clipCounter, 0);
}

TEST(ClipLifecycle, ALaterClipThatWouldReplaceTheInputIsRefused)
{
    WrittenMovie written(testdata::fixture("h264_nobframes_aac", "ref"));
    // The second clip of "input.bin" would be "input_1.bin": make that the input.
    const std::string input = written.scratch.write("input_1.bin", patternBytes(4000));
    const std::string before = readFile<std::string>(input);
    written.setInputFile(input);
    OutputMovie& movie = *written.movie;
    // The output name itself differs from the input, so the first clip is written. next_clip moves
    // on to input_1.bin, and the refusal has to come when the second dump creates that clip: a
    // check of the name given to setOutputFile alone would miss it.
    movie.protectFile(input);
    movie.setOutputFile(written.scratch.file("input.bin"));
    written.addVideo(0, 100);
    ASSERT_TRUE(movie.dump());
    movie.next_clip();
    written.addVideo(100, 100);
    EXPECT_FALSE(movie.dump());
    EXPECT_EQ(movie.clipFile, nullptr);
    // The content is compared, not just the presence of the file, since opening it for writing
    // could already have emptied it.
    EXPECT_EQ(readFile<std::string>(input), before);
    EXPECT_EQ(written.log.linesStartingWith("[ERROR] refusing to write " + input).size(), 1u);
}

TEST(ClipLifecycle, EveryClipTakesTheReferenceMovieSettings)
{
    WrittenMovie written(testdata::fixture("h264_nobframes_sowt", "ref"));
    written.setInputFile(testdata::fixture("h264_nobframes_sowt", "ref"));
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("out.mov"));
    // Set before the dump, because the clip takes its settings when it is created. The value is
    // passed on although this movie is H.264.
    movie.set_hevc_layout(1);
    written.addVideo(36, 700);
    written.addAudio(736, 400);
    ASSERT_TRUE(movie.dump());
    ASSERT_NE(movie.clipFile, nullptr);
    const QTFile& reference = *written.reference->file;
    EXPECT_EQ(movie.clipFile->movieTimescale, written.reference->getMovieParams().timescale);
    EXPECT_EQ(movie.clipFile->ftyp.majorBrand, reference.ftyp.majorBrand);
    EXPECT_EQ(movie.clipFile->hevcLayout, 1u);
    // The matrix is nine 32-bit values, 36 bytes.
    EXPECT_EQ(std::memcmp(movie.clipFile->videoMatrix, reference.videoTrack->matrix, 36), 0);
    // PCM: the reference's fixed sample size and duration for every audio track.
    const QTTrack* refAudio = written.reference->getAudioTrack(0);
    ASSERT_NE(refAudio, nullptr);
    EXPECT_EQ(movie.audioFixedSampleSize, refAudio->fixedSampleSize);
    EXPECT_EQ(movie.audioSampleDuration, refAudio->sampleDuration);
    ASSERT_EQ(movie.clipFile->audioTrackCount, 1u);
    EXPECT_EQ(movie.clipFile->audioTracks[0]->fixedSampleSize, refAudio->fixedSampleSize);
    EXPECT_EQ(movie.clipFile->audioTracks[0]->endian, refAudio->endian);
}

// A ProRes clip over 2000 bytes of input, its video setup complete.
OutputMovie& proResClip(WrittenMovie& written)
{
    // The movie is reached through written, which has to outlive the returned reference. The
    // parameters are set directly, without a scan, so a test can go straight to creating tracks.
    written.setInput(patternBytes(2000));
    OutputMovie& movie = *written.movie;
    movie.setOutputFile(written.scratch.file("out.mov"));
    movie.video.codec = "apch";
    movie.video.width = 160;
    movie.video.height = 120;
    movie.videoBytes = 2000;
    return movie;
}

TEST(TrackCreation, TracksComeFromTheMergedParameters)
{
    // fixedSize is in bytes of one channel: 16 bits give 2, not 4 for the two channels, and in24
    // gives 2 as well because sampleSize is set to 16. For mp4a it is 0, as compressed frames vary
    // in size, and the duration is the 1024 sound samples of an AAC frame.
    struct Case {
        const char* codec;
        std::int32_t tracks;
        std::uint32_t duration;
        std::uint32_t fixedSize;
    };
    // Without a reference audio track plain PCM (24-bit too) gets one-frame
    // samples.
    for (const Case& c : std::vector<Case>{{"sowt", 2, 1, 2}, {"mp4a", 1, 1024, 0}, {"in24", 1, 1, 2},
                                           {"twos", 0, 1, 2}, {"sowt", 40, 1, 2}}) {
        WrittenMovie written;
        OutputMovie& movie = proResClip(written);
        movie.audio.codec = c.codec;
        movie.audio.sampleSize = 16;
        movie.audio.channels = 2;
        movie.audio.tracks = c.tracks;
        movie.audioBytes = 4000;
        // The clip has to exist before tracks are added to it, and the video goes first: it is
        // expected in slot 0 below.
        movie.ensure_created();
        movie.create_video_track();
        movie.create_audio_tracks();
        ASSERT_NE(movie.clipFile, nullptr);
        ASSERT_NE(movie.clipFile->videoTrack, nullptr);
        EXPECT_TRUE(fourchareq(movie.clipFile->videoTrack->format, "apch"));
        EXPECT_EQ(movie.clipFile->videoTrack->id, movie.clipFile->tracks[0].id);
        // A clip holds 16 tracks, one of them video.
        EXPECT_EQ(movie.clipFile->audioTrackCount, static_cast<std::uint32_t>(std::min(c.tracks, 15)));
        for (std::uint32_t i = 0; i < movie.clipFile->audioTrackCount; ++i) {
            EXPECT_TRUE(fourchareq(movie.clipFile->audioTracks[i]->format, c.codec));
            EXPECT_EQ(movie.clipFile->audioTracks[i]->sampleDuration, c.duration) << c.codec;
            EXPECT_EQ(movie.clipFile->audioTracks[i]->fixedSampleSize, c.fixedSize) << c.codec;
        }
    }
}

// With no sound found the clip gets no audio track: players refuse a movie
// with a track of no channels (a reference cut inside its audio setup), and
// stop at an empty one.
TEST(TrackCreation, NoAudioTrackOfNoChannelsWhenNoSoundWasFound)
{
    struct Case {
        std::int32_t channels;
        std::int64_t audioBytes;
        std::uint32_t tracks;
    };
    // The bytes of sound found decide, not the channel count: two channels without bytes give no
    // track, while 4000 bytes give one even with 0 channels. One track is asked for in each case.
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {2, 0, 0}, {0, 4000, 1}, {2, 4000, 1}}) {
        WrittenMovie written;
        OutputMovie& movie = proResClip(written);
        movie.audio.codec = "twos";
        movie.audio.sampleSize = 16;
        movie.audio.channels = c.channels;
        movie.audio.tracks = 1;
        movie.audioBytes = c.audioBytes;
        movie.ensure_created();
        movie.create_video_track();
        movie.create_audio_tracks();
        ASSERT_NE(movie.clipFile, nullptr);
        EXPECT_EQ(movie.clipFile->audioTrackCount, c.tracks) << c.channels << " channels, " << c.audioBytes << " bytes";
    }
}
