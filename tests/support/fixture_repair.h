#pragma once
// One repair of a broken fixture with its reference, judged against the
// intact recording: the shared runner of the repair tables. Every video
// sample comes back byte for byte, in order, under the recording's code; the
// oracle says how the movie must decode and what of the sound must come back.
// Every picture keeps its presentation time (B pictures and all).
// The broken file is committed, or the recording cut at its index as a
// camera leaves it.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_audio_frames.h"
#include "support/recording_packets.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/sample_bytes.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fixturerepair {

enum class Decoding {
    AudioOnly,   // frames no decoder can show (the synthetic AIC): the audio decodes without a complaint
    SameFrames,  // every stream decodes without a complaint, the video to the recording's frames
};

enum class Sound {
    // Every audio sample a piece of the recording's audio, and at least all
    // the recording's audio that lies between its first and last picture.
    PiecesBetweenFrames,
    // The decoded sound a stretch of the recording's, at least `soundPercent`
    // of it.
    StretchOfRecording,
    SameSamples,  // every audio sample byte for byte, in order
    // The recording's audio frames that come back byte for byte (PCM sample
    // frames where they were, compressed packets whole), at least
    // `soundPercent` of them; with PCM and every picture, nothing else is audio.
    FramesOfRecording,
};

enum class Pictures {
    Every,  // every video sample byte for byte, in order, decoded as `decoding` says
    // MPEG-2 and MPEG-4 Part 2 with PCM: pictures still take in the sound
    // beside them, so neither every picture, their decoding nor only audio
    // is asked yet.
    TakeInSound,
};

struct Oracle {
    Decoding decoding = Decoding::SameFrames;
    Sound sound = Sound::SameSamples;
    int soundPercent = 100;
    Pictures pictures = Pictures::Every;
};

enum class Broken {
    Committed,              // NAME.broken beside the recording
    RecordingWithoutIndex,  // the recording cut at its moov when the test runs
};

struct RepairCase {
    const char* name;    // the test's name
    const char* movie;   // as testdata::fixture takes it: "prores422hq_twos", "mpeg2_aac.mp4", "hevc/data/x.mov"
    const char* analyser;
    std::vector<std::string> options;
    Oracle oracle;
    Broken broken = Broken::Committed;
};

inline void PrintTo(const RepairCase& c, std::ostream* out)
{
    *out << c.name;
}

namespace detail {

using samplebytes::Bytes;
using samplebytes::Packet;

// The recording's audio samples that lie between its first and last video sample.
inline std::vector<Packet> audioBetweenFrames(const std::string& recording)
{
    const std::vector<Packet> video = samplebytes::packets(recording, "v");
    std::vector<Packet> between;
    if (video.empty()) return between;
    const std::uint64_t first = video.front().pos;
    const std::uint64_t last = video.back().pos;
    for (const Packet& p : samplebytes::packets(recording, "a"))
        if (p.pos > first && p.pos + p.size <= last) between.push_back(p);
    return between;
}

inline void expectPiecesBetweenFrames(const std::string& recording, const std::string& out, const Bytes& outFile)
{
    const Bytes recAudio = samplebytes::streamBytes(recording, "a");
    std::uint64_t expected = 0;
    for (const Packet& p : audioBetweenFrames(recording)) expected += p.size;
    ASSERT_GT(expected, 0u) << "the recording holds no audio between its frames";
    std::uint64_t found = 0;
    for (const Packet& p : samplebytes::packets(out, "a")) {
        EXPECT_TRUE(samplebytes::contains(recAudio, samplebytes::bytesOf(outFile, p)))
            << "audio at " << p.pos << " size " << p.size;
        found += p.size;
    }
    // Every byte of sound between two frames comes back (and the sound after
    // the last frame besides).
    EXPECT_GE(found, expected);
    ::testing::Test::RecordProperty(
        "audio_found_percent", static_cast<int>(found * 100 / std::max<std::uint64_t>(expected, 1)));
}

// The decoded sound as 16-bit samples.
inline std::string sound(const std::string& movie)
{
    return runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:a", "-f", "s16le", "-c:a",
                          "pcm_s16le", "-"})
        .output;
}

inline void expectStretchOfRecording(const std::string& recording, const std::string& out, int percent)
{
    const std::string wanted = sound(recording);
    const std::string found = sound(out);
    EXPECT_NE(wanted.find(found), std::string::npos) << "the audio found is not a stretch of the recording's";
    EXPECT_GE(found.size() * 100, wanted.size() * static_cast<std::size_t>(percent))
        << found.size() << " of " << wanted.size();
}

inline void expectFramesOfRecording(const std::string& recording, const Bytes& recFile, const std::string& out,
    const Bytes& outFile, const Oracle& oracle)
{
    const std::vector<Packet> outAudio = samplebytes::packets(out, "a");
    const std::uint32_t frame = samplebytes::pcmFrameBytes(recording);
    std::uint64_t expected = 0;
    std::uint64_t identical = 0;
    if (frame > 0) {
        const Bytes recAudio = samplebytes::streamBytes(recording, "a");
        expected = recAudio.size() / frame;
        identical = samplebytes::identicalPcmFrames(recAudio, outFile, outAudio, frame);
    } else {
        const std::vector<Packet> recAudio = samplebytes::packets(recording, "a");
        expected = recAudio.size();
        identical = samplebytes::identicalPackets(recAudio, recFile, outFile, outAudio);
    }
    ASSERT_GT(expected, 0u) << "the recording holds no audio";
    EXPECT_GE(identical * 100, expected * static_cast<std::uint64_t>(oracle.soundPercent))
        << identical << " of " << expected;
    ::testing::Test::RecordProperty("audio_found_percent", static_cast<int>(identical * 100 / expected));
    if (frame == 0 || oracle.pictures != Pictures::Every) return;
    // Nothing but the recording's audio is audio.
    std::uint64_t outBytes = 0;
    for (const Packet& p : outAudio) outBytes += p.size;
    EXPECT_EQ(outBytes / frame, identical);
}

inline std::string videoCode(const std::string& movie)
{
    return ffprobe::stream(movie, "v:0").text("codec_tag_string");
}

inline void expectDecoding(Decoding decoding, const std::string& recording, const std::string& out)
{
    if (decoding == Decoding::AudioOnly) {
        EXPECT_EQ(decodeErrors(out, {"-vn"}), "");
        return;
    }
    EXPECT_EQ(decodeErrors(out), "");
    const std::vector<std::string> wanted = decodedFrameHashes(recording);
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(decodedFrameHashes(out), wanted);
}

}  // namespace detail

// Repairs the case's broken file with its reference and options, and holds
// the movie against the recording as the oracle says.
inline void expectRepairedAsRecording(const RepairCase& c)
{
    const std::string movie = c.movie;
    const std::string recording = testdata::fixture(movie, "rec");
    const samplebytes::Bytes recFile = readFile(recording);
    ScratchDirectory dir;
    const std::string extension = std::filesystem::path(recording).extension().string();
    std::string broken = testdata::fixture(movie, "broken");
    if (c.broken == Broken::RecordingWithoutIndex) {
        const samplebytes::Bytes cut = withoutIndex(recFile);
        ASSERT_LT(cut.size(), recFile.size()) << "the recording's last atom is not its moov";
        broken = dir.write("broken" + extension, cut);
    }
    const std::string out = dir.file("repaired" + extension);
    std::vector<std::string> arguments{"-i", broken, "-ref", testdata::fixture(movie, "ref"), "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[NOTICE] using analyser: " + std::string(c.analyser) + "\n"), std::string::npos);

    const Oracle& oracle = c.oracle;
    const samplebytes::Bytes outFile = readFile(out);
    if (oracle.pictures == Pictures::Every) {
        samplebytes::expectRecordingsVideo(recording, recFile, out, outFile);
        if (::testing::Test::HasFatalFailure()) return;
        // Each picture at the time the recording shows it, up to one shift of the whole movie.
        EXPECT_EQ(videoPackets(out), videoPackets(recording));
        detail::expectDecoding(oracle.decoding, recording, out);
    }
    EXPECT_EQ(detail::videoCode(out), detail::videoCode(recording));
    switch (oracle.sound) {
    case Sound::PiecesBetweenFrames: detail::expectPiecesBetweenFrames(recording, out, outFile); break;
    case Sound::StretchOfRecording: detail::expectStretchOfRecording(recording, out, oracle.soundPercent); break;
    case Sound::SameSamples: samplebytes::expectRecordingsSamples(recording, recFile, out, outFile, "a"); break;
    case Sound::FramesOfRecording:
        detail::expectFramesOfRecording(recording, recFile, out, outFile, oracle);
        break;
    }
}

}  // namespace fixturerepair
