// libFuzzer target: arbitrary bytes parsed as one H.265 NAL unit (its type
// from the 2-byte header) by a HevcReader primed with the parameter sets of a
// libx265 fixture; SEI units also by a HevcParser that holds those sets and a
// slice, so that the payload parsers that need them run in full. The same
// bytes are then walked as a byte stream by a fresh HevcParser, and behind a
// start code by one holding the fixture's sets. Built by scripts/fuzz, not
// by CMake.

#include "h265/HevcParser.h"
#include "h265/HevcReader.h"
#include "support/file_bytes.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The parameter sets (types 32 to 34) of the fixture, loaded once.
HevcReader primedReader()
{
    const std::vector<std::uint8_t> stream = readFile(VANTREL_H265_FIXTURE);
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

// Checks what the walk hands out: units in stream order inside the buffer,
// and every warning during the parse of the unit it belongs to.
class CheckingConsumer : public HEVC::HevcParser::Consumer {
public:
    CheckingConsumer(std::uint64_t base, std::uint64_t size) : m_base(base), m_size(size) {}

    void onNALUnit(std::shared_ptr<HEVC::NALUnit> unit, const HEVC::HevcParser::Info* info) override
    {
        if (!unit || !info || info->position < m_base || info->position - m_base >= m_size)
            __builtin_trap();
        if (m_seen && info->position <= m_last)
            __builtin_trap();
        m_seen = true;
        m_last = info->position;
    }
    void onWarning(const std::string& text, const HEVC::HevcParser::Info* info,
                   HEVC::HevcParser::WarningKind kind) override
    {
        if (text.empty() || !info || info->position < m_base || info->position - m_base >= m_size)
            __builtin_trap();
        if (m_seen && info->position <= m_last)
            __builtin_trap();
        if (kind != HEVC::HevcParser::OutOfRange && kind != HEVC::HevcParser::MissingParameterSet)
            __builtin_trap();
    }

private:
    std::uint64_t m_base;
    std::uint64_t m_size;
    std::uint64_t m_last = 0;
    bool m_seen = false;
};

void walkStream(HEVC::HevcParser& parser, const std::vector<std::uint8_t>& stream)
{
    constexpr std::uint64_t kBase = 1ull << 40;
    CheckingConsumer consumer(kBase, stream.size());
    parser.addConsumer(&consumer);
    // No exception may leave the walk.
    const std::uint64_t end = parser.process(stream.data(), stream.size(), kBase);
    if (end > stream.size())
        __builtin_trap();
    parser.removeConsumer(&consumer);
}

void walkAsByteStream(const HevcReader& primed, const std::uint8_t* data, std::size_t size)
{
    HEVC::HevcParser fresh;
    walkStream(fresh, std::vector<std::uint8_t>(data, data + size));

    HEVC::HevcParser withSets;
    withSets.m_vpsMap = primed.m_vpsMap;
    withSets.m_spsMap = primed.m_spsMap;
    withSets.m_ppsMap = primed.m_ppsMap;
    std::vector<std::uint8_t> unit{0, 0, 1};
    unit.insert(unit.end(), data, data + size);
    walkStream(withSets, unit);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const HevcReader primed = primedReader();
    // The walk reports each failed unit there; the sanitizers write to the
    // descriptor itself, not through the stream.
    static const bool quiet = (std::cerr.rdbuf(nullptr), true);
    (void)quiet;
    walkAsByteStream(primed, data, size);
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
