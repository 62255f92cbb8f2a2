#pragma once
// One repair of a broken fixture with its reference, judged against the
// intact recording: the shared runner of the repair tables. Every video
// sample comes back byte for byte, in order, under the recording's code; the
// oracle says how the movie must decode and what of the sound must come back.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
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
    NotDecoded,  // frames no decoder can show (the synthetic AIC)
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
};

struct Oracle {
    Decoding decoding = Decoding::SameFrames;
    Sound sound = Sound::SameSamples;
    int soundPercent = 100;
};

struct RepairCase {
    const char* name;    // the test's name
    const char* movie;   // as testdata::fixture takes it: "prores422hq_twos", "mpeg2_aac.mp4", "hevc/data/x.mov"
    const char* analyser;
    std::vector<std::string> options;
    Oracle oracle;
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

inline std::string videoCode(const std::string& movie)
{
    return ffprobe::stream(movie, "v:0").text("codec_tag_string");
}

}  // namespace detail

// Repairs the case's broken file with its reference and options, and holds
// the movie against the recording as the oracle says.
inline void expectRepairedAsRecording(const RepairCase& c)
{
    const std::string movie = c.movie;
    const std::string recording = testdata::fixture(movie, "rec");
    ScratchDirectory dir;
    const std::string out = dir.file("repaired" + std::filesystem::path(recording).extension().string());
    std::vector<std::string> arguments{
        "-i", testdata::fixture(movie, "broken"), "-ref", testdata::fixture(movie, "ref"), "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[NOTICE] using analyser: " + std::string(c.analyser) + "\n"), std::string::npos);

    const Oracle& oracle = c.oracle;
    const samplebytes::Bytes recFile = readFile(recording);
    const samplebytes::Bytes outFile = readFile(out);
    samplebytes::expectRecordingsVideo(recording, recFile, out, outFile);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(detail::videoCode(out), detail::videoCode(recording));
    if (oracle.decoding == Decoding::SameFrames) {
        EXPECT_EQ(decodeErrors(out), "");
        const std::vector<std::string> wanted = decodedFrameHashes(recording);
        ASSERT_FALSE(wanted.empty());
        EXPECT_EQ(decodedFrameHashes(out), wanted);
    }
    switch (oracle.sound) {
    case Sound::PiecesBetweenFrames: detail::expectPiecesBetweenFrames(recording, out, outFile); break;
    case Sound::StretchOfRecording: detail::expectStretchOfRecording(recording, out, oracle.soundPercent); break;
    case Sound::SameSamples: samplebytes::expectRecordingsSamples(recording, recFile, out, outFile, "a"); break;
    }
}

}  // namespace fixturerepair
