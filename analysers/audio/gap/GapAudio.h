#pragma once
// The rules for the audio in the gaps between video frames and after the
// last one: what the gap audio parts and the H.264 analyser cut gaps with.
//
// analysers/audio/gap/ holds the rules every gap follows, whatever its
// codec: how a gap is cut and handed over (here), index atoms that are never
// sound (IndexAtoms), what other analysers already handed over
// (AudioHandedOver), and the helpers for bytes that repeat, which the AAC
// and PCM wings beside each other both use. A *period* is the distance at
// which bytes repeat (a packet written again and again); a walk one period
// on reads the bytes of the walk before it, so its result is that one's
// moved by the period (RepeatFinder finds the period; RepeatedBytes compares
// the bytes). A *piece* is a stretch of the input searched or walked as one
// job on the walk pool. Nothing here includes a codec wing.

#include <cstdint>

class EmptySpace;
class OutputMovie;
class ScanBuffer;
struct ScanSettings;

// Hands [start, start + size) to the movie as one audio sample. The output
// takes sample sizes of 32 bits: a larger gap is logged and not handed over,
// never cut silently. False when nothing was handed over.
bool handOverGapAudio(OutputMovie& movie, ScanBuffer& input, std::int64_t start, std::int64_t size);

// Narrows the gap [start, start + size) by the runs of one byte value of at
// least `minRun` bytes at its ends: space a camera reserved and never wrote
// is no waveform. Reads only the runs and the bytes that end them.
void trimRepeatedEnds(ScanBuffer& input, std::int64_t& start, std::int64_t& size, std::int64_t minRun);

// Where the scanned input ends (exclusive): its size, or the byte after the
// stop offset when that comes first.
std::int64_t scanEnd(const ScanBuffer& input, const ScanSettings& settings);

// The first frame after the last one taken that the end of the input cuts
// off: the audio after the last whole frame ends where it begins.
class CutFrame {
public:
    // A frame at offset runs past the end of the input; lastFrameEnd is the
    // last byte of the last frame taken.
    void note(std::int64_t offset, std::int64_t lastFrameEnd)
    {
        if (m_at <= lastFrameEnd) m_at = offset;
    }
    std::int64_t at() const { return m_at; }

private:
    std::int64_t m_at = 0;
};

// Where the audio after the last frame (from `start`) ends: the end of the
// scan, or the start of a cut-off frame (`cutFrameAt`, 0 = none) when that
// lies at or after `start`.
std::int64_t trailingAudioEnd(const ScanBuffer& input, const ScanSettings& settings, std::int64_t start,
    std::int64_t cutFrameAt);

// Bytes of whole chunks of `chunk` bytes from `start` up to `end` (exclusive);
// 0 when not one chunk fits or the chunk size is unknown.
std::int64_t wholeChunkBytes(std::int64_t start, std::int64_t end, std::int64_t chunk);

// The unit gap audio comes in: one frame of the movie's PCM audio, or 0
// when its audio is compressed (its frames are found by their own analyser).
std::int64_t pcmGapFrameBytes(const OutputMovie& movie);

// What a gap's audio is cut to: whole PCM frames, or else whole chunks of
// `chunk` bytes (the reference's audio chunk).
std::int64_t gapAudioUnit(const OutputMovie& movie, std::int64_t chunk);

// A reference's gap after a chunk, as far as it can lie in a gap of `gap`
// bytes: a negative or larger statistic says nothing about this gap.
std::int64_t usableStopGap(std::int64_t stopGap, std::int64_t gap);

// Where the first `pattern` of `length` bytes in [start, end)
// begins, or `end` when there is none: a picture header the video analyser
// refused lies in the gap, and no audio reaches over it.
std::int64_t patternAt(ScanBuffer& input, std::int64_t start, std::int64_t end, const char* pattern,
    std::uint32_t length);

// Where the first container atom whose header lies wholly in [start, end)
// begins, or `end` when there is none. Between two recordings on one card
// stand the index of the first ('moov') and the header of the next ('ftyp',
// 'wide', 'free', 'mdat'): such bytes are never audio.
std::int64_t containerAtomAt(ScanBuffer& input, std::int64_t start, std::int64_t end);

// Where the sound of a gap from `start` must stop, before `end`: at the
// first container atom header or empty space (or `end` when there is none).
std::int64_t soundStopAt(const EmptySpace& empty, ScanBuffer& input, std::int64_t start, std::int64_t end);

// Where sound may begin again after a stop at `stop`, before `end`: past the
// last empty space and the last media data header, unless another
// recording's header or index stands after those; `end` when it does not.
std::int64_t soundResumesAt(const EmptySpace& empty, ScanBuffer& input, std::int64_t stop, std::int64_t end);

// The audio after a recording's last frame: whole chunks of `chunk` bytes
// from `start` up to `end` or to a container atom or empty space before it, less a run of
// one byte value at its end as long as the PCM walk refuses (space reserved
// after the recording and never written).
std::int64_t trailingAudioBytes(const OutputMovie& movie, ScanBuffer& input, std::int64_t start, std::int64_t end,
    std::int64_t chunk);
