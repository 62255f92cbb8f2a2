#pragma once
// Compares the fields of parsed units with the values that ffmpeg's
// trace_headers printed for them (data/*.expected).

#include "fixture_stream.h"
#include "trace_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace h265test {

// Printed by trace_headers but not kept by the model: reserved and later
// editions' bits, payload extension and trailing bits.
inline const std::set<std::string> kNotStored = {
    "vps_base_layer_internal_flag", "vps_base_layer_available_flag", "vps_reserved_0xffff_16bits",
    "general_reserved_zero_7bits", "general_one_picture_only_constraint_flag", "general_reserved_zero_35bits",
    "general_inbld_flag", "rbsp_stop_one_bit", "rbsp_alignment_zero_bit", "alignment_bit_equal_to_one",
    "alignment_bit_equal_to_zero", "bit_equal_to_one", "bit_equal_to_zero",
};

inline std::uint64_t payloadType(const HEVC::SeiMessage& message)
{
    return 255ull * message.num_payload_type_ff_bytes + message.last_payload_type_byte;
}

inline std::uint64_t payloadSize(const HEVC::SeiMessage& message)
{
    return 255ull * message.num_payload_size_ff_bytes + message.last_payload_size_byte;
}

inline void compareFields(const ExpectedUnit& expected, const TraceFields& actual, const std::string& where)
{
    std::map<std::string, std::size_t> occurrences;
    for (const auto& [name, value] : expected.fields) {
        if (kNotStored.count(name))
            continue;
        std::int64_t parsed = 0;
        ASSERT_TRUE(actual.find(name, occurrences[name]++, parsed)) << where << ": " << name << " not parsed";
        EXPECT_EQ(parsed, value) << where << ": " << name;
    }
}

}
