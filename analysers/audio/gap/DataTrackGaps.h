#pragma once
// The samples of the reference's data tracks (timed text, sensor records,
// per-picture metadata) among the sound beside the pictures, told by what
// every sample of the track shares in the reference (DataSampleRule) and
// looked for where the reference lays the track's chunks out, or told by the
// descriptor a camera writes before every sample (SampleDescriptorRule). Each
// found is handed to the movie as a sample of its track, and only the
// stretches around them are left to the family's sound rules: no data byte
// becomes sound or picture, and the sound before and after it comes back whole.

#include "movie/DataTracks.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class OutputMovie;
class ScanBuffer;

// What a search of a gap for data chunks works in, kept so that no search
// allocates: the piece of the gap read, the anchors of the tracks looked
// for and the next position of each.
struct DataChunkSearch {
    std::vector<std::uint8_t> piece;
    std::vector<std::pair<std::size_t, std::uint8_t>> anchors;
    std::vector<std::size_t> next;
};

class DataTrackGaps {
public:
    // A stretch of a gap, [start, end).
    struct Stretch {
        std::int64_t start;
        std::int64_t end;
    };

    explicit DataTrackGaps(OutputMovie& movie);

    // Whether the reference has a data track whose samples can be told.
    bool active() const;
    // Hands over the chunks of the tracks laid right after the pictures that
    // lie from `start` on, none past `end`, and the descriptors that follow
    // up to the next picture with the data samples they tell; where the data
    // right after the pictures ends (`start` when none).
    std::int64_t takeAfterPictures(ScanBuffer& input, std::int64_t start, std::int64_t end);
    // Hands over the data samples the reference lays right before its first
    // picture, when the clip holds them alike before its first picture at `first`.
    void takeLeading(ScanBuffer& input, std::int64_t first);
    // Hands over the data chunks of the gap [start, end) whose sound another
    // analyser takes ("-aac", "-pcm"); the descriptors were walked from the
    // picture before it (takeAfterPictures).
    void takeDataOf(ScanBuffer& input, std::int64_t start, std::int64_t end);
    // Hands over every data chunk of the gap [start, end); the stretches
    // around them, in order (the whole gap when it holds none).
    std::vector<Stretch> soundOf(ScanBuffer& input, std::int64_t start, std::int64_t end);

private:
    // The samples of a track's rule that follow one another from `at`, none
    // past `end`, and whether one of them is told by itself.
    struct Chain {
        std::vector<std::uint32_t> sizes;
        bool alone = false;
    };
    Chain chainAt(ScanBuffer& input, const DataTrackFacts& facts, std::int64_t at, std::int64_t end);
    // Hands over the chain's samples as samples of data track `track`; where they end.
    std::int64_t handOver(ScanBuffer& input, std::size_t track, std::int64_t at, const std::vector<std::uint32_t>& sizes);
    // Hands over the chunks of tracks laid right after the pictures that follow each other from `start`.
    std::int64_t takeChunksAfterPictures(ScanBuffer& input, std::int64_t start, std::int64_t end);
    // The same, or else from the first chunk of such a track in [start, end),
    // the bytes before it added to `sound`; where the chunks end.
    std::int64_t takeAfterPicturesOrLater(ScanBuffer& input, std::int64_t start, std::int64_t end,
                                          std::vector<Stretch>& sound);

    // Where a walk of descriptors stopped, and where the data right after
    // its start ended.
    struct DescriptorWalk {
        std::int64_t stop;
        std::int64_t leadingEnd;
    };
    // Hands over the descriptors from `at` on and the data samples they
    // tell, and adds the sound they tell to `sound` when given; it stops at
    // the descriptor of a picture (which must start at `end` unless the end
    // is `open`), where the chain breaks, or at `end`.
    DescriptorWalk walkDescriptors(ScanBuffer& input, std::int64_t at, std::int64_t end, bool open,
                                   std::vector<Stretch>* sound);
    // Whether the data sample a descriptor tells is one of track `track`: its head, as its rule has it, if any.
    bool describedSampleHolds(ScanBuffer& input, std::size_t track, std::int64_t at, std::uint32_t size);

    // A data chunk: its track, where it starts and its samples' sizes.
    struct Chunk {
        std::size_t track;
        std::int64_t at;
        std::vector<std::uint32_t> sizes;
    };
    // The first chunk in [start, end) of a track laid at `place` (ending
    // exactly at `end` when `endingAtEnd`); none when there is none.
    std::optional<Chunk> firstChunk(ScanBuffer& input, std::int64_t start, std::int64_t end, DataPlace place,
                                    bool endingAtEnd);
    // The chunk of the tracks laid right before the pictures that ends at `end`: its start, `end` when none.
    std::int64_t takeBeforePictures(ScanBuffer& input, std::int64_t start, std::int64_t end);
    // Hands over the chunks of the tracks laid among the sound in [start, end), adding the sound around them.
    void takeAmongSound(ScanBuffer& input, std::int64_t start, std::int64_t end, std::vector<Stretch>& sound);

    OutputMovie& m_movie;
    DataChunkSearch m_search;
};
