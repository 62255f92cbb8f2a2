/*
 * Supplies the flow that start-code families share: start announces a family the output's video
 * class already names, nextCandidate runs the family's search through a remembered one, and finish
 * closes the open clip at lastClipEnd, which a family may override.
 */
#include "analysers/video/StartCodeAnalyser.h"

#include "analysers/audio/gap/GapAudio.h"
#include "analysers/ScanInfo.h"
#include "movie/OutputMovie.h"

StartCodeAnalyser::StartCodeAnalyser(OutputMovie* movie, ScanView scan, const StartCodeFamily& family)
    : StreamAnalyser(movie, scan)
    , m_family(family)
{
}

bool StartCodeAnalyser::classMatches() const
{
    return m_movie->video.videoClass.admits(m_family.family);
}

void StartCodeAnalyser::start()
{
    // A class that merely admits the family is not enough to announce it here.
    if (m_movie->video.videoClass.family() == m_family.family) sayFamilyLearnt();
}

void StartCodeAnalyser::sayFamilyLearnt()
{
    if (m_state.familyLearnt) m_state.familyLearnt(m_family.family);
}

std::uint32_t StartCodeAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    return m_candidates.find(offset, window, count, available, 3, m_family.search);
}

std::int64_t StartCodeAnalyser::lastClipEnd(const ScanBuffer& input) const
{
    return scanEnd(input, m_settings);
}

void StartCodeAnalyser::finish(ScanBuffer& input)
{
    endClip(lastClipEnd(input), input);
}
