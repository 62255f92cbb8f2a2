#include "analysers/walkahead/AacWalkAhead.h"

#include "analysers/video/AVC1Layout.h"
#include "analysers/audio/AacFrameWalker.h"
#include "analysers/video/HEVCLayout.h"

#include <algorithm>
#include <span>

namespace {
// The next run is searched this far: a gap longer than that is never walked
// ahead (the scan walks it), and the scout waits for the scan's next run.
constexpr std::int64_t kMaxSearch = 2 * AacWalkAhead::maxWalkBytes;
// Bytes a probe of the H.264 analyser reads at a candidate.
constexpr std::size_t kProbeBytes = 5;
// An H.265 unit's length field and header.
constexpr std::size_t kHevcHeadBytes = 6;
constexpr std::size_t kScoutWindow = 0x1000;
}

std::unique_ptr<AacWalkAhead> AacWalkAhead::start(const std::string& inputPath, std::uint64_t inputSize,
    const AacDecoder::Config& config, std::uint32_t sliceLengthLimit, Video video)
{
    if (inputSize > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
    // Every walk decodes with this configuration: refused, none would.
    if (!AacDecoder().init(config)) return nullptr;
    std::shared_ptr<WalkPool> pool = WalkPool::shared();
    if (!pool) return nullptr;
    const int fd = walk_reads::openInput(inputPath.c_str());
    if (fd < 0) return nullptr;
    return std::unique_ptr<AacWalkAhead>(
        new AacWalkAhead(fd, inputSize, config, sliceLengthLimit, video, std::move(pool)));
}

AacWalkAhead::AacWalkAhead(int fd, std::uint64_t inputSize, const AacDecoder::Config& config,
    std::uint32_t sliceLengthLimit, Video video, std::shared_ptr<WalkPool> pool)
    : PooledWalks(fd, static_cast<std::int64_t>(inputSize), std::move(pool))
    , m_config(config)
    , m_sliceLengthLimit(sliceLengthLimit)
    , m_video(video)
    , m_scoutWindow(fd, m_inputSize, kScoutWindow)
{
}

AacWalkAhead::~AacWalkAhead()
{
    stopWork();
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
    wakeScout();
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
    wakeScout();
    // Not started yet: walking it here is sooner than waiting for a thread.
    if (walk->state == Walk::State::Pending) {
        walk->state = Walk::State::Taken;
        return false;
    }
    waitWorked(lock, *walk);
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

void AacWalkAhead::wakeScout()
{
    queueScout(m_seeded && m_foreseenRuns.size() < maxAhead && m_walks.size() < maxAhead, [this] { scoutStep(); });
}

void AacWalkAhead::scoutStep()
{
    std::unique_lock lock(m_mutex);
    // Goes on while there is room: a step queued anew would wait behind the
    // walks it queued.
    while (!m_stop && m_seeded && m_foreseenRuns.size() < maxAhead && m_walks.size() < maxAhead) {
        const std::int64_t position = m_cursor;
        const std::uint64_t generation = m_generation;
        lock.unlock();
        std::shared_ptr<Walk> walk;
        std::int64_t next = -1;
        try {
            next = foreseeNext(position, walk);
        } catch (const std::exception&) {
            next = -1;
        }
        lock.lock();
        if (generation != m_generation) continue;
        if (next < 0) {
            // Lost the layout: wait for the scan's next run.
            m_seeded = false;
            break;
        }
        m_foreseenRuns.push_back(next);
        m_cursor = next;
        if (walk) {
            m_walks.push_back(walk);
            queueJob([this, walk] { workOnce(*walk, [this](Walk& job) { return walkBytes(job); }); });
        }
    }
    scoutStepEnded();
}

std::int64_t AacWalkAhead::foreseeNext(std::int64_t position, std::shared_ptr<Walk>& walk)
{
    const std::int64_t gapStart = runEnd(position);
    const std::int64_t next = gapStart < 0 ? -1 : nextRunStart(gapStart);
    if (next >= 0) walk = foresee(gapStart, next);
    return next;
}

bool AacWalkAhead::walkBytes(Walk& walk)
{
    // All of it, as the scan reads it; a short read leaves it to the scan.
    walk.bytes.resize(walk.size);
    if (walk_reads::readAt(m_fd, walk.offset, walk.size, walk.bytes.data()) != walk.size) return false;
    std::unique_ptr<AacFrameWalker> frames = m_walkers.take();
    if (!frames->ready(m_config)) return false;
    frames->walk(walk.bytes.data(), static_cast<std::uint32_t>(walk.size), walk.offset, walk.boundaries);
    m_walkers.giveBack(std::move(frames));
    return true;
}

bool AacWalkAhead::unitJoinsRun(std::int64_t offset, std::span<const std::uint8_t> head) const
{
    if (m_video == Video::H264)
        return head.size() >= avc1::minHeadBytes && avc1::unitJoinsRun(head, offset, m_inputSize, m_sliceLengthLimit);
    if (head.size() < kHevcHeadBytes || !hevc::looksLikeUnit(head.data(), m_sliceLengthLimit)) return false;
    const std::uint32_t length = readBE32(head.data());
    const std::uint32_t type = (head[4] >> 1) & 0x3F;
    return length >= hevc::minUnitLength(type) && length <= hevc::maxUnitLength(type, m_sliceLengthLimit)
        && offset + 4 + length <= m_inputSize;
}

std::int64_t AacWalkAhead::runEnd(std::int64_t position)
{
    std::int64_t offset = position;
    std::int64_t runBytes = 0;
    std::size_t units = 0;
    for (;;) {
        std::span<const std::uint8_t> head = m_scoutWindow.read(offset, avc1::headBytes);
        if (!unitJoinsRun(offset, head)) {
            // The H.265 analyser's run goes on behind one stray byte too.
            if (m_video != Video::H265 || units == 0) break;
            head = m_scoutWindow.read(offset + 1, avc1::headBytes);
            if (!unitJoinsRun(offset + 1, head)) break;
            ++offset;
        }
        const std::int64_t unitBytes = 4 + static_cast<std::int64_t>(readBE32(head.data()));
        ++units;
        offset += unitBytes;
        runBytes += unitBytes;
        if (runBytes > avc1::maxRunBytes) break;
    }
    const std::size_t fewest = m_video == Video::H264 ? avc1::minUnitsWithoutSingle : 1;
    return units >= fewest ? offset : -1;
}

bool AacWalkAhead::hidesLongerUnit(std::int64_t position, std::span<const std::uint8_t> head)
{
    // As the H.265 analyser refuses it: a TRAIL_N header 00 0N that is the
    // start of the length field of a longer unit four bytes on.
    if (((head[4] >> 1) & 0x3F) != 0) return false;
    const std::span<const std::uint8_t> inner = m_scoutWindow.read(position + 4, kHevcHeadBytes);
    return unitJoinsRun(position + 4, inner) && readBE32(inner.data()) > readBE32(head.data()) - 4;
}

std::int64_t AacWalkAhead::nextRunStart(std::int64_t from)
{
    const std::size_t probe = m_video == Video::H264 ? kProbeBytes : kHevcHeadBytes;
    for (std::int64_t position = from; position - from < kMaxSearch; ++position) {
        const std::span<const std::uint8_t> head = m_scoutWindow.read(position, probe);
        if (head.size() < probe) return -1;
        const bool mayStart = m_video == Video::H264
            ? head[0] == 0 && isPlausibleNal(head[4], readBE32(head.data()), m_sliceLengthLimit)
            : hevc::looksLikeUnit(head.data(), m_sliceLengthLimit) && !hidesLongerUnit(position, head);
        if (mayStart && runEnd(position) >= 0) return position;
    }
    return -1;
}

std::shared_ptr<AacWalkAhead::Walk> AacWalkAhead::foresee(std::int64_t gapStart, std::int64_t nextRun)
{
    std::int64_t start = gapStart;
    std::int64_t size = nextRun - gapStart;
    if (m_video == Video::H264) {
        if (nextRun - 1 - gapStart <= avc1::minGapSpan) return nullptr;
        const auto read = [&](std::int64_t at, std::int64_t count) {
            return m_scoutWindow.read(at, static_cast<std::size_t>(count));
        };
        avc1::skipGapZeros(read, start, size);
    } else if (size <= hevc::minAacGap) {
        return nullptr;
    }
    const std::int64_t limit = std::min<std::int64_t>(size, AacFrameWalker::maxScanBytes);
    if (limit > maxWalkBytes || start >= m_inputSize) return nullptr;
    auto walk = std::make_shared<Walk>();
    walk->offset = start;
    walk->size = static_cast<std::size_t>(std::min(limit, m_inputSize - start));
    return walk;
}
