/*
 * Gathers consecutive length-prefixed H.264 units from a position into a run. Each unit's length
 * leads to the next, until a unit does not fit or the run is large enough. What was gathered then
 * counts only with enough evidence: a checked slice under option "single", a minimum number of
 * units otherwise.
 */
#include "analysers/AVC1Analyser.h"

#include "analysers/AudioHandedOver.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"

namespace {
// In H.264, types 1 and 5 are the coded slices of non-IDR and IDR pictures.
bool isSliceType(std::int32_t type)
{
    return type == 1 || type == 5;
}
}

std::vector<AVC1Analyser::NalUnit> AVC1Analyser::collectRun(std::int64_t position, ScanBuffer& input)
{
    std::vector<NalUnit> run;
    std::int32_t checkedSlices = 0;
    std::int64_t runBytes = 0;
    const auto fileSize = static_cast<std::int64_t>(input.fileSize());
    for (;;) {
        // The length leaves out its own 4-byte prefix: a unit at 1000 with length 96 puts the next
        // at 1100.
        const std::int64_t offset = run.empty() ? position : run.back().offset + 4 + run.back().length;
        // Bytes another sample was found in are no unit of a run.
        if (insideFoundSample(*m_movie, offset)) break;
        const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), avc1::headBytes, m_headBytes);
        if (block.size() < avc1::minHeadBytes) {
            VANTREL_LOG(Logger::WARNING, "warning: not enough data - ofs=" << offset);
            break;
        }
        const std::uint32_t length = readBE32(block.data());
        const std::uint8_t header = block.data()[4];
        const std::int32_t type = nalUnitType(header);
        VANTREL_LOG(Logger::TRACE, "NAL ofs = " << offset << ", type = " << type << ", len = " << length << ")");
        if (!isPlausibleNal(header, length, m_sliceLengthLimit)) {
            VANTREL_LOG(Logger::DEBUG, "INVALID1");
            break;
        }
        // A unit cut off by the end of the input cannot be handed over whole.
        if (!avc1::unitJoinsRun({block.data(), block.size()}, offset, fileSize, m_sliceLengthLimit)) {
            VANTREL_LOG(Logger::DEBUG, "INVALID2");
            break;
        }
        if (m_scanInfo->single && isSliceType(type)) {
            if (!m_nalDecoder.hasSPS()) loadRefSPS();
            SliceHeaderInfo slice;
            // A slice whose header does not pass this check still joins the run but adds no
            // evidence. One that passes and then fails precheck() ends the run in front of it.
            if (m_nalDecoder.checkSliceHeader(block.data() + 4, block.size() - 4, &slice)) {
                if (!precheck(slice, length)) break;
                ++checkedSlices;
            }
        }
        run.push_back({offset, static_cast<std::int32_t>(length), header});
        runBytes += length + 4;
        // Tested after the unit was added, so the unit that crosses the limit stays in the run.
        if (runBytes > maxRunBytes) {
            VANTREL_LOG(Logger::DEBUG, "BUFSIZE reached");
            break;
        }
    }
    // Stopping early does not discard the units before the stop. An empty result means no run.
    const bool accepted = m_scanInfo->single ? checkedSlices >= 1 : run.size() >= avc1::minUnitsWithoutSingle;
    if (!accepted) run.clear();
    return run;
}
