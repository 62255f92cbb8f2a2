/*
 * Exercises windowed and block reads of a file by comparing what they deliver with the bytes the
 * test wrote. get() serves from one window, may only go forward and refills when a request runs
 * past it; available() then says how many bytes may be used from there. Block reads and views take
 * any offset and leave that window where it is. place() and hold() fill the window piecewise, and
 * a borrower is told before held bytes may change. The last tests cover files that cannot be
 * opened or positioned, requests that stop the program, and ownership of a block's bytes.
 */
#include "core/file_buffer.h"
#include "core/logging.h"
#include "support/recording_buffer.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr std::uint32_t kScanWindow = 0x800000;
constexpr std::uint32_t kBlockRequest = 0x2000;
constexpr std::uint32_t kSmallWindow = 0x10000;

// writeFile() has to run before matchesFile(), since m_bytes is the only record of what the file
// should hold.
class ScanBufferTest : public testing::Test {
protected:
    std::string writeFile(std::size_t size, std::uint32_t seed = 1)
    {
        m_bytes = randomBytes(size, seed);
        return m_dir.write("input.bin", m_bytes);
    }
    bool matchesFile(const std::uint8_t* data, std::uint64_t offset, std::uint64_t count) const
    {
        return offset + count <= m_bytes.size() && std::memcmp(data, m_bytes.data() + offset, count) == 0;
    }

    ScratchDirectory m_dir;
    std::vector<std::uint8_t> m_bytes;
};
}

// Walks the file the way the scan loop does and checks every byte offered.
TEST_F(ScanBufferTest, WindowWalkGivesBackTheFileByteForByte)
{
    const std::string path = writeFile(20 * 1000 * 1000 + 777);
    ScanBuffer buffer(path, kScanWindow);
    ASSERT_TRUE(buffer.isOpen());
    ASSERT_EQ(buffer.fileSize(), m_bytes.size());

    std::vector<std::uint8_t> seen;
    seen.reserve(m_bytes.size());
    std::uint64_t offset = 0;
    for (;;) {
        const std::uint8_t* data = buffer.get(offset, kBlockRequest);
        const std::int32_t available = buffer.available();
        ASSERT_GE(available, 0);
        if (available == 0) break;
        std::uint32_t step = static_cast<std::uint32_t>(available);
        // The last 5000 bytes are left for the next round, so consecutive requests overlap. From a
        // full window of 8388608 bytes the step is 8383608; the 5000 left are fewer than the 8192
        // asked for next, and the window refills from the new offset. With 5032 bytes or fewer the
        // step takes them all, which lets the walk reach the end.
        if (step > 5000 + 32) step -= 5000;
        seen.insert(seen.end(), data, data + step);
        offset += step;
    }
    EXPECT_EQ(offset, m_bytes.size());
    EXPECT_TRUE(seen == m_bytes);
}

TEST_F(ScanBufferTest, BlockReadsGiveBackTheFileByteForByte)
{
    const std::string path = writeFile(20 * 1000 * 1000 + 777, 2);
    ScanBuffer buffer(path, kScanWindow);
    std::uint64_t offset = 0;
    for (;;) {
        // Six blocks come back full, the seventh holds the remaining 2000771 bytes and the eighth
        // is empty, which ends the loop.
        const ScanBlock block = buffer.readBlock(offset, 3 * 1000 * 1000 + 1);
        EXPECT_EQ(buffer.lastReadSize(), block.size());
        if (block.size() == 0) break;
        ASSERT_TRUE(matchesFile(block.data(), offset, block.size())) << offset;
        offset += block.size();
    }
    EXPECT_EQ(offset, m_bytes.size());
}

// Reads of the analysers while the scan's window stands elsewhere in the
// file: inside the window (copied from it), across its edges and beyond it,
// each gives the file's bytes.
TEST_F(ScanBufferTest, BlockReadsAroundTheWindowGiveTheFile)
{
    const std::string path = writeFile(kSmallWindow * 4, 3);
    ScanBuffer buffer(path, kSmallWindow);
    // The window covers bytes 65636 up to, not including, 131172 of a 262144-byte file, leaving
    // bytes on both sides for the rows below.
    const std::uint64_t windowAt = kSmallWindow + 100;
    ASSERT_NE(buffer.get(windowAt, kBlockRequest), nullptr);
    struct Row {
        std::uint64_t offset;
        std::int64_t size;
    };
    // The first three rows lie inside, the next two cross the front and the back edge, then come
    // reads just behind and well before the window, and last the window as a whole.
    for (const Row& row : {Row {windowAt, 1}, Row {windowAt + 5000, 452}, Row {windowAt + kSmallWindow - 1, 1},
             Row {windowAt - 1, 2}, Row {windowAt + kSmallWindow - 10, 20}, Row {windowAt + kSmallWindow, 12},
             Row {10, 30}, Row {windowAt, kSmallWindow}}) {
        const ScanBlock block = buffer.readBlock(row.offset, row.size);
        ASSERT_EQ(block.size(), static_cast<std::uint32_t>(row.size)) << row.offset;
        EXPECT_TRUE(matchesFile(block.data(), row.offset, block.size())) << row.offset << " " << row.size;
    }
    // The window itself is untouched by the reads.
    EXPECT_TRUE(matchesFile(buffer.get(windowAt, kBlockRequest), windowAt, kBlockRequest));
}

// Reads into a kept buffer come from the window when it holds them: inside
// it, at its ends, across its end and past the file they give the file's bytes.
TEST_F(ScanBufferTest, BlockReadsIntoAKeptBufferGiveBackTheFileInAndAroundTheWindow)
{
    const std::string path = writeFile(3 * kSmallWindow + 123, 5);
    ScanBuffer buffer(path, kSmallWindow);
    ReadBuffer kept;
    buffer.get(kSmallWindow, kBlockRequest);
    const std::uint64_t size = m_bytes.size();
    const struct {
        std::uint64_t offset;
        std::int64_t count;
    } reads[] = {{kSmallWindow, 100}, {kSmallWindow + 50, kSmallWindow - 50}, {2 * kSmallWindow - 1, 1},
        {2 * kSmallWindow - 10, 20}, {kSmallWindow - 5, 10}, {0, 4096}, {size - 7, 7}, {size - 7, 70}, {size, 5}};
    for (const auto& read : reads) {
        const ScanBlock block = buffer.readBlock(read.offset, read.count, kept);
        // The file ends the read: 70 bytes from size - 7 give 7, and 5 bytes from size give none.
        const std::uint64_t expected = std::min<std::uint64_t>(read.count, size - read.offset);
        ASSERT_EQ(block.size(), expected) << read.offset;
        // For block reads this counts the bytes delivered, also when they come from the window;
        // for get() it counts what was read to fill it.
        EXPECT_EQ(buffer.lastReadSize(), expected);
        if (expected > 0) {
            EXPECT_TRUE(matchesFile(block.data(), read.offset, block.size())) << read.offset;
        }
    }
}

TEST_F(ScanBufferTest, CopyToPutsTheBytesWhereAskedOrSaysItCannot)
{
    const std::string path = writeFile(300000, 6);
    ScanBuffer buffer(path, kSmallWindow);
    const std::string target = m_dir.write("target.bin", std::vector<std::uint8_t>(10, 0xEE));
    const int fd = ::open(target.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The arguments after fd are the target offset, the source offset and the count. This copy
    // starts right behind the ten 0xEE bytes and grows the target to 200010 bytes.
    EXPECT_TRUE(buffer.copyTo(fd, 10, 1000, 200000));
    // Puts the last ten bytes of the input at target bytes 4 to 13, over six filler bytes and the
    // first four just copied.
    EXPECT_TRUE(buffer.copyTo(fd, 4, 299990, 10));
    // Past the end of the input nothing is promised: the caller reads instead.
    EXPECT_FALSE(buffer.copyTo(fd, 200010, 299990, 11));
    ::close(fd);
    std::vector<std::uint8_t> expected(10, 0xEE);
    expected.resize(200010);
    std::copy(m_bytes.begin() + 1000, m_bytes.begin() + 201000, expected.begin() + 10);
    // Same order as the copies above, as the two ranges overlap at bytes 10 to 13 and the later
    // one wins.
    std::copy(m_bytes.begin() + 299990, m_bytes.end(), expected.begin() + 4);
    ScanBuffer written(target, kSmallWindow);
    const ScanBlock block = written.readBlock(0, 200010);
    ASSERT_EQ(block.size(), 200010u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.data()));
}

TEST_F(ScanBufferTest, FileSmallerThanTheWindow)
{
    const std::string path = writeFile(kBlockRequest * 3 + 5);
    ScanBuffer buffer(path, kScanWindow);
    // Before the first request this is already the whole size of a file that fits the window, here
    // 24581 bytes.
    EXPECT_EQ(buffer.available(), static_cast<std::int32_t>(m_bytes.size()));
    EXPECT_EQ(buffer.lastReadSize(), 0u) << "nothing is read before it is asked for";

    const std::uint8_t* start = buffer.get(0, kBlockRequest);
    EXPECT_EQ(buffer.available(), static_cast<std::int32_t>(m_bytes.size()));
    // Only 8192 bytes were asked for, but the refill takes in as much as the window can hold.
    EXPECT_TRUE(matchesFile(start, 0, m_bytes.size()));
    EXPECT_EQ(buffer.lastReadSize(), m_bytes.size()) << "the whole file is read once, when asked for";
    buffer.get(0, kBlockRequest);
    EXPECT_EQ(buffer.lastReadSize(), 0u) << "the range was in the window: no read";
}

TEST_F(ScanBufferTest, LastPartialWindowReportsOnlyTheDataUpToTheEnd)
{
    // The window holds the file's tail after the refill; the bytes behind it
    // are older data and must never be reported.
    const std::string path = writeFile(kSmallWindow * 2 + 300);
    ScanBuffer buffer(path, kSmallWindow);
    const std::uint64_t tail = kSmallWindow * 2;
    const std::uint8_t* start = buffer.get(tail, 100);
    EXPECT_EQ(buffer.available(), 300);
    EXPECT_EQ(buffer.lastReadSize(), 300u);
    EXPECT_TRUE(matchesFile(start, tail, 300));

    const std::uint8_t* inside = buffer.get(tail + 250, 50);
    EXPECT_EQ(inside, start + 250);
    EXPECT_EQ(buffer.available(), 50);
}

TEST_F(ScanBufferTest, RangeRunningPastTheWindowRefillsFromTheRequestedOffset)
{
    const std::string path = writeFile(kSmallWindow * 3);
    ScanBuffer buffer(path, kSmallWindow);
    const std::uint8_t* start = buffer.get(0, 16);
    const std::uint64_t offset = kSmallWindow - 10;
    const std::uint8_t* moved = buffer.get(offset, 16);
    // Pointers from an earlier get() do not survive a refill: start now shows the bytes of the new
    // offset.
    EXPECT_EQ(moved, start) << "the window restarts at the requested offset";
    EXPECT_EQ(buffer.available(), static_cast<std::int32_t>(kSmallWindow));
    EXPECT_EQ(buffer.lastReadSize(), kSmallWindow);
    EXPECT_TRUE(matchesFile(moved, offset, kSmallWindow));
}

TEST_F(ScanBufferTest, PlacedWindowReadsOnlyTheBytesHeld)
{
    const std::string path = writeFile(kSmallWindow * 3);
    // RecordingBuffer notes the ranges read, which lets the test show that a stretch was left
    // alone.
    RecordingBuffer buffer(path, kSmallWindow);
    const std::uint64_t start = kSmallWindow + 100;
    const std::uint8_t* window = buffer.place(start, 16);
    EXPECT_EQ(buffer.available(), static_cast<std::int32_t>(kSmallWindow));
    EXPECT_TRUE(buffer.reads.empty()) << "placing the window reads nothing";

    ASSERT_EQ(buffer.hold(start, 1000), 1000u);
    EXPECT_TRUE(matchesFile(window, start, 1000));
    // Held bytes are served in place; what was jumped past is not held.
    ASSERT_EQ(buffer.hold(start + 5000, 2000), 2000u);
    EXPECT_TRUE(matchesFile(window + 5000, start + 5000, 2000));
    EXPECT_FALSE(buffer.readAny(start + 1000, start + 5000)) << "the bytes jumped past are never read";
    std::uint32_t held = 0;
    // Held bytes begin again at start + 5000 and end at start + 7000. An offset in the gap gives
    // no pointer; from start + 5500 there are 7000 - 5500 = 1500 bytes left.
    EXPECT_EQ(buffer.peek(start + 1500, held), nullptr);
    EXPECT_EQ(buffer.peek(start + 5500, held), window + 5500);
    EXPECT_EQ(held, 1500u);

    // Reads over the unread stretch go to the file and give its bytes.
    const ScanBlock across = buffer.readBlock(start + 500, 6000);
    ASSERT_EQ(across.size(), 6000u);
    EXPECT_TRUE(matchesFile(across.data(), start + 500, 6000));
    // A view shows held bytes in place, others through the buffer.
    ReadBuffer room;
    const ScanBlock inPlace = buffer.viewBlock(start + 5500, 1500, room);
    EXPECT_EQ(inPlace.data(), window + 5500);
    EXPECT_EQ(inPlace.size(), 1500u);
    const ScanBlock viewedAcross = buffer.viewBlock(start + 500, 6000, room);
    ASSERT_EQ(viewedAcross.size(), 6000u);
    // The bytes from 1000 to 5000 are not held, so the view is put together in room, whose storage
    // reserve(0) returns.
    EXPECT_EQ(viewedAcross.data(), room.reserve(0));
    EXPECT_TRUE(matchesFile(viewedAcross.data(), start + 500, 6000));

    // Holding on to the end of the window's data stops there.
    EXPECT_EQ(buffer.hold(start + 6000, kSmallWindow), kSmallWindow - 6000);
    // 65536 bytes were asked for, but from 6000 on the window has only 59536.
    EXPECT_TRUE(matchesFile(window + 6000, start + 6000, kSmallWindow - 6000));
    EXPECT_EQ(buffer.hold(start + kSmallWindow, 10), 0u) << "beyond the window's data";
}

// A borrower of the bytes held is told before any of them may be read over
// again: when bytes are held again from before those held already and when
// the window moves; not while the bytes held grow or the scan jumps ahead
// past them. Told once more when the reader goes, it hears who went.
TEST_F(ScanBufferTest, TellsTheBorrowersOfItsBytesBeforeTheyMayChange)
{
    struct Borrower : WindowBorrower {
        int changes = 0;
        const ScanBuffer* gone = nullptr;
        void windowChanging() override { ++changes; }
        void lenderGone(const ScanBuffer& lender) override { gone = &lender; }
    };
    const std::string path = writeFile(kSmallWindow * 3);
    const auto borrower = std::make_shared<Borrower>();
    auto buffer = std::make_unique<ScanBuffer>(path, kSmallWindow);
    const std::uint8_t* window = buffer->place(0, 16);
    buffer->lendHeldBytes(borrower);
    ASSERT_EQ(buffer->hold(0, 1000), 1000u);
    // Bytes 10 to 999 are the last 990 held; the question is about addresses, not contents.
    EXPECT_TRUE(buffer->holds(window + 10, 990));
    EXPECT_FALSE(buffer->holds(window + 10, 991)) << "past the bytes held";
    EXPECT_FALSE(buffer->holds(m_bytes.data(), 10)) << "the same bytes elsewhere";
    ASSERT_EQ(buffer->hold(500, 1000), 1000u);
    ASSERT_EQ(buffer->hold(5000, 1000), 1000u);
    EXPECT_EQ(borrower->changes, 0);
    EXPECT_TRUE(buffer->holds(window + 5000, 1000));
    EXPECT_FALSE(buffer->holds(window, 10)) << "before the stretch held now";

    // Lies before the stretch held from 5000, so reading on from here could write over bytes that
    // were lent.
    ASSERT_EQ(buffer->hold(3000, 100), 100u);
    EXPECT_EQ(borrower->changes, 1) << "held again from before bytes held";
    EXPECT_TRUE(matchesFile(window + 3000, 3000, 100));
    buffer->place(kSmallWindow * 2, 16);
    EXPECT_EQ(borrower->changes, 2) << "moved";
    // The address is taken before reset() and only compared afterwards, as the reader no longer
    // exists then.
    const ScanBuffer* lender = buffer.get();
    buffer.reset();
    // Destruction counts as a change too, so windowChanging() comes as well as lenderGone().
    EXPECT_EQ(borrower->changes, 3);
    EXPECT_EQ(borrower->gone, lender);
}

TEST_F(ScanBufferTest, GetAtOrPastTheEndDeliversNothing)
{
    const std::string path = writeFile(1000);
    // The last offset is 2^64 - 11: adding the 8192 requested would wrap round to 8181.
    for (const std::uint64_t offset : {std::uint64_t {1000}, std::uint64_t {5000}, ~std::uint64_t {0} - 10}) {
        ScanBuffer buffer(path, kSmallWindow);
        buffer.get(offset, kBlockRequest);
        EXPECT_EQ(buffer.available(), 0) << offset;
        EXPECT_EQ(buffer.lastReadSize(), 0u) << offset;
    }
}

TEST_F(ScanBufferTest, ReadBlockIsBoundedByTheFile)
{
    const std::string path = writeFile(1000);
    ScanBuffer buffer(path, kSmallWindow);
    const std::uint8_t* window = buffer.get(0, 16);

    struct Case {
        std::uint64_t offset;
        std::int64_t size;
        std::uint32_t expected;
    };
    // Sizes are signed 64-bit, so 0xFFFFFFFF is 4294967295 and gets cut to the file, while -1
    // stays negative. From offset 2^64 - 1, adding 8 would wrap to 7 and look like a place inside
    // the file.
    const Case cases[] = {
        {960, 100, 40},                // 40 bytes before the end
        {0, 0xFFFFFFFF, 1000},         // a lying 32-bit size field
        {10, -1, 0},                   // a negative size is refused
        {1000, 10, 0},                 // at the end
        {~std::uint64_t {0}, 8, 0},    // offset that would wrap
        {0, 1000, 1000},
    };
    for (const Case& c : cases) {
        const ScanBlock block = buffer.readBlock(c.offset, c.size);
        EXPECT_EQ(block.size(), c.expected) << c.offset << " " << c.size;
        EXPECT_EQ(buffer.lastReadSize(), c.expected);
        if (block.size() > 0) {
            EXPECT_TRUE(matchesFile(block.data(), c.offset, block.size()));
        }
    }
    EXPECT_EQ(buffer.get(0, 16), window) << "block reads leave the window alone";
    EXPECT_TRUE(matchesFile(window, 0, 1000));
}

TEST_F(ScanBufferTest, Entropy)
{
    // One repeated value gives entropy 0. The next 4096 bytes hold each of the 256 values 16
    // times, which is 8 bits per byte and is reported as 1.
    std::vector<std::uint8_t> content(4096, 0x47);
    for (int value = 0; value < 256; ++value)
        for (int copy = 0; copy < 16; ++copy) content.push_back(static_cast<std::uint8_t>(value));
    const std::vector<std::uint8_t> noise = randomBytes(1 << 20);
    content.insert(content.end(), noise.begin(), noise.end());
    const std::string path = m_dir.write("mixed.bin", content);
    ScanBuffer buffer(path, kSmallWindow);

    EXPECT_EQ(buffer.entropy(0, 4096), 0.0f);
    EXPECT_FLOAT_EQ(buffer.entropy(4096, 4096), 1.0f);
    // 1 MiB is 16 times the window, so the whole stretch has to be read, not just a window's
    // worth.
    EXPECT_GT(buffer.entropy(8192, 1 << 20), 0.99f);
    EXPECT_EQ(buffer.lastReadSize(), 1u << 20);
    EXPECT_EQ(buffer.entropy(content.size() + 1, 4096), 0.0f);
    EXPECT_EQ(buffer.lastReadSize(), 0u);
}

TEST(ScanBuffer, UnopenedFileLogsAnErrorAndDeliversNothing)
{
    ScratchDirectory dir;
    std::ostringstream log;
    Logger logger(Logger::INFO);
    logger.addSink(new LogStreamSink(&log, false), Logger::INFO);

    for (const std::string& path : {dir.file("missing.mov"), dir.file("")}) {
        // Emptied for each path, because the message is compared as a whole.
        log.str("");
        ScanBuffer buffer(path, kSmallWindow);
        EXPECT_EQ(log.str(), "[ERROR] ScanBuffer error opening file " + path + "\n");
        EXPECT_FALSE(buffer.isOpen());
        EXPECT_EQ(buffer.fileSize(), 0u);
        // -1 marks the failed open until something is requested; after get() it is 0, which a walk
        // takes as the end.
        EXPECT_EQ(buffer.available(), -1);
        buffer.get(0, 16);
        EXPECT_EQ(buffer.available(), 0);
        EXPECT_EQ(buffer.readBlock(0, 16).size(), 0u);
        EXPECT_EQ(buffer.entropy(0, 16), 0.0f);
    }
}

TEST(ScanBuffer, ReadAfterAFailedSeekDeliversNothing)
{
    // A pipe cannot be positioned; its waiting bytes must not be delivered
    // as if they were at the requested offset.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // With bytes waiting, an unpositioned read would succeed at once instead of blocking, so the 0
    // below comes from the failed seek.
    ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
    {
        ScanBuffer buffer("/proc/self/fd/" + std::to_string(ends[0]), kSmallWindow);
        ASSERT_TRUE(buffer.isOpen());
        std::uint8_t destination[10] = {};
        EXPECT_EQ(buffer.read(destination, 4, 10), 0u);
        EXPECT_EQ(buffer.available(), 0);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(ScanBufferDeathTest, RequestsOutsideTheWindowContractStop)
{
    ScratchDirectory dir;
    const std::string path = dir.write("input.bin", randomBytes(4 * kSmallWindow));
    // The statement runs in a child process, so the buffer is built inside it. Going back a single
    // byte from the window's start is enough to stop.
    EXPECT_DEATH(
        {
            ScanBuffer buffer(path, kSmallWindow);
            buffer.get(kSmallWindow, 16);
            buffer.get(kSmallWindow - 1, 16);
        },
        "file_buffer: get: offset >= m_offset");
    EXPECT_DEATH(
        {
            ScanBuffer buffer(path, kSmallWindow);
            buffer.get(0, kSmallWindow + 1);
        },
        "file_buffer: get: size <= m_buffer_size");
}

TEST(ScanBlock, OwnershipMovesAndNegativeSizesGiveEmptyBlocks)
{
    ScanBlock owned(16);
    ASSERT_EQ(owned.size(), 16u);
    std::memset(owned.data(), 0xAB, 16);
    const std::uint8_t* bytes = owned.data();
    ScanBlock moved(std::move(owned));
    EXPECT_EQ(moved.data(), bytes);
    EXPECT_TRUE(moved.owns());
    // The source is left null and empty, so only one block frees the bytes.
    EXPECT_EQ(owned.data(), nullptr);
    EXPECT_EQ(owned.size(), 0u);
    moved.clear();
    EXPECT_TRUE(std::all_of(moved.data(), moved.data() + 16, [](std::uint8_t b) { return b == 0; }));

    ScanBlock assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.data(), bytes);

    const ScanBlock negative(-5);
    EXPECT_EQ(negative.size(), 0u);
    EXPECT_EQ(negative.data(), nullptr);

    // The false argument says the block does not own the array; freeing stack memory at the end of
    // the inner scope would be undefined behaviour.
    std::uint8_t stack[4] = {1, 2, 3, 4};
    { ScanBlock borrowed(stack, 4, false); }
    EXPECT_EQ(stack[3], 4) << "a borrowed block leaves its bytes alone";
}
