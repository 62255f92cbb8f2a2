// The byte-stream walk of H.265 Annex B, the dispatch of each unit, and the
// consumers that receive units and warnings.
#include "h265/HevcParser.h"

#include "h265/NalUnitDispatch.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace HEVC {

namespace {

constexpr std::uint64_t kStartCodeSearchFrom = 3;
constexpr std::uint64_t kMaxTrailingZeros = 3;

// The length of the start code at pos (00 00 01 or 00 00 00 01), 0 for none;
// pos + 3 lies inside the buffer.
std::uint64_t startCodeLength(const std::uint8_t* data, std::uint64_t pos)
{
    if (data[pos] != 0 || data[pos + 1] != 0)
        return 0;
    if (data[pos + 2] == 1)
        return 3;
    return data[pos + 2] == 0 && data[pos + 3] == 1 ? 4 : 0;
}

// The next start code at or after pos, or size when none follows.
std::uint64_t nextStartCode(const std::uint8_t* data, std::uint64_t size, std::uint64_t pos)
{
    for (; pos + 3 < size; ++pos) {
        if (startCodeLength(data, pos) != 0)
            return pos;
    }
    return size;
}

std::uint64_t trailingZeros(const std::uint8_t* data, std::uint64_t size)
{
    std::uint64_t zeros = 0;
    while (zeros < std::min(size, kMaxTrailingZeros) && data[size - 1 - zeros] == 0)
        ++zeros;
    return zeros;
}

}

std::uint64_t HevcParser::process(const std::uint8_t* data, std::uint64_t size, std::uint64_t baseOffset)
{
    std::uint64_t lastPos = 0;
    bool lastFailed = false;
    for (std::uint64_t pos = nextStartCode(data, size, 0); pos < size;) {
        const std::uint64_t unitStart = pos + startCodeLength(data, pos);
        // A unit ends where the next start code begins: its parse never
        // takes the next unit's bytes for its own.
        const std::uint64_t next = nextStartCode(data, size, pos + kStartCodeSearchFrom);
        const Info info{baseOffset + pos};
        // A damaged unit, whatever it throws (a failed allocation too), is
        // reported and skipped; the units after it are still worth reading.
        try {
            processNALUnit(data + unitStart, next - unitStart, &info);
            lastPos = pos;
            lastFailed = false;
        } catch (const std::exception& error) {
            std::cerr << pos << " " << error.what() << '\n';
            lastFailed = true;
        }
        pos = next;
    }
    return lastFailed ? lastPos : size - trailingZeros(data, size);
}

void HevcParser::addConsumer(Consumer* consumer)
{
    m_consumers.push_back(consumer);
}

void HevcParser::removeConsumer(Consumer* consumer)
{
    m_consumers.remove(consumer);
}

void HevcParser::onWarning(const std::string& text, const Info* info, WarningKind kind)
{
    // A copy, so that a consumer may add or remove consumers from its call.
    const std::vector<Consumer*> consumers(m_consumers.begin(), m_consumers.end());
    for (Consumer* consumer : consumers)
        consumer->onWarning(text, info, kind);
}

void HevcParser::processNALUnit(const std::uint8_t* data, std::uint64_t size, const Info* info)
{
    BitstreamReader reader(data, size);
    const std::uint32_t nal_unit_type = processNALUnitHeader(reader);
    const std::shared_ptr<NALUnit> unit = parseNALUnit(nal_unit_type, reader, info);
    const std::vector<Consumer*> consumers(m_consumers.begin(), m_consumers.end());
    for (Consumer* consumer : consumers)
        consumer->onNALUnit(unit, info);
}

std::uint32_t HevcParser::processNALUnitHeader(BitstreamReader& reader)
{
    reader.readBits(1);  // forbidden_zero_bit
    const std::uint32_t nal_unit_type = reader.readBits(6);
    reader.readBits(6);  // nuh_layer_id
    reader.readBits(3);  // nuh_temporal_id_plus1
    return nal_unit_type;
}

std::shared_ptr<NALUnit> HevcParser::parseNALUnit(std::uint32_t nal_unit_type, BitstreamReader& reader,
                                                  const Info* info)
{
    struct Parse {
        HevcParser& parser;
        BitstreamReader& reader;
        const Info* info;

        void operator()(const std::shared_ptr<Slice>& slice) const
        {
            parser.processSlice(slice, reader, info);
            parser.m_lastSlice = slice;
        }
        void operator()(const std::shared_ptr<VPS>& vps) const
        {
            processVPS(vps, reader, info);
            parser.m_vpsMap[vps->vps_video_parameter_set_id] = vps;
        }
        void operator()(const std::shared_ptr<SPS>& sps) const
        {
            parser.processSPS(sps, reader, info);
            parser.m_spsMap[sps->sps_seq_parameter_set_id] = sps;
        }
        void operator()(const std::shared_ptr<PPS>& pps) const
        {
            processPPS(pps, reader, info);
            parser.m_ppsMap[pps->pps_pic_parameter_set_id] = pps;
        }
        void operator()(const std::shared_ptr<AUD>& aud) const { processAUD(aud, reader, info); }
        void operator()(const std::shared_ptr<SEI>& sei) const { parser.processSEI(sei, reader, info); }
    };
    return dispatchNALUnit(nal_unit_type, Parse{*this, reader, info});
}

}
