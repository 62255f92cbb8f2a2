#pragma once
// Random access to one (possibly huge) file through one reusable read window
// that only moves forward, plus independent block reads.

#include "core/known_runs.h"
#include "core/read_ahead.h"
#include "core/read_buffer.h"
#include "core/retrying_reads.h"
#include "core/scan_block.h"
#include "core/window_borrower.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Read errors are handled by RetryingReads: a scan goes on past them.
class ScanBuffer {
public:
    // windowSize must fit in 31 bits; the tool uses 8 MiB for scanning, 1 MiB for copying.
    ScanBuffer(const std::string& fileName, std::uint64_t windowSize);
    virtual ~ScanBuffer();
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    // Pointer to the window byte of `offset`, refilling the window from
    // `offset` when [offset, offset + size) is not wholly inside its data.
    // Only available() bytes may be read from it.
    const std::uint8_t* get(std::uint64_t offset, std::uint32_t size);
    // As get(), but the window's bytes are read only as hold() asks for
    // them: bytes the scan jumps past are never read into the window.
    // Nothing may be read from the pointer beyond what hold() answered.
    const std::uint8_t* place(std::uint64_t offset, std::uint32_t size);
    // Reads what the window does not hold yet of [offset, offset + size),
    // bounded by its data; the count of bytes held from `offset` on (fewer
    // than asked only where the data ends). What lies between the bytes held
    // so far and `offset` stays unread.
    std::uint32_t hold(std::uint64_t offset, std::uint32_t size);
    // From now on, where hold() is asked for the window's bytes in order, the
    // window's next bytes are read on a thread while the scan works on those
    // held: hold() then finds them there. Bytes the scan jumps past are not
    // read ahead, and what hold() answers is the same. Nothing happens when
    // no thread can start.
    void startReadingAhead();
    // Waits for the read under way and ends the thread; a derived reader
    // whose readFile() the thread calls ends it in its own destructor.
    void stopReadingAhead();
    // Waits until the thread has read every piece it was given (the scan
    // itself never waits for one it does not need): for tests and
    // measurements that want the thread's reads done.
    void awaitReadingAhead();
    // From now on, while it lives, `borrower` may read the bytes the window
    // holds in place, on any thread: it is told before any of them may be
    // read over again (the window moves, or a stretch is held again from
    // before bytes held already) and when the reader goes.
    void lendHeldBytes(const std::weak_ptr<WindowBorrower>& borrower);
    // Whether [bytes, bytes + size) lie in the bytes the window holds now.
    bool holds(const std::uint8_t* bytes, std::size_t size) const;
    // Bytes of file data from the last get() or place() pointer; -1 when the file is not open.
    std::int32_t available() const { return m_available; }
    // The window's bytes from `offset` on, without moving the window: null
    // when the window does not hold that byte; `held` gets the count there.
    const std::uint8_t* peek(std::uint64_t offset, std::uint32_t& held) const;

    // The bytes readBlock(offset, size) would give, in place, when the
    // window serves that read: `count` gets their number. Null when the read
    // would go to the file (then read them).
    const std::uint8_t* heldBlock(std::uint64_t offset, std::int64_t size, std::uint32_t& count) const;

    // An owned copy of up to `size` bytes from `offset`. Its size() is the count
    // really read; the allocation never exceeds what the file holds from
    // `offset`. A negative size gives an empty block.
    ScanBlock readBlock(std::uint64_t offset, std::int64_t size);
    // The same read into the caller's buffer, kept for the scan: the block
    // shows the bytes really read and stays valid until the buffer's next use.
    ScanBlock readBlock(std::uint64_t offset, std::int64_t size, ReadBuffer& buffer);
    // The bytes readBlock(offset, size, buffer) gives, shown in place when the
    // window holds them (no copy): valid until the window moves or the
    // buffer's next use.
    ScanBlock viewBlock(std::uint64_t offset, std::int64_t size, ReadBuffer& buffer);
    // Reads up to `size` bytes at `offset` into `destination`; the count read.
    // Nothing is read when the file cannot be positioned there.
    std::uint32_t read(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size);
    // Copies `size` bytes at `offset` into the file `destinationFd` at `at`
    // inside the system, without reading them here; false when the system
    // cannot (not a regular file, another file system, a read error), and
    // the caller then reads them, read errors handled as everywhere.
    bool copyTo(int destinationFd, std::uint64_t at, std::uint64_t offset, std::uint32_t size);
    // Bytes that could not be read and were taken as zeros, each counted once.
    std::uint64_t unreadableBytes() const { return m_reads.unreadableBytes(); }
    // Whether a byte of [offset, offset + size) was found unreadable (and
    // read as zeros) by a read so far.
    bool unreadableIn(std::uint64_t offset, std::uint64_t size) const { return m_reads.overlapsUnreadable(offset, size); }
    // Logs the unreadable region found last, when it is not logged yet
    // (RetryingReads::logPending).
    void logPendingReadError() { m_reads.logPending(); }

    static constexpr std::uint32_t smallestRetry = RetryingReads::smallestRetry;

    std::uint64_t fileSize() const { return m_fileSize; }
    // Runs of one byte value its readers have measured in the file.
    KnownRuns& knownRuns() { return m_knownRuns; }
    bool isOpen() const { return m_file != nullptr; }
    std::uint32_t lastReadSize() const { return m_lastRead; }
    // Shannon entropy of the bytes there, in bits per byte divided by 8 (0 to 1).
    float entropy(std::uint64_t offset, std::uint32_t size);

protected:
    // One read of the file as the system answers it: the count read, and
    // `failed` set when the device reported an error.
    virtual std::uint32_t readFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size, bool& failed);

private:
    void open();
    // Starts the window at `offset` with nothing of it read yet.
    void moveWindow(std::uint64_t offset);
    // The file's bytes as the system gives them, never the window's copy.
    std::uint32_t readFromFile(std::uint8_t* destination, std::uint64_t offset, std::uint32_t size);
    // What a read of size bytes at offset can deliver: bounded by the file.
    std::uint32_t bytesInFile(std::uint64_t offset, std::int64_t size) const;
    // The window's copy of [offset, offset + size) when reads of it are
    // served from the window; null otherwise.
    const std::uint8_t* windowServes(std::uint64_t offset, std::uint32_t size) const;
    // Makes the window hold its bytes up to index `to` (from m_heldTo):
    // those read ahead first, then the file's, where runs of one value
    // measured already are set, not read again. The count now held of them.
    std::uint32_t holdTo(std::uint32_t to);
    // Of the window's bytes [from, to), the first stretch: the bytes of a
    // run of one value measured already (`run`), or those read from the
    // file up to where such a run begins (`run` null). `end` > from when to > from.
    struct Stretch {
        std::uint32_t end;
        const KnownRuns::Run* run;
    };
    Stretch nextStretch(std::uint32_t from, std::uint32_t to) const;
    // Waits for the oldest piece being read ahead; its bytes join those read ahead.
    void collectPiece();
    // Drops every piece being read ahead and what was read ahead from `from` on.
    void dropReadAhead(std::uint32_t from);
    // Queues the window's next pieces, sized from what the scan took last.
    void readPiecesAhead(std::uint32_t taken);
    // Before bytes held may be read over again: the borrowers stop reading them.
    void tellBorrowers();

    std::FILE* m_file = nullptr;
    std::string m_fileName;
    RetryingReads m_reads;
    std::uint8_t* m_buffer = nullptr;
    std::uint64_t m_offset = 0;
    std::uint64_t m_buffer_size = 0;
    std::uint64_t m_fileSize = 0;
    std::uint32_t m_lastRead = 0;
    // Bytes of file data the window covers from m_offset; of those, only
    // [m_heldFrom, m_heldTo) have been read into it.
    std::int32_t m_valid = 0;
    std::uint32_t m_heldFrom = 0;
    std::uint32_t m_heldTo = 0;
    std::int32_t m_available = -1;
    // Window index of the last get() or place() pointer.
    std::uint32_t m_placed = 0;
    // Read ahead and not yet held: [m_heldTo, m_aheadTo); the pieces queued
    // fill [m_aheadTo, m_piecesTo) in order. No piece is read ahead from
    // m_aheadLimit on (a piece ended short there: the scan's own read deals
    // with what stopped it).
    std::unique_ptr<ReadAhead> m_readAhead;
    std::uint32_t m_aheadTo = 0;
    std::uint32_t m_piecesTo = 0;
    std::uint32_t m_aheadLimit = 0;
    std::vector<std::weak_ptr<WindowBorrower>> m_borrowers;
    KnownRuns m_knownRuns;
    // Window bytes below it may have been lent since the borrowers were last told.
    std::uint32_t m_heldHigh = 0;
};

// `size` bytes at `offset` of the file `sourceFd` copied into the file
// `destinationFd` at `at` inside the system, neither descriptor's position
// moved; false when the system cannot (see ScanBuffer::copyTo).
bool copyBetweenFiles(int sourceFd, std::uint64_t offset, int destinationFd, std::uint64_t at, std::uint64_t size);
