// A long run of one byte value short of empty space (the slack of a card's
// clusters, erased flash between recordings, a muted stretch of many tracks)
// is handed over whole, as the walks would hand it over chunk by chunk, and
// so are the long runs right behind it: the movie keeps such silence where
// it stands between pictures and leaves it out before the first picture or
// after the last.

#include "analysers/audio/pcm/PCMAnalyser.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <iomanip>
#include <limits>

namespace {
// One sample holds at most what its 32-bit size tells.
constexpr std::int64_t kMostBytes = std::numeric_limits<std::int32_t>::max();
}

std::int64_t PCMAnalyser::silenceEnd(std::int64_t runEnd, std::int64_t offset, ScanBuffer& input) const
{
    // Erased space of mixed values (0x00 and 0xFF in turn) is one stretch:
    // the long runs right behind go with the first, up to empty space.
    std::int64_t end = runEnd;
    while (end - offset < kMostBytes) {
        bool empty = false;
        const std::int64_t next = m_empty.runEndAt(input, end, empty);
        if (empty || next - end < kLongSilence) break;
        end = next;
    }
    return std::min(end, offset + kMostBytes);
}

void PCMAnalyser::handOverSilence(std::int64_t offset, std::int64_t runEnd, const Layout& layout, ScanBuffer& input)
{
    const auto frame = static_cast<std::int64_t>(layout.frame);
    const std::int64_t end = silenceEnd(runEnd, offset, input);
    const auto free = static_cast<std::int64_t>(m_movie->claimedBytes().freeRun(static_cast<std::uint64_t>(offset),
        static_cast<std::uint64_t>(end - offset)));
    const std::int64_t frames = free / frame;
    m_runLength = 0;
    if (frames == 0) {
        // Bytes another sample holds: the walks go on behind them.
        m_nextPos = offset + std::max<std::int64_t>(free, 1);
        m_acceptFrom = m_nextPos;
        return;
    }
    const std::int64_t size = frames * frame;
    const std::pair<std::int32_t, std::int32_t> first = frameAt(offset, layout, input);
    // The walk after it goes on from its last frame.
    const std::pair<std::int32_t, std::int32_t> last = frameAt(offset + size - frame, layout, input);
    VANTREL_LOG(Logger::INFO, "PCM   at " << std::setw(11) << offset << "  size=" << std::setw(10) << size
                                        << "  startvalue=" << first.first << "  stopvalue=" << last.first
                                        << "  runs of one byte value");
    m_movie->addAudioSample(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size), 0xFFFFFFFFu);
    m_changedOthers = true;
    m_lastSample0 = last.first;
    m_lastSample1 = last.second;
    m_nextPos = offset + size;
    m_acceptFrom = m_nextPos;
}
