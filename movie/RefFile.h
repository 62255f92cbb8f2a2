#pragma once
// The reference movie: a working movie from the same device, opened through
// the container library, with what a repair learns from it: its parameter
// records, its video class, its chunk layout, a fingerprint of its codec
// set-up and, on request, its sample lists.

#include "h264/NalData.h"
#include "h264/SampleSlices.h"
#include "h265/HevcUtils.h"
#include "movie/AudioParams.h"
#include "movie/AudioTrackSplit.h"
#include "movie/DataTracks.h"
#include "movie/MovieParams.h"
#include "movie/ReferenceFacts.h"
#include "movie/Sample.h"
#include "movie/VideoParams.h"
#include "qt/records.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class RefFile {
public:
    // defaultsIfUnopened: a movie that cannot be opened gives the default
    // records instead of unset ones.
    RefFile(const std::string& path, bool defaultsIfUnopened);
    // The movie read through a stream of path already open (taken over; null
    // when the file could not be opened).
    RefFile(const std::string& path, bool defaultsIfUnopened, std::FILE* stream);
    ~RefFile();
    RefFile(const RefFile&) = delete;
    RefFile& operator=(const RefFile&) = delete;

    bool isOpen() const { return file != nullptr; }
    // Bytes of the movie that could not be read and were taken as zeros.
    std::uint64_t unreadableBytes() const { return file ? file->reads.unreadableBytes() : 0; }
    // Logs the unreadable region found last, when it is not logged yet
    // (RetryingReads::logPending).
    void logPendingReadError() { if (file) file->reads.logPending(); }
    void dump();

    // Learns the chunk layout from the first chunks and composes the fingerprint.
    void analyseChunks();
    // Fills the video and audio sample lists from the sample tables.
    void collectSamples();
    void printParameters(std::uint32_t level) const;

    QTTrack* getAudioTrack(std::int32_t i) const;
    QTTrack* getVideoTrack() const;
    const QTTrack* getTrack(std::uint64_t i) const;
    const QTAvcConfig* getAvcConfig() const;
    const QTHevcConfig* getHevcConfig() const;
    const QTEsDescriptor* getEsdsConfig() const;

    const AudioParams& getAudioParams() const { return audio; }
    const VideoParams& getVideoParams() const { return video; }
    const MovieParams& getMovieParams() const { return movie; }
    std::uint32_t getVideoSampleSizeMax() const { return videoSampleSizeMax; }
    std::uint32_t getVideoSampleSizeMin() const { return videoSampleSizeMin; }
    std::int32_t getVideoChunksStopGap() const { return videoChunksStopGap; }
    std::int32_t getAudioChunkSize() const { return audioChunkSize; }
    std::int32_t getAudioChunksSizeAll() const { return audioChunksSizeAll; }
    std::int32_t getAudioChunksStopGap() const { return audioChunksStopGap; }
    std::int32_t getAudioSamplesPerChunk() const { return audioSamplesPerChunk; }
    std::int32_t getVideoSamplesPerChunk() const { return videoSamplesPerChunk; }
    // The largest video sample of the whole track; 0 without one.
    std::uint64_t getLargestVideoSample() const { return largestVideoSample; }
    // The slices of the first H.264 video samples; empty for other video.
    const SliceShape& getH264Slices() const { return h264Slices; }
    // The chunks of the last whole audio group (one chunk of each audio
    // track), in the order the reference lays them out; empty without one.
    const std::vector<AudioChunkShare>& getAudioGroupLayout() const { return audioGroupLayout; }
    // Every audio track written, in the order its first chunk follows in the
    // reference, with the bytes of its largest chunk; empty without audio chunks.
    const std::vector<AudioChunkShare>& getAudioTrackOrder() const { return audioTrackOrder; }
    // The audio tracks after those of the first codec that are written with
    // their own codec and parameters: PCM, whose chunks are told from the
    // first codec's by the reference's interleave. 0 when there is none.
    std::int32_t ownCodecTracks() const { return ownCodecTrackCount; }
    // The reference's facts that failed their check and could not be mended.
    const std::vector<RefusedFact>& getRefusedFacts() const { return refusedFacts; }
    const std::string& getFingerprint() const { return fingerprint; }
    const std::vector<Sample>& getVideoSamples() const { return videoSamples; }
    const std::vector<Sample>& getAudioSamples() const { return audioSamples; }
    // The samples of every audio track after the first, each with its track.
    const std::vector<Sample>& getOtherAudioSamples() const { return otherAudioSamples; }
    // The data tracks, in track order (read with the chunk layout).
    const std::vector<DataTrackFacts>& getDataTracks() const { return dataTracks; }

    QTFile* file = nullptr;
    AudioParams audio;
    VideoParams video;
    MovieParams movie;
    NalData nalData;
    HevcUtils hevcUtils;

private:
    friend class ChunkLayoutWalk;

    void normaliseVideoClass();
    // The audio tracks of the first codec: the first and those after it of its codec.
    std::int32_t audioTracksOfFirstCodec() const;
    // The tracks after them that keep their own codec (see ownCodecTracks).
    std::int32_t audioTracksOfOwnCodec() const;
    void composeFingerprint();
    void analyseVideoSamples();
    void readDataTracks();
    // Bytes of the movie file as it stands; UINT64_MAX when it cannot be told.
    std::uint64_t movieFileSize() const;
    void collectVideoSamples(const QTTrack* track, std::uint64_t fileSize);
    void collectAudioSamples(const QTTrack* track, std::int32_t trackIndex, std::uint64_t fileSize,
                             std::vector<Sample>& list);

    std::uint32_t videoSampleSizeMax = 0;
    std::uint32_t videoSampleSizeMin = 0;
    std::int32_t videoChunksStopGap = 0;
    std::int32_t audioChunkSize = 0;
    std::int32_t audioChunksSizeAll = 0;
    std::int32_t audioChunksStopGap = 0;
    // Whether a chunk with a chunk after it gave the stop gap; 0 otherwise.
    bool videoStopGapKnown = false;
    bool audioStopGapKnown = false;
    std::vector<AudioChunkShare> audioGroupLayout;
    std::vector<AudioChunkShare> audioTrackOrder;
    std::int32_t ownCodecTrackCount = 0;
    std::string fingerprint;
    std::vector<RefusedFact> refusedFacts;
    std::vector<Sample> audioSamples;
    std::vector<Sample> otherAudioSamples;
    std::vector<Sample> videoSamples;
    std::int32_t videoSamplesPerChunk = 0;
    std::int32_t audioSamplesPerChunk = 0;
    std::uint64_t largestVideoSample = 0;
    SliceShape h264Slices;
    std::vector<DataTrackFacts> dataTracks;
};

// Comma-separated upper-case hexadecimal text of at most 512 bytes; the last
// byte of the data has no comma after it.
std::string hexString(const std::uint8_t* data, std::int32_t length);
// Up to min(count, 1024) bytes read at offset; empty for a null file, an
// offset the file cannot be positioned at, or nothing read.
std::string readBytesAt(const StreamReads& file, std::uint64_t offset, std::uint32_t count);
