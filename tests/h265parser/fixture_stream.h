#pragma once
// The committed H.265 fixtures: the NAL units of an Annex B file and the
// values that ffmpeg's trace_headers printed for them (data/*.expected).

#include "support/file_bytes.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace h265test {

// Each unit from its 2-byte header up to the next start code, trailing zero
// bytes dropped.
inline std::vector<std::vector<std::uint8_t>> splitAnnexB(const std::vector<std::uint8_t>& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::vector<std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        units.emplace_back(stream.begin() + starts[k], stream.begin() + end);
    }
    return units;
}

struct ExpectedUnit {
    std::uint32_t type = 0;
    std::vector<std::pair<std::string, std::int64_t>> fields;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seiMessages; // type, size
};

inline std::vector<ExpectedUnit> readExpected(const std::string& path)
{
    std::vector<ExpectedUnit> units;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name == "unit") {
            units.emplace_back();
            words >> units.back().type;
        } else if (name == "sei_message") {
            std::uint64_t type = 0, size = 0;
            words >> type >> size;
            units.back().seiMessages.emplace_back(type, size);
        } else if (!name.empty() && !units.empty()) {
            std::int64_t value = 0;
            words >> value;
            units.back().fields.emplace_back(name, value);
        }
    }
    return units;
}

inline std::uint32_t nalUnitType(const std::vector<std::uint8_t>& unit)
{
    return unit.empty() ? 0 : (unit[0] >> 1) & 0x3F;
}

}
