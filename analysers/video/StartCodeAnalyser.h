#pragma once
// The skeleton of the analysers that cut a stream at its start codes or
// markers (MPEG-2, MPEG-4 Part 2, Motion JPEG): they never take a position,
// find their candidates with a remembered search, close what is open at the
// end of a clip or of the scan, and say when they know the recording's family
// (the line-up decides whether the AAC analyser then takes the AAC audio). A
// family adds its probe, its cutting, its log lines and the
// audio part it needs; the rest is here.

#include "analysers/CandidateSearch.h"
#include "analysers/StreamAnalyser.h"
#include "qt/codec_table.h"

#include <cstdint>

// What the shared flow needs to know of a family.
struct StartCodeFamily {
    CodecFamily family;
    // The candidate search over the bytes alone, as nextCandidate: the index
    // of the first of `count` positions where a start code or marker stands.
    std::uint32_t (*search)(const std::uint8_t* window, std::uint32_t count, std::uint32_t available);
};

class StartCodeAnalyser : public StreamAnalyser {
public:
    StartCodeAnalyser(OutputMovie* movie, ScanView scan, const StartCodeFamily& family);

    std::uint32_t nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override;
    // Closes what the last clip left open, as endClip at its end.
    void finish(ScanBuffer& input) override;
    // With a reference of the family, says so before the first picture, so
    // that what follows from it holds for the audio in front of it too.
    void start() override;
    bool isActive() override { return classMatches(); }

protected:
    // Where the scan's last clip ends: the end of the scan, by default.
    virtual std::int64_t lastClipEnd(const ScanBuffer& input) const;

    bool classMatches() const;
    // Tells the scan job that the recording is of this family.
    void sayFamilyLearnt();

private:
    StartCodeFamily m_family;
    RememberedSearch m_candidates;
};
