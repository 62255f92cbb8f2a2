// The rule a reference data track's samples share, learnt from their sizes
// and heads, and the samples it tells at positions of a recording: each way
// a size is told, what is refused (no shared size rule, heads that share too
// little), what tells a sample only beside other data (zero fill alone, a
// short filler sample), and heads that are cut short or run past the room.

#include "movie/DataSampleRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Head = DataSampleRule::Head;
using Told = DataSampleRule::SizeTold;

Head head(std::vector<std::uint8_t> bytes)
{
    Head h{};
    for (std::size_t i = 0; i < bytes.size() && i < h.size(); ++i) h[i] = bytes[i];
    return h;
}

std::vector<std::uint8_t> text16(const std::string& text)
{
    std::vector<std::uint8_t> b(text.size() + 2);
    b[0] = static_cast<std::uint8_t>(text.size() >> 8);
    b[1] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), b.begin() + 2);
    return b;
}

std::vector<std::uint8_t> box32(std::uint32_t size, std::vector<std::uint8_t> rest)
{
    std::vector<std::uint8_t> b{static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// "DEVC", nested, structure size 1, `length` bytes: 8 + length padded to 4.
std::vector<std::uint8_t> klv(std::uint16_t length)
{
    return {'D', 'E', 'V', 'C', 0, 1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 'D', 'V', 'I', 'D'};
}

struct LearnCase {
    const char* name;
    std::vector<std::uint32_t> sizes;
    std::vector<std::vector<std::uint8_t>> heads;
    std::optional<Told> told;  // none: the samples cannot be told apart
    bool alone = true;         // the rule tells a sample among sound by itself
};

const std::vector<std::uint8_t> kRtmd{0x00, 0x1c, 0x01, 0x00, 0x82, 0x0a, 0x00, 0x10, 0x81, 0x00, 0x00, 0x0c};

const LearnCase kLearnCases[] = {
    {"timed_text", {13, 14}, {text16("F/2.8, SS 1"), text16("F/2.8, SS 12")}, Told::Length16},
    {"metadata_items", {40, 52}, {box32(40, {0, 0, 0, 1, '+', '4', '7', '.'}), box32(52, {0, 0, 0, 1, '+', '4', '7', '.'})},
        Told::Length32},
    {"sensor_records", {1688, 1700}, {klv(1680), klv(1692)}, Told::KeyLengthValue},
    {"one_size", {512, 512}, {kRtmd, kRtmd}, Told::Fixed},
    {"sizes_told_by_nothing", {100, 120}, {kRtmd, kRtmd}, std::nullopt},
    // Only the zero fill alike: silence holds as much, so such samples are
    // told right after other data only.
    {"zero_heads", {512, 512}, {{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8}},
        Told::Fixed, false},
    // Metadata items and an empty item of 8 bytes between them (a phone's):
    // the bytes alike are those the samples long enough to hold them share.
    {"with_filler_samples", {8, 100, 100, 8},
        {box32(8, {0, 0, 0, 0}), box32(100, {0, 0, 0, 1, 0, 0, 0, 0x5c}), box32(100, {0, 0, 0, 1, 0, 0, 0, 0x5c}),
            box32(8, {0, 0, 0, 0})},
        Told::Length32},
    {"three_bytes_alike", {512, 512}, {{1, 2, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {1, 2, 3, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        std::nullopt},
    {"no_samples", {}, {}, std::nullopt},
};

class DataSampleRuleLearn : public testing::TestWithParam<LearnCase> {};

TEST_P(DataSampleRuleLearn, TellsTheSizeRuleEverySampleKeeps)
{
    const LearnCase& c = GetParam();
    std::vector<Head> heads;
    for (const auto& h : c.heads) heads.push_back(head(h));
    const std::optional<DataSampleRule> rule = DataSampleRule::learn(c.sizes, heads);
    ASSERT_EQ(rule.has_value(), c.told.has_value());
    if (!rule) return;
    EXPECT_EQ(rule->sizeTold(), *c.told);
    EXPECT_EQ(rule->toldAlone(), c.alone);
    // Every sample of the reference is told again, and none where a byte
    // alike in them all differs.
    const std::size_t alike = rule->anchor().first;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const DataSampleRule::Found found = rule->sampleAt(c.heads[i], c.sizes[i]);
        EXPECT_EQ(found.size, c.sizes[i]) << i;
        // A filler sample shows too few of the bytes alike to stand by itself.
        EXPECT_EQ(found.alone, c.alone && c.sizes[i] > 8) << i;
        std::vector<std::uint8_t> other = c.heads[i];
        other[alike] ^= 0x40;
        EXPECT_EQ(rule->sampleAt(other, c.sizes[i]).size, 0u) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, DataSampleRuleLearn, testing::ValuesIn(kLearnCases),
    [](const testing::TestParamInfo<LearnCase>& info) { return std::string(info.param.name); });

struct SampleAtCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t room;
    std::uint32_t size;  // 0: no sample there
};

// Learnt from timed text of 13 and 14 bytes: the recording's may be half or twice as long.
const SampleAtCase kSampleAtCases[] = {
    {"as_learnt", text16("F/2.8, SS 99"), 100, 14},
    {"longer_take", text16("F/2.8, SS 1234567890123"), 100, 25},
    {"past_twice_the_largest", text16("F/2.8, SS 12345678901234567890"), 100, 0},
    {"runs_past_the_room", text16("F/2.8, SS 99"), 13, 0},
    {"other_text", text16("G/2.8, SS 99"), 100, 0},
    {"head_cut_short", {0, 10, 'F', '/'}, 100, 0},
    {"nothing_there", {}, 100, 0},
};

class DataSampleRuleSampleAt : public testing::TestWithParam<SampleAtCase> {};

TEST_P(DataSampleRuleSampleAt, TellsASampleOnlyWhereOneWholeStarts)
{
    const std::vector<std::uint32_t> sizes{13, 14};
    const std::vector<Head> heads{head(text16("F/2.8, SS 1")), head(text16("F/2.8, SS 12"))};
    const std::optional<DataSampleRule> rule = DataSampleRule::learn(sizes, heads);
    ASSERT_TRUE(rule.has_value());
    const SampleAtCase& c = GetParam();
    std::vector<std::uint8_t> shown(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(c.bytes.size(), DataSampleRule::kHeadBytes)));
    EXPECT_EQ(rule->sampleAt(shown, c.room).size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Positions, DataSampleRuleSampleAt, testing::ValuesIn(kSampleAtCases),
    [](const testing::TestParamInfo<SampleAtCase>& info) { return std::string(info.param.name); });

}  // namespace
