/*
 * Runs one NAL unit from raw bytes to a parsed model object. processNALUnit steps over the header,
 * dispatch creates the object for the unit type, and the matching parseUnit overload fills it.
 * Parameter sets are then stored by id, so they must arrive before the slices that use them.
 * Problems gather in m_errors, either from a failed check, which also marks the unit, or from an
 * exception, which drops it.
 */
#include "h265/HevcReader.h"

#include "h265/NalUnitDispatch.h"

#include <exception>
#include <utility>

std::shared_ptr<HEVC::NALUnit> HevcReader::processNALUnit(const std::uint8_t* data, std::uint64_t size,
                                                          std::uint32_t nal_unit_type, bool partial)
{
    constexpr std::uint64_t kHeaderSize = 2;
    // A unit shorter than its header gets an empty reader, so the pointer is not moved past the
    // data and the size does not wrap below zero.
    BitstreamReader reader(size >= kHeaderSize ? data + kHeaderSize : data,
                           size >= kHeaderSize ? size - kHeaderSize : 0);
    // One damaged unit must not end the scan of the ones after it. The maps
    // change only after a set's parse returns, so a throw leaves them as
    // they were.
    try {
        return parseNALUnit(reader, nal_unit_type, partial);
    } catch (const std::exception& error) {
        // No unit survives a throw, so only the text is recorded.
        appendError(error.what());
        return nullptr;
    }
}

std::shared_ptr<HEVC::NALUnit> HevcReader::parseNALUnit(BitstreamReader& reader, std::uint32_t nal_unit_type,
                                                        bool partial)
{
    // The lambda is generic: the dispatcher hands it a pointer of the concrete unit class, and
    // overload resolution picks the parseUnit for it.
    return HEVC::dispatchNALUnit(nal_unit_type, [&](const auto& unit) { parseUnit(unit, reader, partial); });
}

void HevcReader::parseUnit(const std::shared_ptr<HEVC::Slice>& slice, BitstreamReader& reader, bool partial)
{
    processSliceHeader(slice, reader, partial);
}

void HevcReader::parseUnit(const std::shared_ptr<HEVC::VPS>& vps, BitstreamReader& reader, bool partial)
{
    processVPS(vps, reader, partial);
    // The id is known only once the parse has read it. A later set with the same id replaces this
    // one.
    m_vpsMap[vps->vps_video_parameter_set_id] = vps;
}

void HevcReader::parseUnit(const std::shared_ptr<HEVC::SPS>& sps, BitstreamReader& reader, bool partial)
{
    processSPS(sps, reader, partial);
    m_spsMap[sps->sps_seq_parameter_set_id] = sps;
}

void HevcReader::parseUnit(const std::shared_ptr<HEVC::PPS>& pps, BitstreamReader& reader, bool partial)
{
    processPPS(pps, reader, partial);
    m_ppsMap[pps->pps_pic_parameter_set_id] = pps;
}

void HevcReader::parseUnit(const std::shared_ptr<HEVC::AUD>& aud, BitstreamReader& reader, bool partial)
{
    processAUD(aud, reader, partial);
}

void HevcReader::parseUnit(const std::shared_ptr<HEVC::SEI>& sei, BitstreamReader& reader, bool partial)
{
    processSEI(sei, reader, partial);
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
    // Each text ends with a separator, so two errors read "a; b; ".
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
    // Ends the parse at every violation and marks the unit, which is still returned to the caller.
    m_reader.addError(messageFor(violation), m_unit);
    return true;
}
