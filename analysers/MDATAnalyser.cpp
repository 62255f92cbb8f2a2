#include "analysers/MDATAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <iomanip>
#include <limits>

namespace {
// The atom names a new recording leaves behind, in the order tested.
constexpr const char kWatchedNames[][5] = {"mdat", "ftyp", "ctts", "stsc", "stco", "stsz"};

bool isWatchedName(const std::uint8_t* p)
{
    for (const auto& name : kWatchedNames)
        if (matchFourcc(p, name)) return true;
    return false;
}
}

bool matchFourcc(const std::uint8_t* p, const char (&text)[5])
{
    // Byte by byte: the window position has no alignment.
    for (int i = 0; i < 4; ++i)
        if (p[i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

MDATAnalyser::MDATAnalyser(OutputMovie* movie, ScanInfo* scanInfo)
    : StreamAnalyser(movie, scanInfo)
{
}

bool MDATAnalyser::isActive()
{
    m_active = m_scanInfo->nfd;
    return m_active;
}

bool MDATAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    (void)offset;
    return available >= 4 && isWatchedName(window);
}

std::uint32_t MDATAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    (void)offset;
    if (available < 4) return count;
    const std::uint32_t end = std::min(count, available - 3);
    for (std::uint32_t i = 0; i < end; ++i) {
        // Only the first letters of the names can start one.
        const std::uint8_t first = window[i];
        if ((first == 'm' || first == 'f' || first == 'c' || first == 's') && isWatchedName(window + i)) return i;
    }
    return count;
}

bool MDATAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    if (m_hits < std::numeric_limits<std::int32_t>::max()) ++m_hits;
    const auto count = static_cast<std::int64_t>(m_movie->samples.size());
    if (count != m_lastSampleCount) m_hits = 0;
    m_lastSampleCount = count;
    if (m_hits < hitsForNewClip || count < samplesForNewClip) return false;

    VANTREL_LOG(Logger::INFO, "nfd at " << std::setw(11) << offset << " samples " << std::setw(11) << count);
    if (m_active) startNewClip(offset, input);
    return false;
}

void MDATAnalyser::startNewClip(std::int64_t offset, ScanBuffer& input)
{
    // The clip's media ends before the atom whose name was seen here.
    if (m_scanInfo->endClip) m_scanInfo->endClip(offset - 4, input);
    m_movie->dump();
    m_movie->print_params();
    m_movie->next_clip();
    m_scanInfo->reset();
    VANTREL_LOG(Logger::INFO, "nfd reset " << std::setw(11) << m_movie->samples.size());
    // No count seen in the new clip yet: its first sighting counts as a
    // change even when the list has grown back to the old count by then.
    m_lastSampleCount = -1;
}
