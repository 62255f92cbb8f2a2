#pragma once
// Sample bytes copied into a clip file by a thread of their own while the
// scan goes on, so that copying the media data overlaps the scan. The dump
// still places every sample itself; where the bytes it would copy are
// already in place it only indexes them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SampleWriteAhead {
public:
    // Copies from the file `inputName` into the file `movieFd` (kept open by
    // the caller), the first sample at `dataStart`.
    SampleWriteAhead(const std::string& inputName, int movieFd, std::uint64_t dataStart);
    // Stops the thread; copies not begun are left undone.
    ~SampleWriteAhead();
    SampleWriteAhead(const SampleWriteAhead&) = delete;
    SampleWriteAhead& operator=(const SampleWriteAhead&) = delete;

    // False when the input could not be opened: nothing is copied.
    bool isOpen() const { return m_inputFd >= 0; }
    // The next sample of the clip, placed right after the one before as the
    // dump places it; one that does not lie wholly inside the input (or has
    // no bytes) takes no place, as in the dump.
    void add(std::uint64_t offset, std::uint32_t size);
    // Waits until every sample added is copied, or the copying has stopped.
    void finish();
    // After finish(): whether the movie file holds at `at` the `size` input
    // bytes from `offset`.
    bool holds(std::uint64_t at, std::uint64_t offset, std::uint32_t size) const;
    // The error (ENOSPC, EDQUOT, EFBIG) that stopped the copying because the
    // movie file could not grow; 0 while there is none.
    int fullError() const { return m_fullError.load(); }

private:
    // Input bytes [offset, offset + size) at `at` in the movie file.
    struct Extent {
        std::uint64_t at;
        std::uint64_t offset;
        std::uint64_t size;
    };

    void run();
    // The next extents to copy; empty when the thread is to end.
    std::vector<Extent> nextBatch();

    int m_inputFd = -1;
    std::uint64_t m_inputSize = 0;
    const int m_movieFd;
    // Where the next sample added goes (the adding thread's own).
    std::uint64_t m_next;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Extent> m_queue;
    std::uint64_t m_queuedBytes = 0;
    bool m_finishing = false;
    // Also read between copies, without the lock.
    std::atomic<bool> m_stopping = false;
    bool m_failed = false;
    std::atomic<int> m_fullError = 0;

    // Written by the thread, read only after it has ended.
    std::vector<Extent> m_copied;
    std::thread m_thread;
};
