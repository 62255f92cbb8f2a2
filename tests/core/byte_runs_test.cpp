// Runs of one byte value measured through a reader that keeps what it has
// measured: every answer is the one a fresh reader gives, whatever was
// asked before it (a kept run answered from memory, extended back, or of
// another value).

#include "core/byte_runs.h"
#include "core/file_buffer.h"

#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t kKiB = 1024;

// Noise, 300 KiB of zeros, one 0x01, 200 KiB of 0xFF, noise, and 400 KiB of
// zeros up to the end.
std::vector<std::uint8_t> runsAndNoise()
{
    std::mt19937 generator(5);
    std::vector<std::uint8_t> bytes;
    const auto noise = [&](std::int64_t count) {
        for (std::int64_t k = 0; k < count; ++k) bytes.push_back(static_cast<std::uint8_t>(generator()));
    };
    noise(10 * kKiB);
    bytes.insert(bytes.end(), 300 * kKiB, 0x00);
    bytes.push_back(0x01);
    bytes.insert(bytes.end(), 200 * kKiB, 0xFF);
    noise(5 * kKiB);
    bytes.insert(bytes.end(), 400 * kKiB, 0x00);
    return bytes;
}

struct Question {
    std::int64_t at;
    std::uint8_t value;
    std::int64_t limit;
    bool forwards;
};

// In the order asked: later questions meet the runs the earlier ones kept.
const Question kQuestions[] = {
    {200 * kKiB, 0x00, 1 << 30, true},     // a long run, to its end: kept
    {200 * kKiB, 0x00, 64 * kKiB, false},  // back within the limit, from inside it
    {250 * kKiB, 0x00, 1 << 30, true},     // answered from memory
    {150 * kKiB, 0x00, 1 << 30, false},    // back to its first byte
    {150 * kKiB, 0x00, 1 << 30, false},    // again, from memory
    {250 * kKiB, 0xFF, 1 << 30, true},     // another value at the same place
    {310 * kKiB + 1, 0x01, 1 << 30, true},    // the single byte between
    {400 * kKiB, 0xFF, 1 << 30, true},     // the next run, from its middle
    {400 * kKiB, 0xFF, 1 << 30, false},
    {310 * kKiB + 2, 0xFF, 10, false},     // right behind a kept run's first byte
    {520 * kKiB, 0x00, 1 << 30, true},     // the run that reaches the end of the file
    {700 * kKiB, 0x00, 1 << 30, true},
    {915 * kKiB, 0x00, 100 * kKiB, false},
    {915 * kKiB, 0x00, 1 << 30, false},
    {916 * kKiB, 0x00, 1 << 30, false},    // at the end of the file
    {300 * kKiB, 0x00, 5, true},           // short limits
    {300 * kKiB, 0x00, 5, false},
};

TEST(ByteRuns, KeptRunsGiveWhatAFreshReaderMeasures)
{
    ScratchDirectory dir;
    const std::string path = dir.write("runs.bin", runsAndNoise());
    ScanBuffer keeping(path, 1 << 20);
    for (const Question& q : kQuestions) {
        ScanBuffer fresh(path, 1 << 20);
        EXPECT_EQ(bytesOfValue(keeping, q.at, q.value, q.limit, q.forwards),
                  bytesOfValue(fresh, q.at, q.value, q.limit, q.forwards))
            << "at " << q.at << " value " << int(q.value) << " limit " << q.limit << (q.forwards ? " forwards" : " backwards");
    }
}

}  // namespace
