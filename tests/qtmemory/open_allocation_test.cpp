// What opening a movie costs in memory: every fixture reference is opened and
// read whole while a counting allocator adds up the bytes asked for. The file
// records hold what the file has, so a small movie costs little.

#include "qt/read.h"
#include "qt/records.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

std::size_t requestedBytes = 0;

void* counted(std::size_t size) noexcept
{
    requestedBytes += size;
    return std::malloc(size ? size : 1);
}

// Out of line, so that the compiler does not take free() of what operator
// new returned for a mismatch.
[[gnu::noinline]] void released(void* block) noexcept
{
    std::free(block);
}

}  // namespace

// This program's own allocator: it counts what is asked of it.
void* operator new(std::size_t size)
{
    if (void* block = counted(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}
void operator delete(void* block) noexcept
{
    released(block);
}
void operator delete[](void* block) noexcept
{
    released(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    released(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    released(block);
}

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kOpenBudget = 1 << 20;

// The sample tables grow with realloc, which the counter does not see: their
// blocks as they end up.
std::size_t tableBytes(const QTFile& file)
{
    std::size_t bytes = 0;
    for (const QTTrack& t : file.tracks) {
        bytes += std::size_t{t.stszCapacity} * sizeof *t.stsz + std::size_t{t.stcoCapacity} * sizeof *t.stco +
                 std::size_t{t.stscCapacity} * sizeof *t.stsc + std::size_t{t.sttsCapacity} * sizeof *t.stts +
                 std::size_t{t.cttsCapacity} * sizeof *t.ctts + std::size_t{t.elstCapacity} * sizeof *t.elst;
    }
    return bytes;
}

// Every reference movie of the fixtures: tests/data and each suite's data.
std::vector<std::string> fixtureReferences()
{
    std::vector<std::string> found;
    for (const std::string& name : testdata::everyFixtureName())
        if (fs::path(name).filename().string().find(".ref.") != std::string::npos) found.push_back(name);
    return found;
}

std::string nameOf(const testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class QtOpenMemory : public testing::TestWithParam<std::string> {};

TEST_P(QtOpenMemory, OpeningAReferenceTakesLessThanOneMegabyte)
{
    const std::string path = testdata::fixture(GetParam());
    requestedBytes = 0;
    QTFile* file = QTOpen(path, 0, true);
    ASSERT_NE(file, nullptr);
    const std::size_t records = requestedBytes, tables = tableBytes(*file), bytes = records + tables;
    // Something was read, so the figure covers a whole index.
    EXPECT_GT(file->trackCount, 0u);
    ASSERT_NE(file->videoTrack, nullptr);
    EXPECT_GT(file->videoTrack->sampleCount, 0u);
    QTClose(file);
    RecordProperty("bytes", std::to_string(bytes));
    std::printf("%s: %zu bytes (tables %zu)\n", GetParam().c_str(), bytes, tables);
    EXPECT_LT(bytes, kOpenBudget);
}

INSTANTIATE_TEST_SUITE_P(FixtureReferences, QtOpenMemory, testing::ValuesIn(fixtureReferences()), nameOf);

// The opposite check of the counter itself: a file record is counted, so the
// figures above are not zero by mistake.
TEST(QtOpenMemoryCounter, CountsTheFileRecord)
{
    const std::string path = testdata::fixture(fixtureReferences().front());
    requestedBytes = 0;
    QTFile* file = QTOpen(path, 0, false);
    ASSERT_NE(file, nullptr);
    EXPECT_GE(requestedBytes, sizeof(QTFile));
    QTClose(file);
}

}  // namespace
