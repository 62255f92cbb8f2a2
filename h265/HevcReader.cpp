#include "h265/HevcReader.h"

#include <exception>
#include <utility>

namespace {

constexpr std::uint32_t kVps = 32;
constexpr std::uint32_t kSps = 33;
constexpr std::uint32_t kPps = 34;
constexpr std::uint32_t kAud = 35;
constexpr std::uint32_t kPrefixSei = 39;
constexpr std::uint32_t kSuffixSei = 40;

bool isSliceSegment(std::uint32_t type)
{
    return type <= 9 || (type >= 16 && type <= 21);
}

}

std::shared_ptr<HEVC::NALUnit> HevcReader::processNALUnit(const std::uint8_t* data, std::uint64_t size,
                                                          std::uint32_t nal_unit_type, bool partial)
{
    constexpr std::uint64_t kHeaderSize = 2;
    BitstreamReader reader(size >= kHeaderSize ? data + kHeaderSize : data,
                           size >= kHeaderSize ? size - kHeaderSize : 0);
    // One damaged unit must not end the scan of the ones after it. The maps
    // change only after a set's parse returns, so a throw leaves them as
    // they were.
    try {
        return parseNALUnit(reader, nal_unit_type, partial);
    } catch (const std::exception& error) {
        appendError(error.what());
        return nullptr;
    }
}

std::shared_ptr<HEVC::NALUnit> HevcReader::parseNALUnit(BitstreamReader& reader, std::uint32_t nal_unit_type,
                                                        bool partial)
{
    if (isSliceSegment(nal_unit_type)) {
        auto slice = std::make_shared<HEVC::Slice>(nal_unit_type);
        processSliceHeader(slice, reader, partial);
        return slice;
    }
    switch (nal_unit_type) {
    case kVps: {
        auto vps = std::make_shared<HEVC::VPS>();
        processVPS(vps, reader, partial);
        m_vpsMap[vps->vps_video_parameter_set_id] = vps;
        return vps;
    }
    case kSps: {
        auto sps = std::make_shared<HEVC::SPS>();
        processSPS(sps, reader, partial);
        m_spsMap[sps->sps_seq_parameter_set_id] = sps;
        return sps;
    }
    case kPps: {
        auto pps = std::make_shared<HEVC::PPS>();
        processPPS(pps, reader, partial);
        m_ppsMap[pps->pps_pic_parameter_set_id] = pps;
        return pps;
    }
    case kAud: {
        auto aud = std::make_shared<HEVC::AUD>();
        processAUD(aud, reader, partial);
        return aud;
    }
    case kPrefixSei:
    case kSuffixSei: {
        auto sei = std::make_shared<HEVC::SEI>(nal_unit_type);
        processSEI(sei, reader, partial);
        return sei;
    }
    default:
        return std::make_shared<HEVC::NALUnit>(nal_unit_type);
    }
}

void HevcReader::processAUD(const std::shared_ptr<HEVC::AUD>& aud, BitstreamReader& reader, bool /*partial*/)
{
    aud->pic_type = static_cast<std::uint8_t>(reader.readBits(3));
}

void HevcReader::addError(const std::string& message, const std::shared_ptr<HEVC::NALUnit>& unit)
{
    appendError(message);
    unit->m_processFailed = true;
}

void HevcReader::addSeiError(const std::string& message)
{
    appendError(message);
}

void HevcReader::appendError(const std::string& message)
{
    m_errors += message;
    m_errors += "; ";
}

HevcReader::UnitChecks::UnitChecks(HevcReader& reader, std::shared_ptr<HEVC::NALUnit> unit)
    : m_reader(reader), m_unit(std::move(unit))
{
}

bool HevcReader::UnitChecks::violated(const HEVC::SyntaxViolation& violation)
{
    // A slice whose own set failed was recorded by the set's check already.
    if (violation.check == HEVC::SyntaxCheck::SliceShortTermSet)
        return true;
    m_reader.addError(messageFor(violation), m_unit);
    return true;
}
