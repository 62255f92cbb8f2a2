// The scan's window read ahead on a thread: whatever the walk (in order,
// jumps inside and past the window, moves back inside it, read errors met
// or only read ahead, a file cut or grown since it was opened, its end),
// every answer of the reader is the one it gives reading alone, and what is
// read ahead stays beside the bytes the scan asks for in order.

#include "core/file_buffer.h"
#include "support/failing_buffer.h"
#include "support/log_capture.h"
#include "support/param_names.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint32_t kWindow = 0x800000;
constexpr std::uint32_t kBlockRequest = 0x2000;
constexpr std::uint32_t kLookAhead = 5000;
constexpr std::uint32_t kFirstStretch = 0x4000;
constexpr std::uint32_t kLastStretch = 0x100000;
constexpr std::uint64_t kFileSize = 20 * 1000 * 1000 + 777;

// A failing card that tells which of its bytes were asked for by another
// thread than the one that opened it.
class WatchedCard : public FailingBuffer {
public:
    WatchedCard(const std::string& path, std::vector<Range> bad)
        : FailingBuffer(path, kWindow, std::move(bad))
        , m_scanThread(std::this_thread::get_id())
    {
    }
    ~WatchedCard() override { stopReadingAhead(); }

    bool readAheadAny(std::uint64_t start, std::uint64_t end) const
    {
        const std::lock_guard lock(m_mutex);
        return std::any_of(m_ahead.begin(), m_ahead.end(),
                           [&](const Range& range) { return range.start < end && range.end > start; });
    }
    bool readAhead() const { return readAheadAny(0, ~std::uint64_t {0}); }

protected:
    std::uint32_t readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed) override
    {
        if (std::this_thread::get_id() != m_scanThread) {
            const std::lock_guard lock(m_mutex);
            m_ahead.push_back({offset, offset + size});
        }
        return FailingBuffer::readFile(destination, offset, size, failed);
    }

private:
    const std::thread::id m_scanThread;
    mutable std::mutex m_mutex;
    std::vector<Range> m_ahead;
};

// What the reader answered to one call.
struct Answer {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t count;
    std::int32_t available;
    std::uint32_t lastRead;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& a, std::ostream* out)
{
    *out << "at " << a.offset << " size " << a.size << ": " << a.count << " available " << a.available << " read "
         << a.lastRead;
}

// One step of a walk. Scan: the scan loop's way over [offset, offset + size)
// (blocks of the window less its look-ahead, stretches doubling within a
// block), ending there as a sample taken would. Hold: one request at offset.
// Read: a block read beside the window.
struct Step {
    enum Kind { Scan, Hold, Read } kind;
    std::uint64_t offset;
    std::uint64_t size;
};

// How the reader reads: alone; ahead, the thread done with its pieces after
// each request (its reads then known); ahead, as the machine's timing goes
// (the scan reading itself the pieces the thread has not begun).
enum class Reading { Alone, AheadAwaited, Ahead };

class Walk {
public:
    explicit Walk(ScanBuffer& buffer, Reading reading = Reading::Ahead) : m_buffer(buffer), m_reading(reading)
    {
        if (reading != Reading::Alone) m_buffer.startReadingAhead();
    }

    void run(const Step& step)
    {
        switch (step.kind) {
        case Step::Scan: scan(step.offset, step.offset + step.size); break;
        case Step::Hold:
            m_buffer.place(step.offset, kBlockRequest);
            hold(step.offset, static_cast<std::uint32_t>(step.size));
            break;
        case Step::Read: {
            const ScanBlock block = m_buffer.readBlock(step.offset, static_cast<std::int64_t>(step.size));
            answers.push_back({step.offset, step.size, block.size(), m_buffer.available(), m_buffer.lastReadSize(),
                               {block.data(), block.data() + block.size()}});
            break;
        }
        }
    }

    std::vector<Answer> answers;

private:
    void scan(std::uint64_t offset, std::uint64_t end)
    {
        while (offset < end) {
            m_buffer.place(offset, kBlockRequest);
            const std::int32_t available = m_buffer.available();
            if (available <= 0) return;
            const auto step = static_cast<std::uint32_t>(available > static_cast<std::int32_t>(kLookAhead) + 32
                                                             ? available - static_cast<std::int32_t>(kLookAhead)
                                                             : available);
            const auto positions = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, end - offset));
            std::uint32_t stretch = kFirstStretch;
            for (std::uint32_t i = 0; i < positions; stretch = std::min(2 * stretch, kLastStretch)) {
                const std::uint32_t reach = std::min(positions, i + stretch);
                const std::uint32_t wanted = std::min<std::uint32_t>(static_cast<std::uint32_t>(available), reach + kLookAhead);
                if (hold(offset + i, wanted - i) < wanted - i) return;
                i = reach;
            }
            offset += positions;
        }
    }

    std::uint32_t hold(std::uint64_t offset, std::uint32_t size)
    {
        const std::uint32_t count = m_buffer.hold(offset, size);
        if (m_reading == Reading::AheadAwaited) m_buffer.awaitReadingAhead();
        std::uint32_t held = 0;
        const std::uint8_t* bytes = m_buffer.peek(offset, held);
        answers.push_back({offset, size, count, m_buffer.available(), m_buffer.lastReadSize(),
                           bytes ? std::vector<std::uint8_t>(bytes, bytes + count) : std::vector<std::uint8_t> {}});
        return count;
    }

    ScanBuffer& m_buffer;
    const Reading m_reading;
};

// The file as it stands when the walk starts, against the one the reader opened.
enum class Change { None, Cut, Grown };

struct WalkCase {
    const char* name;
    std::vector<FailingBuffer::Range> bad;
    std::vector<Step> steps;
    Change change;
    // Whether the thread reads a failing range that the scan never reaches.
    bool errorOnlyAhead;
};

void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr std::uint64_t kCutAt = 5 * 1000 * 1000 + 3;

void change(const std::string& path, Change how)
{
    if (how == Change::Cut) std::filesystem::resize_file(path, kCutAt);
    if (how == Change::Grown) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const std::vector<std::uint8_t> more = randomBytes(1 << 20, 9);
        out.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
    }
}

struct Outcome {
    std::vector<Answer> answers;
    std::vector<std::string> log;
    std::uint64_t unreadable = 0;
    std::vector<bool> unreadableIn;
    int failedReads = 0;
    bool readAhead = false;
    bool errorReadAhead = false;
};

// One walk over a fresh copy of the file, under one name (the log names it).
Outcome walk(const WalkCase& c, const ScratchDirectory& scratch, Reading reading)
{
    const std::string path = scratch.write("card.bin", randomBytes(kFileSize, 4));
    LogCapture log(Logger::WARNING);
    Outcome outcome;
    {
        WatchedCard card(path, c.bad);
        change(path, c.change);
        Walk walk(card, reading);
        for (const Step& step : c.steps) walk.run(step);
        outcome.answers = std::move(walk.answers);
        outcome.unreadable = card.unreadableBytes();
        for (const FailingBuffer::Range& range : c.bad)
            outcome.unreadableIn.push_back(card.unreadableIn(range.start, range.end - range.start));
        card.stopReadingAhead();
        outcome.failedReads = card.failedReads;
        outcome.readAhead = card.readAhead();
        for (const FailingBuffer::Range& range : c.bad)
            outcome.errorReadAhead = outcome.errorReadAhead || card.readAheadAny(range.start, range.end);
    }
    outcome.log = log.lines();
    return outcome;
}

constexpr std::uint64_t kAll = kFileSize;

const WalkCase walkCases[] = {
    {"in_order_to_the_end", {}, {{Step::Scan, 0, kAll}, {Step::Hold, kFileSize, 10}}, Change::None, false},
    // Errors the scan walks over: zeros, counted and logged once, as alone.
    {"errors_met_in_order",
     {{3000000, 3000100}, {8383000, 8384000}, {9000000, 9010000}, {kFileSize - 10, kFileSize}},
     {{Step::Scan, 0, kAll}},
     Change::None,
     false},
    // A sample taken at 200000 and one at 1500000: the scan jumps; the
    // failing bytes after the first were read ahead only.
    {"error_read_ahead_never_reached",
     {{300000, 300100}},
     {{Step::Scan, 0, 200000}, {Step::Scan, 1500000, 3000000}, {Step::Read, 250000, 20000}},
     Change::None,
     true},
    {"error_stops_a_piece_short",
     {{230000, 230001}},
     {{Step::Scan, 0, 200000}, {Step::Scan, 210000, 10000}, {Step::Scan, 1500000, 100000}},
     Change::None,
     true},
    // The same bytes reached later, by a stretch begun before them.
    {"error_read_ahead_then_reached",
     {{300000, 300100}},
     {{Step::Scan, 0, 200000}, {Step::Scan, 250000, 2000000}},
     Change::None,
     true},
    // Jumps into the bytes read ahead, and back inside the window.
    {"jump_into_what_was_read_ahead",
     {},
     {{Step::Scan, 0, 200000}, {Step::Scan, 230000, 500000}, {Step::Hold, 100000, 400000},
      {Step::Scan, 100000, 3000000}, {Step::Read, 3090000, 200000}},
     Change::None,
     false},
    {"jump_past_the_window",
     {},
     {{Step::Scan, 0, 8000000}, {Step::Scan, 12000000, 1000000}, {Step::Scan, 19000000, kAll}},
     Change::None,
     false},
    {"cut_since_opened", {}, {{Step::Scan, 0, kAll}, {Step::Read, kCutAt - 10, 100}}, Change::Cut, false},
    {"grown_since_opened", {}, {{Step::Scan, 0, kAll}, {Step::Read, kFileSize - 10, 100}}, Change::Grown, false},
};

}  // namespace

class ReadingAhead : public testing::TestWithParam<WalkCase> {};

TEST_P(ReadingAhead, AnswersAsReadingAlone)
{
    const WalkCase& c = GetParam();
    const ScratchDirectory scratch;
    const Outcome alone = walk(c, scratch, Reading::Alone);
    EXPECT_FALSE(alone.readAhead);
    for (const Reading reading : {Reading::AheadAwaited, Reading::Ahead}) {
        const Outcome ahead = walk(c, scratch, reading);
        ASSERT_EQ(ahead.answers.size(), alone.answers.size());
        for (std::size_t i = 0; i < alone.answers.size(); ++i)
            ASSERT_EQ(ahead.answers[i], alone.answers[i]) << "call " << i;
        EXPECT_EQ(ahead.log, alone.log);
        EXPECT_EQ(ahead.unreadable, alone.unreadable);
        EXPECT_EQ(ahead.unreadableIn, alone.unreadableIn);
    }
    const Outcome ahead = walk(c, scratch, Reading::AheadAwaited);
    EXPECT_TRUE(ahead.readAhead) << "the scan read in order: the thread reads ahead";
    if (c.errorOnlyAhead) {
        EXPECT_TRUE(ahead.errorReadAhead) << "the thread met the failing bytes";
        EXPECT_GT(ahead.failedReads, alone.failedReads);
    }
}

INSTANTIATE_TEST_SUITE_P(Walks, ReadingAhead, testing::ValuesIn(walkCases), ReadableParamName());

// The answers themselves: the file's bytes, zeros for the failing bytes
// (the rest of their block as read before the error, or zeros).
TEST(ReadingAhead, HoldsTheFileBytesAndZerosOnlyWhereReadsFail)
{
    ScratchDirectory scratch;
    const std::vector<std::uint8_t> content = randomBytes(kFileSize, 4);
    const std::string path = scratch.write("card.bin", content);
    const FailingBuffer::Range bad {9000000, 9010000};
    LogCapture log(Logger::WARNING);
    WatchedCard card(path, {bad});
    Walk walk(card);
    walk.run({Step::Scan, 0, kAll});
    const std::uint64_t lostFrom = bad.start / 4096 * 4096;
    const std::uint64_t lostTo = (bad.end + 4095) / 4096 * 4096;
    std::uint64_t reached = 0;
    for (const Answer& answer : walk.answers) {
        ASSERT_EQ(answer.bytes.size(), answer.count);
        for (std::uint32_t i = 0; i < answer.count; ++i) {
            const std::uint64_t at = answer.offset + i;
            if (at >= bad.start && at < bad.end) ASSERT_EQ(answer.bytes[i], 0) << at;
            else if (at < lostFrom || at >= lostTo) ASSERT_EQ(answer.bytes[i], content[at]) << at;
            else ASSERT_TRUE(answer.bytes[i] == 0 || answer.bytes[i] == content[at]) << at;
        }
        reached = std::max(reached, answer.offset + answer.count);
    }
    EXPECT_EQ(reached, kFileSize);
    EXPECT_EQ(card.unreadableBytes(), lostTo - lostFrom);
    EXPECT_EQ(log.lines().size(), 1u);
}

// What is read ahead follows the bytes asked for in order, a piece at a
// time: a scan that takes a sample at the start of each window and jumps to
// the next leaves the bytes between unread, and a walk in order reads ahead
// no more than two of the largest stretches beyond what it held.
TEST(ReadingAhead, ReadsAheadOnlyBesideBytesAskedForInOrder)
{
    ScratchDirectory scratch;
    const std::string path = scratch.write("card.bin", randomBytes(kFileSize, 4));
    {
        WatchedCard card(path, {});
        Walk walk(card, Reading::AheadAwaited);
        for (std::uint64_t at = 0; at + kWindow < kFileSize; at += kWindow) walk.run({Step::Scan, at, 1000});
        card.stopReadingAhead();
        EXPECT_FALSE(card.readAhead()) << "one stretch at each place: nothing read in order";
    }
    {
        WatchedCard card(path, {});
        Walk walk(card, Reading::AheadAwaited);
        walk.run({Step::Scan, 0, 3000000});
        card.stopReadingAhead();
        EXPECT_TRUE(card.readAhead());
        EXPECT_FALSE(card.readAheadAny(3000000 + kLookAhead + 2 * kLastStretch, kFileSize));
    }
}

// A file cut with pieces read ahead beyond the cut: every byte held is the
// file's as it was, and the walk ends (no wait for bytes that never come).
// The cut waits for the read under way: a read that meets a cut may see the
// kernel's zeros, with or without a thread.
TEST(ReadingAhead, FileCutWhileReadGivesItsOwnBytesAndEnds)
{
    ScratchDirectory scratch;
    const std::vector<std::uint8_t> content = randomBytes(kFileSize, 5);
    const std::string path = scratch.write("card.bin", content);
    for (const std::uint64_t cutAt : {std::uint64_t {1000000}, std::uint64_t {8388608}, std::uint64_t {15000000}}) {
        std::vector<Answer> answers;
        {
            ScanBuffer buffer(path, kWindow);
            Walk walk(buffer);
            walk.run({Step::Scan, 0, cutAt - 500000});
            buffer.awaitReadingAhead();
            std::filesystem::resize_file(path, cutAt);
            walk.run({Step::Scan, cutAt - 500000, kAll});
            answers = walk.answers;
        }
        for (const Answer& answer : answers) {
            ASSERT_LE(answer.offset + answer.count, kFileSize);
            ASSERT_TRUE(std::equal(answer.bytes.begin(), answer.bytes.end(), content.begin() + answer.offset))
                << answer.offset;
        }
        scratch.write("card.bin", content);
    }
}
