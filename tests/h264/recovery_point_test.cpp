// The recovery point of an H.264 SEI unit, read from the bytes an encoder
// writes: a count of 0 marks an I picture decoding can start at.

#include "h264/RecoveryPoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct SeiCase {
    const char* name;
    std::vector<std::uint8_t> unit;  // from the NAL header on
    bool recoversAtOnce;
};

// recovery_frame_cnt 0, exact match, no broken link: x264's open groups.
const std::vector<std::uint8_t> kRecoveryAtOnce = {0x06, 0x01, 0xC4};

std::vector<std::uint8_t> unit(std::vector<std::uint8_t> messages)
{
    messages.insert(messages.begin(), 0x06);
    messages.push_back(0x80);
    return messages;
}

std::vector<std::uint8_t> join(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const SeiCase kCases[] = {
    {"CountZero", unit(kRecoveryAtOnce), true},
    {"CountTwo", unit({0x06, 0x01, 0x71}), false},
    {"AfterUserData", unit(join({0x05, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x55}, kRecoveryAtOnce)),
        true},
    // A payload type past 255 takes a run of 0xFF bytes.
    {"AfterLongPayloadType", unit(join({0xFF, 0x07, 0x01, 0x00}, kRecoveryAtOnce)), true},
    // The size counts the payload without its emulation prevention bytes.
    {"AfterEmulationPrevention", unit(join({0x05, 0x03, 0x00, 0x00, 0x03, 0x01}, kRecoveryAtOnce)), true},
    {"OtherMessagesOnly", unit({0x01, 0x01, 0x80}), false},
    {"SizePastTheUnit", unit({0x06, 0x09, 0xC4}), false},
    {"EndsInsideTheType", {0x06, 0xFF, 0xFF}, false},
    {"HeaderAlone", {0x06}, false},
    {"Nothing", {}, false},
};

class RecoveryPoint : public testing::TestWithParam<SeiCase> {};

TEST_P(RecoveryPoint, CountZeroAloneMarksAKeyPicture)
{
    const SeiCase& c = GetParam();
    EXPECT_EQ(recoversAtOnce(c.unit), c.recoversAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Units, RecoveryPoint, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<SeiCase>& info) { return std::string(info.param.name); });

}  // namespace
