#pragma once
// One PCM analyser over one input file with the audio parameters given, and
// a reference movie that sets the chunk length.

#include "analysers/audio/pcm/PCMAnalyser.h"
#include "analysers/ScanInfo.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "movie/crafted_movie.h"
#include "pcm_fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pcmtest {

constexpr std::uint64_t kWindow = 1 << 20;

// One analyser over one input file, with the audio parameters given.
struct PcmRig {
    PcmRig(const Bytes& bytes, std::int32_t bits, std::int32_t channels, const std::string& codec = "sowt")
        : path(dir.write("input.pcm", bytes))
        , input(path, kWindow)
    {
        movie.audio.sampleSize = bits;
        movie.audio.channels = channels;
        movie.audio.codec = codec;
        movie.inputName = path;
    }

    std::vector<Sample> audio() const { return movie.samples; }

    ScratchDirectory dir;
    std::string path;
    ScanBuffer input;
    OutputMovie movie;
    ScanInfo info;
    PCMAnalyser analyser{&movie, info.view()};
};

// A reference movie with one sound track of one chunk of each length given,
// in turn; its sample description carries no byte order.
inline std::string writeReference(const ScratchDirectory& dir, const std::vector<std::uint32_t>& chunkFrames)
{
    crafted::Track sound;
    sound.handler = "soun";
    sound.format = "sowt";
    sound.timescale = 48000;
    sound.sampleDuration = 1;
    sound.fixedSampleSize = 4;
    std::uint64_t offset = crafted::mdatStart;
    for (std::uint32_t frames : chunkFrames) {
        sound.runs.push_back({static_cast<std::uint32_t>(sound.chunkOffsets.size() + 1), frames});
        sound.chunkOffsets.push_back(offset);
        sound.sampleCount += frames;
        offset += 4 * frames;
    }
    return dir.write("reference.mov", crafted::movie({sound}, 4 * sound.sampleCount));
}

inline Sample audioSample(std::uint64_t offset, std::uint32_t size)
{
    return Sample(offset, size, Sample::Audio, 0xFFFFFFFFu);
}

// The same with one chunk of samplesPerChunk samples.
inline std::string writeReference(const ScratchDirectory& dir, std::uint32_t samplesPerChunk)
{
    return writeReference(dir, std::vector<std::uint32_t>{samplesPerChunk});
}

} // namespace pcmtest
