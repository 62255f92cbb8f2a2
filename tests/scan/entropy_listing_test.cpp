// The entropy listing: one line per block with its range in kB and its
// entropy, a progress line after each, and a cancel that stops the listing only.

#include "app/Vantrel.h"
#include "scan_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Runs calcEntropy on small scratch files and compares the captured log with the exact lines
// expected. The subclass gives the tests read access to the cancel flag and the progress value,
// and counts the progress calls. Its progress hook is also the way into a running listing: a
// cancel raised there arrives between two blocks, with no second thread needed.
class ListingVantrel : public Vantrel {
public:
    void onProgress() override
    {
        ++progressCalls;
        // Raised from inside the listing, so exactly one block has been reported when the flag is
        // seen.
        if (cancelOnFirst) cancelRequested = true;
    }
    bool cancelPending() const { return cancelRequested; }
    double lastProgress() const { return progress; }

    int progressCalls = 0;
    bool cancelOnFirst = false;
};

}

TEST(EntropyListing, ZeroFileListsZeroEntropyPerBlock)
{
    ScratchDirectory scratch;
    const std::string path = scratch.write("zeros.bin", std::vector<std::uint8_t>(3000, 0));
    ListingVantrel vantrel;
    LogCapture log;
    vantrel.calcEntropy(path, 1024);
    // 3000 bytes make two full blocks and one of 952 bytes. The last is still listed up to 3072,
    // which would be 102.4% of the file, so the progress is held at 100%.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[NOTICE] entropy          0 -          1 --        0",
                               "[INFO] progress ofs=        1024 - 34.1333%",
                               "[NOTICE] entropy          1 -          2 --        0",
                               "[INFO] progress ofs=        2048 - 68.2667%",
                               "[NOTICE] entropy          2 -          3 --        0",
                               "[INFO] progress ofs=        3072 - 100%",
                           }));
    EXPECT_EQ(vantrel.progressCalls, 3);
    EXPECT_DOUBLE_EQ(vantrel.lastProgress(), 100.0);
}

TEST(EntropyListing, BlockLargerThanTheFileIsOneLine)
{
    ScratchDirectory scratch;
    // Two byte values in equal numbers: exactly one bit per byte.
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 2);
    const std::string path = scratch.write("halves.bin", bytes);
    ListingVantrel vantrel;
    LogCapture log;
    vantrel.calcEntropy(path, 4096);
    // The value is scaled to the 8 bits of a byte: 1 bit / 8 = 0.125.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[NOTICE] entropy          0 -          4 --    0.125",
                                                     "[INFO] progress ofs=        4096 - 100%"}));
}

TEST(EntropyListing, NothingToReadListsNothing)
{
    ScratchDirectory scratch;
    const std::string empty = scratch.write("empty.bin", {});
    const std::string some = scratch.write("some.bin", patternBytes(100));
    ListingVantrel vantrel;
    LogCapture log;
    vantrel.calcEntropy(empty, 1024);
    // A block size of 0 must end the call at once, as no block would ever advance through the
    // file.
    vantrel.calcEntropy(some, 0);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(vantrel.progressCalls, 0);
}

TEST(EntropyListing, CancelStopsTheListingAndIsCleared)
{
    ScratchDirectory scratch;
    const std::string path = scratch.write("input.bin", patternBytes(5000));
    ListingVantrel vantrel;
    vantrel.cancelOnFirst = true;
    LogCapture log;
    vantrel.calcEntropy(path, 1024);
    // 5000 bytes would give five lines without the cancel.
    EXPECT_EQ(log.linesStartingWith("[NOTICE] entropy").size(), 1u);
    EXPECT_EQ(log.linesStartingWith("[NOTICE] stopped"),
              std::vector<std::string>{"[NOTICE] stopped: user cancel request"});
    // A flag left set would also cancel whatever the same object runs next.
    EXPECT_FALSE(vantrel.cancelPending());
}
