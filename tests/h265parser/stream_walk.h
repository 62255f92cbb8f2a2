#pragma once
// A consumer that records what a HevcParser hands it, and a walk of a whole
// byte stream with what the walk wrote to the error stream.

#include "h265/HevcParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace h265test {

using HEVC::HevcParser;

constexpr std::uint64_t kBase = 1000;

struct Warning {
    std::string text;
    std::uint64_t position;
    HevcParser::WarningKind kind;
};

class Recorder : public HevcParser::Consumer {
public:
    void onNALUnit(std::shared_ptr<HEVC::NALUnit> unit, const HevcParser::Info* info) override
    {
        units.push_back(unit);
        positions.push_back(info->position);
    }
    void onWarning(const std::string& text, const HevcParser::Info* info, HevcParser::WarningKind kind) override
    {
        warnings.push_back({text, info->position, kind});
        if (onEachWarning)
            onEachWarning();
    }

    std::vector<std::uint32_t> types() const
    {
        std::vector<std::uint32_t> result;
        for (const auto& unit : units)
            result.push_back(unit->nal_unit_type);
        return result;
    }

    std::vector<std::shared_ptr<HEVC::NALUnit>> units;
    std::vector<std::uint64_t> positions;
    std::vector<Warning> warnings;
    std::function<void()> onEachWarning;
};

// The start code positions of a stream: a 00 00 01 with a zero before it is
// a four-byte start code.
inline std::vector<std::uint64_t> startCodePositions(const std::vector<std::uint8_t>& stream)
{
    std::vector<std::uint64_t> positions;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            positions.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    return positions;
}

// Units behind four-byte start codes, as encoders write parameter sets.
inline std::vector<std::uint8_t> annexB(const std::vector<std::vector<std::uint8_t>>& units)
{
    std::vector<std::uint8_t> stream;
    for (const auto& unit : units) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    return stream;
}

struct Walk {
    Recorder recorder;
    std::uint64_t result = 0;
    std::string errors;
};

inline Walk walk(HevcParser& parser, const std::vector<std::uint8_t>& stream)
{
    Walk w;
    parser.addConsumer(&w.recorder);
    testing::internal::CaptureStderr();
    w.result = parser.process(stream.data(), stream.size(), kBase);
    w.errors = testing::internal::GetCapturedStderr();
    parser.removeConsumer(&w.recorder);
    return w;
}

inline Walk walk(const std::vector<std::uint8_t>& stream)
{
    HevcParser parser;
    return walk(parser, stream);
}

}
