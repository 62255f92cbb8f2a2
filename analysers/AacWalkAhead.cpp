#include "analysers/AacWalkAhead.h"

#include "analysers/AACAnalyser.h"
#include "analysers/AVC1Layout.h"
#include "analysers/AacFrameWalker.h"
#include "analysers/AacWalkerThreads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <system_error>

namespace {
// The next run is searched this far: a gap longer than that is never walked
// ahead (the scan walks it), and the scout waits for the scan's next run.
constexpr std::int64_t kMaxSearch = 2 * AacWalkAhead::maxWalkBytes;
// Bytes a probe of the H.264 analyser reads at a candidate.
constexpr std::size_t kProbeBytes = 5;
// The scout reads this much at a time: it needs unit heads and the gaps,
// not the pictures between them, which a larger window would copy in.
constexpr std::size_t kScoutWindow = 0x1000;
}

std::unique_ptr<AacWalkAhead> AacWalkAhead::start(const std::string& inputPath, std::uint64_t inputSize,
    const AacDecoder::Config& config, std::uint32_t sliceLengthLimit)
{
    if (inputSize > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
    // Every walker decodes with this configuration: refused, none would.
    if (!AacDecoder().init(config)) return nullptr;
    const int fd = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<AacWalkAhead> ahead(new AacWalkAhead(fd, inputSize, config, sliceLengthLimit));
    try {
        ahead->m_threads.emplace_back(&AacWalkAhead::scout, ahead.get());
        for (unsigned i = 0; i < aac_walkers::count(); ++i) ahead->m_threads.emplace_back(&AacWalkAhead::walker, ahead.get());
    } catch (const std::system_error&) {
        // No thread to spare: the scan walks alone.
        return nullptr;
    }
    return ahead;
}

AacWalkAhead::AacWalkAhead(int fd, std::uint64_t inputSize, const AacDecoder::Config& config,
    std::uint32_t sliceLengthLimit)
    : m_fd(fd)
    , m_inputSize(static_cast<std::int64_t>(inputSize))
    , m_config(config)
    , m_sliceLengthLimit(sliceLengthLimit)
{
}

AacWalkAhead::~AacWalkAhead()
{
    aac_walkers::stopThreads(m_mutex, m_stop, m_scoutWake, m_walkerWake, m_threads);
    ::close(m_fd);
}

void AacWalkAhead::tookRun(std::int64_t position)
{
    const std::lock_guard lock(m_mutex);
    while (!m_foreseenRuns.empty() && m_foreseenRuns.front() < position) m_foreseenRuns.pop_front();
    const bool behind = m_seeded && m_foreseenRuns.empty() && m_cursor < position;
    if (!m_foreseenRuns.empty() && m_foreseenRuns.front() == position) {
        m_foreseenRuns.pop_front();
    } else if (!behind) {
        // Passed over by the scout: start again from the scan's own run.
        // (A scout still behind the scan goes on: it catches up.)
        ++m_generation;
        m_cursor = position;
        m_seeded = true;
        m_foreseenRuns.clear();
        m_walks.clear();
    }
    m_scoutWake.notify_one();
}

bool AacWalkAhead::take(const AacDecoder::Config& config, std::int64_t offset, std::span<const std::uint8_t> bytes,
    std::vector<std::int64_t>& boundaries)
{
    if (!(config == m_config)) return false;
    std::unique_lock lock(m_mutex);
    while (!m_walks.empty() && m_walks.front()->offset < offset) m_walks.pop_front();
    if (m_walks.empty() || m_walks.front()->offset != offset || m_walks.front()->size != bytes.size()) return false;
    const std::shared_ptr<Walk> walk = m_walks.front();
    m_walks.pop_front();
    m_scoutWake.notify_one();
    // Not started yet: walking it here is sooner than waiting for a walker.
    if (walk->state == Walk::State::Pending) {
        walk->state = Walk::State::Taken;
        return false;
    }
    m_walkDone.wait(lock, [&] { return walk->state == Walk::State::Done || walk->state == Walk::State::Failed; });
    // Another file or other bytes than the scan reads (a read error, a file
    // that changed): the walk is not theirs.
    if (walk->state == Walk::State::Failed || !std::ranges::equal(walk->bytes, bytes)) return false;
    boundaries.swap(walk->boundaries);
    return true;
}

std::size_t AacWalkAhead::foreseenRuns()
{
    const std::lock_guard lock(m_mutex);
    return m_foreseenRuns.size();
}

std::size_t AacWalkAhead::walksUnderWay()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::ranges::count_if(m_walks, [](const std::shared_ptr<Walk>& walk) {
        return walk->state == Walk::State::Pending || walk->state == Walk::State::Running;
    }));
}

void AacWalkAhead::scout()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_scoutWake.wait(lock, [&] {
            return m_stop || (m_seeded && m_foreseenRuns.size() < maxAhead && m_walks.size() < maxAhead);
        });
        if (m_stop) return;
        const std::int64_t position = m_cursor;
        const std::uint64_t generation = m_generation;
        lock.unlock();
        std::shared_ptr<Walk> walk;
        std::int64_t next = -1;
        try {
            const std::int64_t gapStart = runEnd(position);
            next = gapStart < 0 ? -1 : nextRunStart(gapStart);
            if (next >= 0) walk = foresee(gapStart, next);
        } catch (const std::exception&) {
            next = -1;
        }
        lock.lock();
        if (generation != m_generation) continue;
        if (next < 0) {
            // Lost the layout: wait for the scan's next run.
            m_seeded = false;
            continue;
        }
        m_foreseenRuns.push_back(next);
        m_cursor = next;
        if (walk) {
            m_walks.push_back(std::move(walk));
            m_walkerWake.notify_one();
        }
    }
}

std::int64_t AacWalkAhead::runEnd(std::int64_t position)
{
    std::int64_t offset = position;
    std::int64_t runBytes = 0;
    std::size_t units = 0;
    for (;;) {
        const std::span<const std::uint8_t> head = scoutRead(offset, avc1::headBytes);
        if (head.size() < avc1::minHeadBytes || !avc1::unitJoinsRun(head, offset, m_inputSize, m_sliceLengthLimit)) break;
        const std::int64_t unitBytes = 4 + static_cast<std::int64_t>(readBE32(head.data()));
        ++units;
        offset += unitBytes;
        runBytes += unitBytes;
        if (runBytes > avc1::maxRunBytes) break;
    }
    return units >= avc1::minUnitsWithoutSingle ? offset : -1;
}

std::int64_t AacWalkAhead::nextRunStart(std::int64_t from)
{
    for (std::int64_t position = from; position - from < kMaxSearch; ++position) {
        const std::span<const std::uint8_t> head = scoutRead(position, kProbeBytes);
        if (head.size() < kProbeBytes) return -1;
        if (head[0] == 0 && isPlausibleNal(head[4], readBE32(head.data()), m_sliceLengthLimit) && runEnd(position) >= 0)
            return position;
    }
    return -1;
}

std::shared_ptr<AacWalkAhead::Walk> AacWalkAhead::foresee(std::int64_t gapStart, std::int64_t nextRun)
{
    if (nextRun - 1 - gapStart <= avc1::minGapSpan) return nullptr;
    std::int64_t start = gapStart;
    std::int64_t size = nextRun - gapStart;
    const auto read = [&](std::int64_t at, std::int64_t count) { return scoutRead(at, static_cast<std::size_t>(count)); };
    avc1::skipGapZeros(read, start, size);
    const std::int64_t limit = std::min<std::int64_t>(size, AACAnalyser::maxScanBytes);
    if (limit > maxWalkBytes || start >= m_inputSize) return nullptr;
    auto walk = std::make_shared<Walk>();
    walk->offset = start;
    walk->size = static_cast<std::size_t>(std::min(limit, m_inputSize - start));
    return walk;
}

std::span<const std::uint8_t> AacWalkAhead::scoutRead(std::int64_t offset, std::size_t count)
{
    const bool held = offset >= m_scoutStart && static_cast<std::uint64_t>(offset - m_scoutStart) <= m_scoutValid
        && count <= m_scoutValid - static_cast<std::size_t>(offset - m_scoutStart);
    if (!held) {
        m_scoutStart = offset;
        m_scoutValid = readAt(offset, std::max(count, kScoutWindow), m_scoutBytes);
    }
    const auto from = static_cast<std::size_t>(offset - m_scoutStart);
    return {m_scoutBytes.data() + from, std::min(count, m_scoutValid - from)};
}

std::size_t AacWalkAhead::readAt(std::int64_t offset, std::size_t count, std::vector<std::uint8_t>& buffer) const
{
    if (offset < 0 || offset >= m_inputSize) return 0;
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), m_inputSize - offset));
    if (buffer.size() < count) buffer.resize(count);
    return aac_walkers::readAt(m_fd, offset, count, buffer.data());
}

void AacWalkAhead::walker()
{
    AacFrameWalker frames;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> boundaries;
    std::unique_lock lock(m_mutex);
    const auto work = [&](const Walk& walk) {
        // All of it, as the scan reads it; a short read leaves it to the scan.
        if (readAt(walk.offset, walk.size, bytes) != walk.size || !frames.ready(m_config)) return false;
        bytes.resize(walk.size);
        frames.walk(bytes.data(), static_cast<std::uint32_t>(walk.size), walk.offset, boundaries);
        return true;
    };
    const auto finish = [&](Walk& walk, bool walked) {
        if (walked) {
            walk.bytes.swap(bytes);
            walk.boundaries.swap(boundaries);
        }
        walk.state = walked ? Walk::State::Done : Walk::State::Failed;
        m_walkDone.notify_all();
    };
    aac_walkers::runWalker(lock, m_walkerWake, m_stop, m_walks, work, finish);
}
