#include "analysers/atoms/MDATAnalyser.h"

#include "analysers/ScanInfo.h"
#include "core/atom_names.h"
#include "core/byte_helpers.h"
#include "core/four_char_search.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <limits>

namespace {
// The atom names a new recording leaves behind; an index ('moov') is
// watched apart from them.
constexpr const auto& kWatchedNames = atom_names::newRecordingTraces;
// Runs of one value this long are looked at closer, for empty space.
constexpr std::uint32_t kRunHint = 256;
constexpr std::uint32_t kHalfRun = kRunHint / 2;

bool isWatchedName(const std::uint8_t* p)
{
    for (const auto& name : kWatchedNames)
        if (matchFourcc(p, name)) return true;
    return false;
}

// The first of `count` positions where a run of kRunHint bytes of one value
// begins (one that begins before the window: its first position), or `count`.
// Only halves from `from` on are looked at: none before the first
// `kHalfRun` bytes of one value can be uniform.
std::uint32_t firstLongRun(const std::uint8_t* window, std::uint32_t count, std::uint32_t available,
    std::uint32_t from = 0)
{
    // Every such run holds a whole aligned half of its length.
    for (std::uint32_t at = (from + kHalfRun - 1) / kHalfRun * kHalfRun; at < count && available - at >= kHalfRun;
         at += kHalfRun) {
        if (repeatedBytes(window + at, kHalfRun) < kHalfRun) continue;
        std::uint32_t start = at;
        while (start > 0 && window[start - 1] == window[at]) --start;
        const std::uint32_t length = start + repeatedBytes(window + start, available - start) - start;
        if (length >= kRunHint || start + length == available) return std::min(start, count);
    }
    return count;
}

// The first of `count` positions where kHalfRun bytes of one value begin, or `count`.
std::uint32_t firstHalfRun(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    return firstUniformSpan(window, count, available, kHalfRun);
}

// The first of `count` positions where a watched name begins, or `count`.
std::uint32_t firstWatchedName(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    return firstFourcc(window, count, available, kWatchedNames);
}
}

bool matchFourcc(const std::uint8_t* p, const char (&text)[5])
{
    // Byte by byte: the window position has no alignment.
    for (int i = 0; i < 4; ++i)
        if (p[i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

MDATAnalyser::MDATAnalyser(OutputMovie* movie, ScanView scan)
    : StreamAnalyser(movie, scan)
    , m_empty(movie)
{
}

bool MDATAnalyser::isActive()
{
    m_active = m_settings.nfd;
    return m_active;
}

bool MDATAnalyser::probe(std::int64_t offset, const std::uint8_t* window, std::uint32_t available)
{
    if (available >= 4 && isWatchedName(window)) return true;
    return offset >= m_runsCheckedTo && firstLongRun(window, 1, available) == 0;
}

std::uint32_t MDATAnalyser::nextCandidate(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    // Remembered: names are rare, and the search is asked again after every
    // other analyser's analyse().
    const std::uint32_t name = m_names.find(offset, window, count, available, 4, firstWatchedName);
    if (offset + name <= m_runsCheckedTo) return name;
    const auto checked = static_cast<std::uint32_t>(std::clamp<std::int64_t>(m_runsCheckedTo - offset, 0, name));
    // A long run holds a uniform half: where no half's length of one value
    // begins before the name, none does. Remembered like the names.
    const std::uint32_t half = checked
        + m_halfRuns.find(offset + checked, window + checked, name - checked, available - checked, kHalfRun,
            firstHalfRun);
    if (half >= name) return name;
    return checked + firstLongRun(window + checked, name - checked, available - checked, half - checked);
}

bool MDATAnalyser::analyse(std::int64_t offset, ScanBuffer& input)
{
    std::uint8_t name[4] = {};
    if (input.read(name, static_cast<std::uint64_t>(offset), sizeof name) == sizeof name && isWatchedName(name))
        sighted(offset, name, input);
    else
        runSighted(offset, input);
    return false;
}

void MDATAnalyser::sighted(std::int64_t offset, const std::uint8_t* name, ScanBuffer& input)
{
    const auto count = static_cast<std::int64_t>(m_movie->samples.size());
    if (matchFourcc(name, atom_names::movieIndex)) {
        if (atomHeaderAt(offset, input)) m_recordingEnded = true;
        return;
    }
    const bool opensRecording = matchFourcc(name, atom_names::fileType) || matchFourcc(name, atom_names::mediaData);
    if (m_recordingEnded && opensRecording && atomHeaderAt(offset, input)) {
        m_recordingEnded = false;
        if (count > 0) {
            VANTREL_LOG(Logger::INFO, "nfd at " << std::setw(11) << offset << " samples " << std::setw(11) << count
                                                << ": a recording follows the end of one");
            if (m_active) startNewClip(offset - 4, input);
            return;
        }
    }
    if (m_hits < std::numeric_limits<std::int32_t>::max()) ++m_hits;
    if (count != m_lastSampleCount) m_hits = 0;
    m_lastSampleCount = count;
    if (m_hits < hitsForNewClip || count < samplesForNewClip) return;

    VANTREL_LOG(Logger::INFO, "nfd at " << std::setw(11) << offset << " samples " << std::setw(11) << count);
    // The clip's media ends before the atom whose name was seen here.
    if (m_active) startNewClip(offset - 4, input);
}

void MDATAnalyser::runSighted(std::int64_t offset, ScanBuffer& input)
{
    bool empty = false;
    const std::int64_t runEnd = m_empty.runEndAt(input, offset, empty);
    m_runsCheckedTo = runEnd;
    if (!empty) return;
    // Empty space inside a recording (a card that lost a stretch) ends nothing: only a header after it does.
    VANTREL_LOG(Logger::INFO, "nfd empty space at " << offset << " up to " << runEnd);
    m_recordingEnded = true;
}

bool MDATAnalyser::atomHeaderAt(std::int64_t offset, ScanBuffer& input)
{
    std::uint8_t size[4] = {};
    if (offset < 4 || input.read(size, static_cast<std::uint64_t>(offset - 4), sizeof size) != sizeof size) return false;
    // 0: up to the end of the file; 1: a 64-bit size follows the name.
    const std::uint32_t value = readBE32(size);
    return value <= 1 || (value >= 8 && value <= input.fileSize());
}

void MDATAnalyser::startNewClip(std::int64_t clipEnd, ScanBuffer& input)
{
    m_recordingEnded = false;
    if (m_state.endClip) m_state.endClip(clipEnd, input);
    m_movie->dump();
    m_movie->print_params();
    m_movie->next_clip();
    m_state.reset();
    VANTREL_LOG(Logger::INFO, "nfd reset " << std::setw(11) << m_movie->samples.size());
    // No count seen in the new clip yet: its first sighting counts as a
    // change even when the list has grown back to the old count by then.
    m_lastSampleCount = -1;
}
