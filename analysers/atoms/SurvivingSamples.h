#pragma once
// The samples of a track model rebuilt from surviving tables: one pass over
// each track's chunks, every chunk checked to lie inside the input before its
// samples are handed over, moved by the offset where the movie begins.

#include <cstdint>
#include <functional>

struct QTFile;

struct SurvivingSampleSink {
    std::function<void(std::uint64_t offset, std::int32_t size, std::int32_t compositionOffset, bool key)> video;
    // track: the index of the audio track among the movie's audio tracks.
    std::function<void(std::uint64_t offset, std::int32_t size, std::int32_t track)> audio;
    // track: the index of the data track among all the movie's tracks.
    std::function<void(std::uint64_t offset, std::int32_t size, std::uint32_t track)> data;
};

// The video track's samples, then each audio track's (a chunk of uniform-size
// samples as one audio sample), then each data track's, at their table
// offsets plus shift. A picture the tables list as a partial sync sample
// counts as a key picture: the output tells open groups apart by their bytes.
void walkSurvivingSamples(const QTFile& model, std::uint64_t shift, std::uint64_t inputSize,
                          const SurvivingSampleSink& sink);
