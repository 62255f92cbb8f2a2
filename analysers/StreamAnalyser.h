#pragma once
// The interface of every sample analyser as the scan loop drives it.
//
// The loop asks every active analyser for its next candidate position
// (nextCandidate), jumps to the nearest one, and there asks the analysers in
// line-up order: probe() on the window bytes, and after a true probe
// analyse() at the same position. An analyse() that answers true has taken
// the position: no later analyser sees it, the rest of the block is dropped,
// and ScanState::offset must be beyond the position (where scanning resumes).
// An analyser reads the options and the reference's limits (ScanSettings)
// and writes the scan position and the marks of the clip (ScanState); option
// decisions are the line-up's (app/analyser_lineup.cpp).
//
// How a new analyser joins, touching nothing but its own files and two rows
// (tests/newanalyser shows it):
// 1. its class in analysers/video/ or analysers/audio/ (NAMEAnalyser.h/.cpp),
//    derived from this one, or for video from FrameSizedAnalyser (frames
//    that tell their size) or StartCodeAnalyser (pictures cut at start
//    codes), built from (OutputMovie*, ScanView); it reads the reference
//    through OutputMovie::refFile, hands samples to the OutputMovie, and
//    holds the audio part it needs (analysers/audio/handover/GapAudioPart.h:
//    GapAudioHandover for PCM frames or whole chunks, AacGapHandover for AAC
//    frames, WholeGapHandover for a gap as one sample), told the same way of
//    the frames it takes and the gaps it finds;
// 2. its codec's CodecFamily value and row in qt/codec_table, which its
//    isActive() asks the video class about;
// 3. its row in app/analyser_lineup.cpp, at its place in the line-up order,
//    with the condition under which the scan builds it;
// 4. its candidate search: an override of nextCandidate() as cheap as the
//    first test of its probe(), so the scan jumps between candidates;
//    without it the loop would offer it every position.

#include "analysers/ScanInfo.h"

#include <cstdint>
#include <string>

class OutputMovie;
class ScanBuffer;

class StreamAnalyser {
public:
    StreamAnalyser(OutputMovie* movie, ScanView scan)
        : m_movie(movie)
        , m_settings(scan.settings)
        , m_state(scan.state)
    {
    }
    StreamAnalyser(const StreamAnalyser&) = delete;
    StreamAnalyser& operator=(const StreamAnalyser&) = delete;

    // Whether a sample of this kind may start at offset. `window` points at
    // the input byte there; at most `available` bytes (at least 1) may be
    // read from it, and the pointer must not be kept.
    virtual bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) = 0;
    // The cheapest test every sample start of this kind passes, as a search:
    // the index of the first of the `count` positions of `window` (input
    // offset `offset` at index 0) where probe() could answer true, or `count`
    // when there is none. Bytes up to `available` (>= count) may be read. It
    // must never pass over a position where probe() answers true; the loop
    // keeps an answer until it reaches that position, this analyser's
    // analyse() has run, or another's that changedOthers(); so probe() must
    // change no state of its own. A fast
    // search here (memchr style, a table) keeps the scan at reading speed.
    // The default offers every position.
    virtual std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available)
    {
        (void)offset;
        (void)window;
        (void)count;
        (void)available;
        return 0;
    }
    // The first position at or after `position` where probe() could answer
    // true, told from the analyser's own state without reading the input.
    // When no active analyser wants the positions before it, the loop passes
    // over them without reading their bytes. The default wants every position.
    virtual std::int64_t firstWantedFrom(std::int64_t position) const { return position; }
    // Examines the input at offset (through ScanBuffer::readBlock or peek,
    // never by moving the window); true when the position was taken.
    virtual bool analyse(std::int64_t offset, ScanBuffer& input) = 0;
    // Said just before analyse(offset): at the positions after offset and
    // before `end`, no other analyser's probe answers true. An analyser whose
    // probe would answer true at one of them again may analyse there within
    // this analyse() call, as the loop would have offered it next, as long
    // as its own analyse() neither takes a position nor changedOthers(). The
    // promise holds for that one call only.
    virtual void othersProbeNothingBefore(std::int64_t end) { (void)end; }
    // Whether the last analyse() may have changed what another analyser's
    // probe answers (it handed something over, wrote a mark, or said the
    // family it learnt, which may change the settings); when not, the loop
    // keeps the other analysers' candidates.
    virtual bool changedOthers() const { return true; }
    // After the loop: hands over what the analyser still holds.
    virtual void finish(ScanBuffer& input) { (void)input; }
    // Before a new clip starts at offset `end`: hands over what the analyser
    // holds of the clip ending there.
    virtual void endClip(std::int64_t end, ScanBuffer& input)
    {
        (void)end;
        (void)input;
    }
    // Before the loop.
    virtual void start() {}
    virtual bool isActive() = 0;
    virtual std::string name() = 0;

    virtual ~StreamAnalyser() = default;

protected:
    OutputMovie* m_movie;
    const ScanSettings& m_settings;
    ScanState& m_state;
};
