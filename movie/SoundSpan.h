#pragma once
// The most sound a clip's audio tracks may hold: the span of its pictures
// and what the reference's sound runs ahead of its pictures (one chunk of its
// audio at least). More than that was not recorded beside these pictures
// (picture bytes or a card's slack read as sound, a reference whose timing
// does not fit): the pieces that would run past it are refused, and the
// clip's dump names them once. Frames that their decoder confirms (AAC
// frames walked one after the other) are sound whatever their time, as a
// camera that stops writes its sound ahead of its last pictures.

#include <cstdint>
#include <string>
#include <vector>

struct QTTrack;

class SoundSpan {
public:
    // A clip of `pictures` pictures of `frameDuration` in `timescale`; the
    // reference's audio chunk holds `chunkSamples` samples of its track, and
    // its sound runs `soundShare` times as long as its pictures (see
    // soundShareOf). Without pictures (a movie of sound alone) nothing is
    // refused.
    // `leadSeconds`: how far the reference's sound runs ahead of its
    // pictures (see leadOf).
    SoundSpan(std::uint64_t pictures, std::uint32_t frameDuration, std::uint32_t timescale, std::int64_t chunkSamples,
        double soundShare = 1.0, double leadSeconds = 0.0);

    // How many times as long as its pictures a reference's sound runs (an
    // encoder's last frames after the last picture), from 1 to 2: a
    // reference whose tables say more tells nothing of a recording.
    static double soundShareOf(const QTTrack* pictures, const QTTrack* sound);

    // The most seconds the sound of `sounds` runs ahead of the pictures in
    // the reference's own layout: at the end of each of its audio chunks,
    // the sound written so far less the pictures written before the chunk.
    // 0 without pictures or sound.
    static double leadOf(const QTTrack* pictures, const std::vector<const QTTrack*>& sounds);

    // How many of `bytes` more of `track` stay within the span: all, none,
    // or for PCM the whole frames that fit; all of a frame its decoder
    // confirmed (`decoded`). What is refused is counted, not written, and so
    // is every later piece of the track that nothing confirms: the sound
    // kept is the one that plays beside the pictures.
    std::uint32_t admit(const QTTrack& track, std::uint32_t bytes, bool decoded = false);

    // Bytes refused so far: a raw stream leaves out what the clip does.
    std::uint64_t refusedBytes() const { return m_refusedBytes; }

    // The WARNING of the sound refused in the clip `name`, if any.
    void tell(const std::string& name) const;

    // Seconds of sound `bytes` more make in `track`, as the container counts it.
    static double secondsOf(const QTTrack& track, std::uint32_t bytes);

private:
    // A track that reached the span: the seconds it holds, and those refused.
    struct Closed {
        const QTTrack* track;
        double kept;
        double refused;
    };

    double m_pictureSeconds;
    double m_soundShare;
    double m_leadSeconds;
    std::int64_t m_chunkSamples;
    bool m_limited;
    std::vector<Closed> m_closed;
    std::uint64_t m_refusedBytes = 0;
};
