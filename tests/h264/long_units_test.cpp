// SEI and filler units as long as a picture are taken only when they are
// what the format makes of them: bytes of another kind that read as a
// length and an SEI header byte must not swallow the pictures they span.

#include "h264/LongUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A message's type or size as the format writes it: 0xFF bytes, then the rest.
void number(Bytes& out, std::uint32_t value)
{
    for (; value >= 255; value -= 255) out.push_back(0xFF);
    out.push_back(static_cast<std::uint8_t>(value));
}

// An SEI unit of user data messages with payloads of these sizes, each
// payload from `fill`, escaped as the format escapes it.
Bytes sei(const std::vector<std::uint32_t>& sizes, std::uint8_t fill)
{
    Bytes rbsp;
    for (const std::uint32_t size : sizes) {
        number(rbsp, 5);
        number(rbsp, size);
        for (std::uint32_t i = 0; i < size; ++i) rbsp.push_back(i % 3 == 2 ? 1 : fill);
    }
    rbsp.push_back(0x80);
    Bytes unit {0x06};
    std::uint32_t zeros = 0;
    for (const std::uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}

// Reads the unit a few bytes at a time, as the input may deliver it.
long_units::UnitBytes reader(const Bytes& unit)
{
    return [&unit](std::uint32_t offset, std::uint32_t count) {
        if (offset >= unit.size()) return std::span<const std::uint8_t>();
        count = std::min<std::uint32_t>({count, 700, static_cast<std::uint32_t>(unit.size()) - offset});
        return std::span<const std::uint8_t>(unit.data() + offset, count);
    };
}

TEST(LongUnits, AnSeiIsTakenWhenItsMessagesFillIt)
{
    const Bytes oneMessage = sei({1000}, 0x41);
    const Bytes escaped = sei({600, 900}, 0x00);  // an escape every third byte
    ASSERT_GT(escaped.size(), 1600u);
    Bytes cutShort = oneMessage;
    cutShort.erase(cutShort.begin() + 500);
    Bytes noTrailingBits = oneMessage;
    noTrailingBits.back() = 0x81;
    const Bytes tooMany = sei(std::vector<std::uint32_t>(long_units::maxMessages + 1, 12), 0x41);
    const struct {
        const char* what;
        const Bytes& unit;
        std::uint32_t length;
        bool fills;
    } cases[] = {
        {"one message", oneMessage, static_cast<std::uint32_t>(oneMessage.size()), true},
        {"two messages with escapes", escaped, static_cast<std::uint32_t>(escaped.size()), true},
        {"a length past its messages", oneMessage, static_cast<std::uint32_t>(oneMessage.size() + 40), false},
        {"a message running past its length", cutShort, static_cast<std::uint32_t>(cutShort.size()), false},
        {"no trailing bits", noTrailingBits, static_cast<std::uint32_t>(noTrailingBits.size()), false},
        {"more messages than an SEI holds", tooMany, static_cast<std::uint32_t>(tooMany.size()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(long_units::seiMessagesFill(reader(c.unit), c.length), c.fills) << c.what;
}

TEST(LongUnits, FillerIsAllOnesBytesAndItsTrailingBits)
{
    Bytes filler(2000, 0xFF);
    filler.front() = 0x0C;
    filler.back() = 0x80;
    EXPECT_TRUE(long_units::fillerBytesOnly(reader(filler), static_cast<std::uint32_t>(filler.size())));
    Bytes other = filler;
    other[1500] = 0xFE;
    EXPECT_FALSE(long_units::fillerBytesOnly(reader(other), static_cast<std::uint32_t>(other.size())));
    EXPECT_FALSE(long_units::fillerBytesOnly(reader(filler), static_cast<std::uint32_t>(filler.size() + 1)));
}

} // namespace
