// Reads at offsets of a stdio stream on a failing card: every byte outside
// the unreadable blocks comes back, the blocks read as zeros, and each
// region is logged once and counted once however often it is read, and in
// one line however many reads it takes to cross it.

#include "core/retrying_reads.h"
#include "support/failing_stream.h"
#include "support/log_capture.h"
#include "support/param_names.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ReadAt {
    std::uint64_t offset;
    std::uint32_t size;
};

struct Region {
    std::uint64_t start;
    std::uint64_t length;
};

struct StreamReadCase {
    const char* name;
    std::size_t fileSize;
    std::vector<FailingBuffer::Range> bad;
    std::vector<ReadAt> reads;
    // In the order found.
    std::vector<Region> regions;
};

void PrintTo(const StreamReadCase& readCase, std::ostream* stream)
{
    *stream << readCase.name;
}

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

}  // namespace

class StreamReadErrors : public testing::TestWithParam<StreamReadCase> {};

TEST_P(StreamReadErrors, GiveZerosForTheUnreadableBlocksAndLogEachRegionOnce)
{
    const StreamReadCase& readCase = GetParam();
    ScratchDirectory scratch;
    const std::vector<std::uint8_t> content = randomBytes(readCase.fileSize);
    const std::string path = scratch.write("card.bin", content);
    std::unique_ptr<std::FILE, StreamCloser> stream(openFailingStream(path, readCase.bad));
    ASSERT_TRUE(stream);

    std::uint64_t unreadable = 0;
    std::vector<std::string> wantedLines;
    for (const Region& region : readCase.regions) {
        unreadable += region.length;
        wantedLines.push_back("[WARNING] read error in " + path + " at " + std::to_string(region.start) + ", " +
                              std::to_string(region.length) + " bytes: read as zeros");
    }

    LogCapture log(Logger::WARNING);
    RetryingReads reads(path, content.size());
    const StreamReads card(stream.get(), &reads);
    for (const ReadAt& at : readCase.reads) {
        std::vector<std::uint8_t> bytes(at.size, 0xAA);
        const std::uint32_t got = card.read(bytes.data(), at.offset, at.size);
        const std::uint64_t inFile = std::min<std::uint64_t>(at.size, content.size() - at.offset);
        ASSERT_EQ(got, inFile) << "read at " << at.offset;
        for (std::uint32_t i = 0; i < got; ++i) {
            const std::uint64_t offset = at.offset + i;
            // The bytes of a lost block that a read got before the error are kept.
            const auto inside = [offset](const auto& range, std::uint64_t end) { return offset >= range.start && offset < end; };
            const bool bad = std::any_of(readCase.bad.begin(), readCase.bad.end(),
                                         [&](const FailingBuffer::Range& range) { return inside(range, range.end); });
            const bool lost = std::any_of(readCase.regions.begin(), readCase.regions.end(),
                                          [&](const Region& region) { return inside(region, region.start + region.length); });
            if (bad) ASSERT_EQ(bytes[i], 0) << "unreadable byte " << offset;
            else if (!lost) ASSERT_EQ(bytes[i], content[offset]) << "readable byte " << offset;
            else ASSERT_TRUE(bytes[i] == 0 || bytes[i] == content[offset]) << "byte " << offset;
        }
    }
    // The reads are done: the region found last is told too.
    reads.logPending();
    EXPECT_EQ(log.lines(), wantedLines);
    EXPECT_EQ(reads.unreadableBytes(), unreadable);
}

INSTANTIATE_TEST_SUITE_P(
    ReadErrors, StreamReadErrors,
    testing::Values(
        StreamReadCase{"no_bad_block", 20000, {}, {{0, 20000}, {19990, 100}}, {}},
        // A few bad bytes lose their whole block; the bytes before them in the read come back.
        StreamReadCase{"block_inside_a_read", 40000, {{10000, 10010}}, {{8000, 8192}}, {{8192, 4096}}},
        // Two neighbouring blocks are one region; the read around them is whole.
        StreamReadCase{"stretch_over_a_boundary", 40000, {{12000, 13000}}, {{0, 40000}}, {{8192, 8192}}},
        // Small reads, as the atom fields are read, meet the block again and again.
        StreamReadCase{"block_read_again", 40000, {{20480, 24576}},
                       {{20480, 4}, {20484, 8}, {22000, 16}, {16384, 16384}}, {{20480, 4096}}},
        // A region grown by a read after one elsewhere is logged for its new part only.
        StreamReadCase{"region_grown_later", 40000, {{4096, 12288}}, {{5000, 8}, {30000, 8}, {0, 16384}},
                       {{4096, 4096}, {8192, 4096}}},
        // A scan crosses a region in small reads, each ending inside it: one line.
        StreamReadCase{"region_crossed_in_small_reads", 40000, {{4096, 16384}},
                       {{0, 4300}, {4300, 209}, {4509, 135}, {4644, 4000}, {8644, 1442}, {10086, 7000}, {17086, 100}},
                       {{4096, 12288}}},
        // A read that starts before the region found and reaches it grows it at its front.
        StreamReadCase{"region_grown_at_its_front", 40000, {{4096, 12288}}, {{9000, 8}, {0, 16384}}, {{4096, 8192}}},
        // Two regions with a readable block between them, crossed in small reads: two lines.
        StreamReadCase{"back_to_back_not_touching", 40000, {{4096, 8192}, {12288, 16384}},
                       {{0, 3000}, {3000, 3000}, {6000, 3000}, {9000, 3000}, {12000, 3000}, {15000, 3000}},
                       {{4096, 4096}, {12288, 4096}}},
        // The last block is cut at the end of the file.
        StreamReadCase{"last_block", 41000, {{40990, 41000}}, {{36000, 10000}}, {{40960, 40}}},
        StreamReadCase{"far_apart", 65536, {{100, 200}, {50000, 50001}}, {{0, 65536}}, {{0, 4096}, {49152, 4096}}}),
    ReadableParamName());

// A reader whose reads are done and that is not told so still logs the
// region it found last, when it ends.
TEST(ReadErrors, RegionFoundLastIsLoggedWhenTheReaderEnds)
{
    ScratchDirectory scratch;
    const std::string path = scratch.write("card.bin", randomBytes(20000));
    std::unique_ptr<std::FILE, StreamCloser> stream(openFailingStream(path, {{8192, 8200}}));
    ASSERT_TRUE(stream);
    LogCapture log(Logger::WARNING);
    {
        RetryingReads reads(path, 20000);
        std::vector<std::uint8_t> bytes(4000);
        ASSERT_EQ(StreamReads(stream.get(), &reads).read(bytes.data(), 7000, 4000), 4000u);
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[WARNING] read error in " + path + " at 8192, 4096 bytes: read as zeros"});
}
