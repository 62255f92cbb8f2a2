#pragma once
// New-clip detection: a camera that restarts, or a card that holds several
// recordings, leaves container atom names ('mdat', 'ftyp', sample tables)
// inside the media data. When such names keep turning up while the other
// analysers find no new samples, a new recording has begun: the samples so
// far are written as one clip and the next clip starts. A recording also
// ends at its index ('moov') and at empty space (erased card space): the
// file or media data header after them opens the next one. It never takes
// a position.

#include "analysers/CandidateSearch.h"
#include "analysers/EmptySpace.h"
#include "analysers/StreamAnalyser.h"

#include <cstdint>
#include <string>

class MDATAnalyser : public StreamAnalyser {
public:
    MDATAnalyser(OutputMovie* movie, ScanView scan);

    bool probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available) override;
    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    bool analyse(std::int64_t offset, ScanBuffer& input) override;
    bool isActive() override;
    std::string name() override { return "MDATAnalyser"; }

    // Sightings in a row without a new sample, and samples needed, before a
    // new clip starts.
    static constexpr std::int32_t hitsForNewClip = 5;
    static constexpr std::int64_t samplesForNewClip = 30;

private:
    // clipEnd: where the clip's media ends.
    void startNewClip(std::int64_t clipEnd, ScanBuffer& input);
    // At a watched name: a new clip after an index, or by the count of sightings.
    void sighted(std::int64_t offset, const std::uint8_t* name, ScanBuffer& input);
    // At a run of one byte value: the recording ends when it is empty space.
    void runSighted(std::int64_t offset, ScanBuffer& input);
    // Whether an atom header with a plausible size stands before the name at offset.
    static bool atomHeaderAt(std::int64_t offset, ScanBuffer& input);

    std::int64_t m_lastSampleCount = 0;
    std::int32_t m_hits = 0;
    bool m_active = false;
    RememberedSearch m_names;
    RememberedSearch m_halfRuns;
    EmptySpace m_empty;
    // An index or empty space ended the recording: the next file or media
    // data header starts a clip.
    bool m_recordingEnded = false;
    // Runs of one value before this were looked at.
    std::int64_t m_runsCheckedTo = 0;
};

// Whether the four bytes at p spell the four characters of text.
bool matchFourcc(const std::uint8_t* p, const char (&text)[5]);
