// Units whose counts claim billions of entries: each must be dropped with the
// bit reader's error (or end with its own check's text) before any list is
// sized from the count. The test program's operator new records the largest
// single request, so an oversized list shows up even where the machine could
// serve it; it can also fail one request on demand.
#include "h265/HevcReader.h"

#include "allocation_probe.h"
#include "reader_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace h265test {
// Shared by the whole process: a test zeroes it just before the call it measures and reads it
// straight after, since whatever allocates in between counts too.
std::atomic<std::size_t> g_largestAllocation{0};
std::atomic<bool> g_failNextAllocation{false};
}

using h265test::g_failNextAllocation;
using h265test::g_largestAllocation;

// The replacement pair allocates with malloc and frees with free; GCC cannot
// see that they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    // A failed compare_exchange_weak reloads seen, so the loop ends once this size is stored or
    // another thread has stored one at least as large. It runs before the failure check, so a
    // refused request is still recorded.
    std::size_t seen = g_largestAllocation.load();
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    // exchange clears the flag while reading it, so a single request fails and later ones, such as
    // those for the error text, are served.
    if (g_failNextAllocation.exchange(false))
        throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for exhausted memory here; asking for one
    // byte keeps a zero-size new valid.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

#pragma GCC diagnostic pop

namespace {

using namespace h265test;

constexpr std::uint64_t kHuge = 4294967294u;  // the largest ue(v) value
constexpr std::size_t kModestAllocation = 64 * 1024;
// Compared whole with m_errors, so the spelling and the closing separator must match the reader's
// text exactly.
constexpr const char* kEndOfData = "BitstreamReader: not enought data; ";

struct HostileCase {
    const char* name;
    std::uint32_t type;
    std::function<void(UnitBuilder&)> payload;
};

// Stops just before the layer set count, so a case goes on with ue(count). With one sub-layer a
// single ordering triple is written: 1, 0, 0.
void vpsUpToLayerSets(UnitBuilder& b)
{
    b.u(0, 4).u(3, 2).u(0, 6).u(0, 3).u(1, 1).u(0xFFFF, 16);
    writeProfileTierLevel(b);
    b.flag(true).ue(1).ue(0).ue(0).u(0, 6);
}

// Repeats the element order and default values of spsPayload but stops before the count of
// short-term sets, so a change to that order has to be made in both places.
void spsUpToShortTermSets(UnitBuilder& b, std::uint32_t log2PocLsbMinus4 = 4)
{
    b.u(0, 4).u(0, 3).u(1, 1);
    writeProfileTierLevel(b);
    b.ue(0).ue(1).ue(128).ue(96).flag(false).ue(0).ue(0).ue(log2PocLsbMinus4);
    b.flag(true).ue(4).ue(0).ue(0).ue(0).ue(2).ue(0).ue(3).ue(0).ue(0);
    b.flag(false).flag(false).flag(false).flag(false);
}

// Type and size take one byte each, so both must stay below 255, which would announce a further
// byte. The size is counted by hand: in SeiActiveSpsIds, 6 bits plus 63 for ue(kHuge) make 69,
// hence 9 bytes.
void sei(UnitBuilder& b, std::uint8_t type, std::uint8_t size, const std::function<void(UnitBuilder&)>& payload)
{
    b.u(type, 8).u(size, 8);
    payload(b);
}

const HostileCase kHostileCases[] = {
    {"VpsLayerSets", 32, [](UnitBuilder& b) { vpsUpToLayerSets(b); b.ue(kHuge); }},
    {"VpsHrdEntries", 32,
     [](UnitBuilder& b) {
         vpsUpToLayerSets(b);
         b.ue(0).flag(true).u(1, 32).u(25, 32).flag(false).ue(kHuge);
     }},
    {"SpsShortTermSets", 33, [](UnitBuilder& b) { spsUpToShortTermSets(b); b.ue(kHuge); }},
    {"SpsLongTermCandidates", 33,
     [](UnitBuilder& b) { spsUpToShortTermSets(b); b.ue(0).flag(true).ue(kHuge); }},
    {"SpsCpbCount", 33,
     [](UnitBuilder& b) {
         spsUpToShortTermSets(b);
         b.ue(0).flag(false).flag(false).flag(false).flag(true);  // VUI
         b.flags({0, 0, 0, 0, 0, 0, 0, 0}).flag(true).u(1, 32).u(25, 32).flag(false).flag(true);
         b.flags({1, 0, 0}).u(0, 4).u(0, 4).u(0, 15);  // NAL HRD
         // Neither form of fixed rate and no low delay: this is the path on which the CPB count is
         // coded. With low delay on, the count would be absent.
         b.flag(false).flag(false).flag(false).ue(kHuge);
     }},
    {"SpsPocLsbOfSeventeenBits", 33, [](UnitBuilder& b) { spsUpToShortTermSets(b, 13); b.ue(0); }},
    {"PpsTileProduct", 34,
     [](UnitBuilder& b) {
         b.ue(0).ue(0).flags({0, 0}).u(0, 3).flags({0, 0}).ue(0).ue(0).se(0).flags({0, 0, 0}).se(0).se(0);
         // Spacing is not uniform, so column and row sizes would have to be listed. Each count
         // becomes 4294967295 once 1 is added, and the product of the two taken in 32 bits wraps
         // to 1, which would look like a tiny list.
         b.flags({0, 0, 0, 0}).flag(true).flag(false).ue(kHuge).ue(kHuge).flag(false);
     }},
    {"PpsDefaultReferenceIndex", 34,
     [](UnitBuilder& b) { b.ue(0).ue(0).flags({0, 0}).u(0, 3).flags({0, 0}).ue(kHuge).ue(0).se(0); }},
    {"SeiToneMapIntervals", 39,
     [](UnitBuilder& b) {
         sei(b, 23, 3, [](UnitBuilder& p) { p.ue(0).flag(false).flag(false).u(8, 8).u(24, 8).ue(2); });
     }},
    {"SeiToneMapSixteenBitTarget", 39,
     [](UnitBuilder& b) {
         // A 16-bit target stands for 65536 intervals. Even at one byte apiece that list would
         // miss the strict limit of 64 * 1024, so this smaller case still reveals a list sized too
         // early.
         sei(b, 23, 3, [](UnitBuilder& p) { p.ue(0).flag(false).flag(false).u(8, 8).u(16, 8).ue(2); });
     }},
    {"SeiSopEntries", 39,
     [](UnitBuilder& b) { sei(b, 128, 4, [](UnitBuilder& p) { p.ue(0).ue(32766); }); }},
    {"SeiActiveSpsIds", 39,
     [](UnitBuilder& b) { sei(b, 129, 9, [](UnitBuilder& p) { p.u(0, 6).ue(kHuge); }); }},
    {"SeiKneePoints", 39,
     [](UnitBuilder& b) {
         sei(b, 141, 26, [](UnitBuilder& p) { p.ue(0).flag(false).flag(false).u(0, 32).u(0, 32).u(0, 32).u(0, 32).ue(kHuge); });
     }},
    {"SeiFilterTaps", 39,
     [](UnitBuilder& b) {
         sei(b, 140, 11, [](UnitBuilder& p) { p.u(1, 8).u(0, 8).flag(false).ue(0).ue(1).ue(kHuge); });
     }},
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HevcHostileUnit : public testing::TestWithParam<HostileCase> {};

TEST_P(HevcHostileUnit, IsDroppedWithTheReadersErrorBeforeSizingAList)
{
    const auto& c = GetParam();
    HevcReader reader;
    loadParameterSets(reader, {}, {});
    // The map copies hold shared pointers, so the comparisons below test object identity, and the
    // old objects stay alive so that a replacement cannot reuse their address. The primed sets
    // have id 0, as the hostile SPS and PPS do, so storing one of those would show.
    const auto vpsBefore = reader.m_vpsMap;
    const auto spsBefore = reader.m_spsMap;
    const auto ppsBefore = reader.m_ppsMap;
    UnitBuilder b;
    c.payload(b);
    b.trailing();
    const auto unit = b.unit(c.type);
    // Reset after the unit is built, so that the builder's own buffers do not count.
    g_largestAllocation = 0;
    EXPECT_FALSE(reader.processNALUnit(unit.data(), unit.size(), c.type, false)) << "parsed";
    EXPECT_LT(g_largestAllocation.load(), kModestAllocation);
    EXPECT_EQ(reader.m_errors, kEndOfData);
    EXPECT_TRUE(reader.m_vpsMap == vpsBefore);
    EXPECT_TRUE(reader.m_spsMap == spsBefore) << "the primed SPS was replaced";
    EXPECT_TRUE(reader.m_ppsMap == ppsBefore) << "the primed PPS was replaced";
}

INSTANTIATE_TEST_SUITE_P(Table, HevcHostileUnit, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

class HevcHostileSlice : public testing::Test {
protected:
    void parse(const SpsOptions& sps, const PpsOptions& pps, const std::function<void(UnitBuilder&)>& header)
    {
        loadParameterSets(m_reader, sps, pps);
        UnitBuilder b;
        header(b);
        b.trailing();
        const auto unit = b.unit(1);
        g_largestAllocation = 0;
        m_unit = m_reader.processNALUnit(unit.data(), unit.size(), 1, true);
        m_slice = std::dynamic_pointer_cast<HEVC::Slice>(m_unit);
        EXPECT_LT(g_largestAllocation.load(), kModestAllocation);
    }

    HevcReader m_reader;
    std::shared_ptr<HEVC::NALUnit> m_unit;
    std::shared_ptr<HEVC::Slice> m_slice;
};

TEST_F(HevcHostileSlice, FourBillionLongTermPictures)
{
    SpsOptions sps;
    sps.long_term_present = true;
    parse(sps, {}, [](UnitBuilder& b) { b.flag(true).ue(0).ue(2).u(0, 8).flag(false).ue(0).ue(0).ue(kHuge); });
    EXPECT_FALSE(m_unit);
    EXPECT_EQ(m_reader.m_errors, kEndOfData);
}

TEST_F(HevcHostileSlice, CodingTreeBlocksOfTwoToTheFortieth)
{
    SpsOptions sps;
    // 37 + 3 + 0 gives blocks of 2^40 samples. The slice below is not the first of its picture, so
    // its address has to be read, and the width of that address depends on the block size.
    sps.log2_min_cb_minus3 = 37;
    sps.log2_diff_max_min_cb = 0;
    parse(sps, {}, [](UnitBuilder& b) { b.flag(false).ue(0).u(0, 32); });
    EXPECT_EQ(m_reader.m_spsMap.at(0)->log2_min_luma_coding_block_size_minus3, 37u);
    EXPECT_FALSE(m_unit);
    EXPECT_EQ(m_reader.m_errors, kEndOfData);
}

TEST_F(HevcHostileSlice, FourBillionEntryPointsFailTheirBound)
{
    PpsOptions pps;
    pps.entropy_sync = true;
    // With entropy_sync the limit follows the rows of blocks: 96 / 32 = 3 rows allow 2 entry
    // points. The count 4294967294 prints as -2 in signed 32 bits. Unlike an end of data, this
    // failed check still returns a slice.
    parse({}, pps, [](UnitBuilder& b) { b.flag(true).ue(0).ue(2).u(0, 8).flag(false).ue(0).ue(0).se(0).ue(kHuge); });
    ASSERT_TRUE(m_slice);
    EXPECT_EQ(m_reader.m_errors, "num_entry_point_offsets=-2, but must be in range (0-2); ");
}

TEST_F(HevcHostileSlice, ExtensionLongerThanTheUnit)
{
    PpsOptions pps;
    pps.slice_header_extension = true;
    parse({}, pps, [](UnitBuilder& b) { b.flag(true).ue(0).ue(2).u(0, 8).flag(false).ue(0).ue(0).se(0).ue(256); });
    EXPECT_FALSE(m_unit);
    EXPECT_EQ(m_reader.m_errors, kEndOfData);
}

TEST(HevcFailedAllocation, DropsTheUnitAndKeepsTheStoredSet)
{
    HevcReader reader;
    loadParameterSets(reader, {}, {});
    const auto stored = reader.m_spsMap.at(0);
    SpsOptions wider;
    wider.width = 256;
    const auto unit = spsPayload(wider).unit(33);
    // Armed once the unit is built, so the failure hits the reader's own first request. It is
    // cleared after the call because a flag left standing would make some unrelated new throw.
    g_failNextAllocation = true;
    EXPECT_FALSE(reader.processNALUnit(unit.data(), unit.size(), 33, false));
    g_failNextAllocation = false;
    EXPECT_EQ(reader.m_errors, std::string(std::bad_alloc().what()) + "; ");
    EXPECT_EQ(reader.m_spsMap.at(0), stored);
    EXPECT_EQ(stored->pic_width_in_luma_samples, 128u);
}

}

namespace {

TEST(HevcHostileSei, ManySmallMessagesTakeOneWalkOverTheUnit)
{
    // Each message is an empty filler payload: two bytes. A loop that looked
    // for the unit's end from every message would take minutes here.
    constexpr std::size_t kMessages = 200000;
    UnitBuilder b;
    // The bytes alternate 3, 0, 3, 0, so no two zeros meet and no emulation prevention is needed.
    // Searching for the end from each message would scan 200000 bytes on average, about 40 billion
    // steps in total.
    for (std::size_t i = 0; i < kMessages; ++i)
        b.u(3, 8).u(0, 8);
    b.trailing();
    HevcReader reader;
    const auto sei = parseAs<HEVC::SEI>(reader, b, 39);
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->sei_message.size(), kMessages);
    EXPECT_EQ(reader.m_errors, "");
}

}
