#pragma once
// The most sound a clip's audio tracks may hold: the span of its pictures
// and one chunk of the reference's audio. More than that was not recorded
// beside these pictures (picture bytes or a card's slack read as sound, a
// reference whose timing does not fit): the pieces that would run past it
// are refused, and the clip's dump names them once.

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
    SoundSpan(std::uint64_t pictures, std::uint32_t frameDuration, std::uint32_t timescale, std::int64_t chunkSamples,
        double soundShare = 1.0);

    // How many times as long as its pictures a reference's sound runs (an
    // encoder's last frames after the last picture), from 1 to 2: a
    // reference whose tables say more tells nothing of a recording.
    static double soundShareOf(const QTTrack* pictures, const QTTrack* sound);

    // How many of `bytes` more of `track` stay within the span: all, none,
    // or for PCM the whole frames that fit. What is refused is counted, not
    // written, and so is every later piece of the track: the sound kept is
    // the one that plays beside the pictures.
    std::uint32_t admit(const QTTrack& track, std::uint32_t bytes);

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
    std::int64_t m_chunkSamples;
    bool m_limited;
    std::vector<Closed> m_closed;
    std::uint64_t m_refusedBytes = 0;
};
