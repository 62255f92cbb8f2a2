#include "analysers/atoms/MDATAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <limits>

namespace {
// The atom names a new recording leaves behind, in the order tested.
constexpr const char kWatchedNames[][5] = {"mdat", "ftyp", "ctts", "stsc", "stco", "stsz"};

bool isLead(std::uint8_t byte)
{
    return std::any_of(std::begin(kWatchedNames), std::end(kWatchedNames),
        [byte](const char(&name)[5]) { return static_cast<std::uint8_t>(name[0]) == byte; });
}

bool isWatchedName(const std::uint8_t* p)
{
    for (const auto& name : kWatchedNames)
        if (matchFourcc(p, name)) return true;
    return false;
}

// The first of `count` positions where a watched name begins, or `count`.
std::uint32_t firstWatchedName(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    if (available < 4) return count;
    // Empty space on a card is one byte value for gigabytes: a run of a byte
    // that begins no name is passed in one go, not once per lead letter.
    const std::uint32_t from = isLead(window[0]) ? 0 : repeatedBytes(window, std::min(count, available - 3));
    return from + firstFourcc(window + from, count - from, available - from, kWatchedNames);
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
    // Remembered: names are rare, and the search is asked again after every
    // other analyser's analyse().
    return m_names.find(offset, window, count, available, 4, firstWatchedName);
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
