// libFuzzer target: arbitrary bytes parsed as one H.265 NAL unit (its type
// from the 2-byte header) by a HevcReader primed with the parameter sets of a
// libx265 fixture; SEI units also by a HevcParser that holds those sets and a
// slice, so that the payload parsers that need them run in full. Built by
// scripts/fuzz, not by CMake.

#include "h265/HevcParser.h"
#include "h265/HevcReader.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The parameter sets (types 32 to 34) of the fixture, loaded once.
HevcReader primedReader()
{
    std::ifstream in(VANTREL_H265_FIXTURE, std::ios::binary);
    const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (stream.empty())
        throw std::runtime_error("h265 fuzz fixture missing: " VANTREL_H265_FIXTURE);
    HevcReader reader;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i + 3);
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        const std::uint32_t type = (stream[starts[k]] >> 1) & 0x3F;
        if (type >= 32 && type <= 34)
            reader.processNALUnit(stream.data() + starts[k], end - starts[k], type, false);
    }
    if (reader.m_spsMap.empty() || reader.m_ppsMap.empty())
        throw std::runtime_error("h265 fuzz fixture has no parameter sets");
    return reader;
}

void parseSeiWithState(const HevcReader& primed, std::uint32_t type, const std::vector<std::uint8_t>& unit)
{
    HEVC::HevcParser parser;
    parser.m_spsMap = primed.m_spsMap;
    parser.m_ppsMap = primed.m_ppsMap;
    parser.m_lastSlice = std::make_shared<HEVC::Slice>(1);
    HEVC::SEI sei(type);
    BitstreamReader bits(unit.data() + 2, unit.size() - 2);
    parser.parseSeiMessages(sei, bits, [](const std::string&) {});
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const HevcReader primed = primedReader();
    if (size < 1)
        return 0;
    // Each run starts from the fixture's sets; the units share their objects.
    HevcReader reader = primed;
    const std::uint32_t type = (data[0] >> 1) & 0x3F;
    // The lowest header bit (of nuh_temporal_id_plus1) picks the shortened
    // parse that the scan uses.
    const bool partial = size >= 2 && (data[1] & 1) != 0;
    // An exact copy of the input, so that the sanitizer sees any read past it.
    const std::vector<std::uint8_t> unit(data, data + size);
    // No exception may leave processNALUnit; a dropped unit leaves its text
    // and the sets as they were.
    const auto parsed = reader.processNALUnit(unit.data(), unit.size(), type, partial);
    if (!parsed && (reader.m_errors.empty() || reader.m_vpsMap != primed.m_vpsMap ||
                    reader.m_spsMap != primed.m_spsMap || reader.m_ppsMap != primed.m_ppsMap))
        __builtin_trap();
    if ((type == 39 || type == 40) && unit.size() >= 2) {
        try {
            parseSeiWithState(primed, type, unit);
        } catch (const std::runtime_error&) {
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
