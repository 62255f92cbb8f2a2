#pragma once
// One FAAD2 decoder, opened and initialised once for an audio configuration
// and reused for every walk over AAC frames with that configuration.

#include <cstdint>
#include <vector>

struct AudioParams;

class AacDecoder {
public:
    // What the decoder is initialised from: the AudioSpecificConfig and the
    // starting sample rate and channel count.
    struct Config {
        std::vector<std::uint8_t> specificInfo;
        unsigned long sampleRate = 0;
        unsigned char channels = 0;
        bool operator==(const Config&) const = default;
    };
    static Config configOf(const AudioParams& audio);
    // Whether configOf(audio) would give `config` (no copy made).
    static bool describes(const Config& config, const AudioParams& audio);

    AacDecoder();
    ~AacDecoder();
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    // False when FAAD2 refuses the configuration.
    bool init(const Config& config);

    struct Frame {
        std::uint64_t consumed = 0; // 0: the decoder took nothing
        std::uint8_t error = 0;     // FAAD2's error code of the frame
    };
    Frame decodeFrame(std::uint8_t* data, std::uint32_t size);

    // Before a walk from a new position, as after a seek.
    void reset();
    // Whether a frame was decoded since the decoder was initialised.
    bool used() const { return m_used; }

private:
    void* m_handle;
    bool m_used = false;
    // Whether a decode took bytes since the last reset (or the initialisation).
    bool m_tookBytes = false;
};

// FAAD2's code for a frame whose channel element differs in kind from the
// element in the same slot of an earlier frame.
inline constexpr std::uint8_t elementChangeError = 21;

// FAAD2 keeps the channel layout of the frames it decoded: with it a frame
// can fail that a decoder fresh from initialisation would take.
bool dependsOnEarlierFrames(std::uint8_t error);
