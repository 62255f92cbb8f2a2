#pragma once
// Helpers of the output-writing tests: an output movie wired to a reference
// and an input as the scan job wires them, and ffmpeg's view of what was
// written.

#include "support/decoder_check.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "scan/scan_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The lines logged since the log held `from` lines.
inline std::vector<std::string> linesSince(const LogCapture& log, std::size_t from)
{
    const std::vector<std::string> lines = log.lines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                                    lines.end());
}

// An output movie over one input file, with a reference that may be missing.
// The clip is closed when the test ends, so that no test leaks one.
struct WrittenMovie {
    explicit WrittenMovie(const std::string& referencePath = "")
        : reference(std::make_unique<RefFile>(referencePath.empty() ? scratch.file("no-reference.mov") : referencePath,
                                              false))
    {
        // As the scan job merges: nothing from the options, then the reference.
        movie->reset();
        movie->refFile = reference.get();
        movie->audio = AudioParams();
        movie->video = VideoParams();
        movie->audio.complete(reference->getAudioParams());
        movie->video.complete(reference->getVideoParams());
        // A clip is written only with codecs to describe its tracks.
        if (movie->video.codec.empty()) movie->video.codec = "avc1";
        if (movie->audio.codec.empty()) movie->audio.codec = "sowt";
        fillPlayableSetup();
    }
    // What the clip needs to be written when no reference gave it: a frame
    // size, stand-in parameter sets, a channel count, a sample size and rate.
    void fillPlayableSetup()
    {
        VideoParams& video = movie->video;
        if (video.width == 0) video.width = 320;
        if (video.height == 0) video.height = 240;
        if (video.codec == "avc1" && video.avcC.spsCount == 0) {
            video.avcC.spsCount = 1;
            video.avcC.spsLength[0] = 1;
            video.avcC.sps[0] = {0x67};
            video.avcC.ppsCount = 1;
            video.avcC.ppsLength[0] = 1;
            video.avcC.pps[0] = {0x68};
        }
        if (movie->audio.channels == 0) movie->audio.channels = 2;
        if (movie->audio.sampleSize == 0) movie->audio.sampleSize = 16;
        if (movie->audio.sampleRate == 0) movie->audio.sampleRate = 48000;
    }
    ~WrittenMovie() { movie->reset_clip(false); }

    void setInput(const std::vector<std::uint8_t>& bytes)
    {
        movie->inputName = scratch.write("input.bin", bytes);
    }
    void setInputFile(const std::string& path) { movie->inputName = path; }
    void addVideo(std::uint64_t offset, std::int32_t size, std::uint32_t compofs = 0)
    {
        ScanBuffer input(movie->inputName, 1);
        movie->add_video_samples(input, offset, size, compofs);
    }
    void addAudio(std::uint64_t offset, std::int32_t size)
    {
        ScanBuffer input(movie->inputName, 1);
        movie->addAudioSample(input, offset, size, 0);
    }

    ScratchDirectory scratch;
    LogCapture log;
    std::unique_ptr<RefFile> reference;
    std::unique_ptr<OutputMovie> movie = std::make_unique<OutputMovie>();
};
