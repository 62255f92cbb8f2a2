#pragma once
// Uncompressed audio has no headers, so a PCM chunk is recognised by what
// sound looks like: neighbouring frames of a waveform differ by small steps,
// while compressed video jumps at random. The analyser follows the first two
// channels frame by frame from a candidate position, and a continuous run as
// long as one reference audio chunk becomes one audio sample of exactly that
// many frames. It never takes a position.

#include "analysers/StreamAnalyser.h"

#include <cstdint>
#include <string>
#include <vector>

class ScanBlock;
struct QTTrack;

class PCMAnalyser : public StreamAnalyser {
public:
    PCMAnalyser(OutputMovie* movie, ScanInfo* scanInfo);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    bool isActive() override { return true; }
    std::string name() override { return "PCMAnalyser"; }

    // The signed 16- or 24-bit sample at byte index of the block; 0 for any
    // other width or a sample that does not lie wholly in the block.
    static std::int32_t readSample(const ScanBlock& block, std::uint32_t index, std::int32_t bits, bool littleEndian);

    // Bytes the walk examines at a time.
    static constexpr std::uint32_t walkBlockBytes = 120;
    // Frames per chunk when the reference gives none.
    static constexpr std::int64_t defaultSamplesPerChunk = 5000;

    // How the input's audio is laid out, from the merged parameters and the
    // reference's first audio track.
    struct Layout {
        std::int32_t bits = 0;
        std::uint32_t bytesPerSample = 0;
        std::int32_t channels = 0;
        std::uint32_t frame = 0; // bytes; 0 when the layout cannot be walked
        double full = 0;         // full scale of one sample
        bool littleEndian = true;
        std::int64_t samplesPerChunk = defaultSamplesPerChunk;
    };
    // codec: the movie's audio codec; refTrack may be null.
    static Layout layoutFor(std::int32_t sampleSize, std::int32_t channels, const std::string& codec,
        const QTTrack* refTrack);

    std::int64_t nextPos() const { return m_nextPos; }

private:
    struct Walk;
    // Follows the waveform from offset to where it breaks or the input ends.
    void walk(Walk& walk, const Layout& layout, ScanBuffer& input);
    // False when the frame breaks the waveform.
    bool examineFrame(Walk& walk, const Layout& layout, const ScanBlock& block, std::uint32_t i);
    void handOverChunk(const Walk& walk, const Layout& layout, ScanBuffer& input);
    // Where the waveform of a chunk found at start begins (see the .cpp).
    std::int64_t waveformStart(std::int64_t start, const Layout& layout, ScanBuffer& input);
    // Whether steps of channel 0 and 1 keep a waveform continuous.
    static bool smallSteps(std::int32_t d0, std::int32_t d1, const Layout& layout);
    // Bytes at offset through a cache of the input, so that the walk and the
    // position-by-position retries after a break cost no file read each.
    ScanBlock bytesAt(ScanBuffer& input, std::uint64_t offset, std::uint32_t count);

    std::int32_t m_lastSample0 = 0;
    std::int32_t m_lastSample1 = 0;
    std::int32_t m_runLength = 0;
    std::int64_t m_nextPos = 0;

    std::vector<std::uint8_t> m_cache;
    std::vector<std::uint8_t> m_backBytes;
    std::uint64_t m_cacheStart = 0;
    const ScanBuffer* m_cacheSource = nullptr;
};
