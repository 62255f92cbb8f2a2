// The unit parses of the byte-stream parser: HevcReader's parses, run in full
// and with their findings turned into warnings for the consumers.
#include "h265/HevcParser.h"

#include "h265/HevcReader.h"
#include "h265/HevcSliceHelpers.h"

#include "core/assertion.h"

namespace HEVC {

namespace {

// Ids and values print as signed 32-bit numbers.
std::string valueText(const char* before, std::int64_t value, const char* after)
{
    // The cast keeps the low 32 bits, so a value of 4294967295 prints as -1.
    return before + std::to_string(static_cast<std::int32_t>(value)) + after;
}

}

// Made on the stack for a single parse. It keeps a plain pointer to the unit, which the caller's
// shared pointer holds alive meanwhile. The unit may be null, and then there is nothing to mark as
// failed.
HevcParser::UnitWarnings::UnitWarnings(HevcParser& parser, NALUnit* unit, const Info* info)
    : m_parser(parser), m_unit(unit), m_info(info)
{
}

// The return value steers the parse that reported the violation: true ends it, false lets it go on
// with the value as read. This is where the byte-stream path differs from HevcReader::UnitChecks,
// which returns true throughout.
bool HevcParser::UnitWarnings::violated(const SyntaxViolation& violation)
{
    // Shared by the checks after which the rest of the unit cannot be read: it warns, marks the
    // unit as failed if there is one, and ends the parse.
    const auto stop = [this](const std::string& text, WarningKind kind) {
        m_parser.onWarning(text, m_info, kind);
        if (m_unit)
            m_unit->m_processFailed = true;
        return true;
    };
    switch (violation.check) {
    case SyntaxCheck::StRpsNegativePics:
    case SyntaxCheck::StRpsPositivePics:
        // The set ends here; the unit stays usable.
        m_parser.onWarning(HevcReader::messageFor(violation), m_info, OutOfRange);
        return true;
    // Ends the set without a warning and without marking the unit.
    case SyntaxCheck::StRpsRefIndex:
        return true;
    // The slice header's layout depends on fields of its PPS and SPS, so without either of them
    // the remaining bits cannot be interpreted.
    case SyntaxCheck::SlicePpsMissing:
        return stop(valueText("Slice: slice_pic_parameter_set_id = ", violation.value,
                              ", but PPS with this id not exists"),
                    MissingParameterSet);
    case SyntaxCheck::SliceSpsMissing:
        return stop(valueText("Slice: pps_seq_parameter_set_id = ", violation.value,
                              ", but SPS with this id not exists"),
                    MissingParameterSet);
    case SyntaxCheck::PocLsbLength:
        return stop("Slice: pic_order_cnt_lsb size more then 32 bits", OutOfRange);
    // Only a warning: the weight table is still read and the slice is not marked as failed. A
    // value of 9, for example, is reported and kept.
    case SyntaxCheck::LumaLog2WeightDenom:
        m_parser.onWarning(valueText("pred_weight_table.luma_log2_weight_denom = ", violation.value,
                                     ", but must be in range (0-7)"),
                           m_info, OutOfRange);
        return false;
    case SyntaxCheck::OffsetLen:
        return stop(valueText("offset_len_minus1 = ", violation.value, ", but must be in range (0-31)"), OutOfRange);
    default:
        // Not tested on this path: the value is kept as read.
        return false;
    }
}

// The false asks for a full parse, here and in the PPS and AUD methods. No checks object is passed
// on, so these three raise no warnings of their own through UnitWarnings.
void HevcParser::processVPS(const std::shared_ptr<VPS>& vps, BitstreamReader& reader, const Info*)
{
    HevcReader::processVPS(vps, reader, false);
}

// Calls the static parseSps with its own checks object, so violations reach the consumers as
// warnings and are not gathered as error text.
void HevcParser::processSPS(const std::shared_ptr<SPS>& sps, BitstreamReader& reader, const Info* info)
{
    UnitWarnings warnings(*this, sps.get(), info);
    HevcReader::parseSps(*sps, reader, false, warnings);
}

void HevcParser::processPPS(const std::shared_ptr<PPS>& pps, BitstreamReader& reader, const Info*)
{
    HevcReader::processPPS(pps, reader, false);
}

void HevcParser::processAUD(const std::shared_ptr<AUD>& aud, BitstreamReader& reader, const Info*)
{
    HevcReader::processAUD(aud, reader, false);
}

void HevcParser::processSEI(std::shared_ptr<SEI> sei, BitstreamReader& reader, const Info* info)
{
    // The callback captures info by pointer and is called only while parseSeiMessages runs. An
    // oversized message leads to a warning but does not mark the SEI unit as failed.
    parseSeiMessages(*sei, reader, [this, info](const std::string& text) { onWarning(text, info, OutOfRange); });
}

// The header must come first, since slice data starts where the header parse leaves the reader.
void HevcParser::processSlice(std::shared_ptr<Slice> slice, BitstreamReader& reader, const Info* info)
{
    processSliceHeader(slice, reader, info);
    processSliceData(slice, reader, info);
}

void HevcParser::processSliceHeader(std::shared_ptr<Slice> slice, BitstreamReader& reader, const Info* info)
{
    UnitWarnings warnings(*this, slice.get(), info);
    // The maps are the parser's own, so a slice resolves its ids against the sets stored before
    // it. A PPS or SPS that is not there comes back through warnings as a missing parameter set.
    HevcReader::parseSliceHeader(*slice, reader, m_ppsMap, m_spsMap, warnings);
}

// Does nothing, so after processSlice the reader stands where the header parse left it.
void HevcParser::processSliceData(std::shared_ptr<Slice>, BitstreamReader&, const Info*)
{
}

ProfileTierLevel HevcParser::processProfileTierLevel(std::uint8_t maxNumSubLayersMinus1, BitstreamReader& reader,
                                                     const Info*)
{
    return HevcReader::processProfileTierLevel(maxNumSubLayersMinus1, reader);
}

HrdParameters HevcParser::processHrdParameters(bool commonInfPresentFlag, std::uint8_t maxNumSubLayersMinus1,
                                               BitstreamReader& reader)
{
    return HevcReader::processHrdParameters(commonInfPresentFlag, maxNumSubLayersMinus1, reader);
}

SubLayerHrdParameters HevcParser::processSubLayerHrdParameters(bool sub_pic_hrd_params_present_flag,
                                                               std::uint64_t cpb_cnt_minus1, BitstreamReader& reader)
{
    return HevcReader::processSubLayerHrdParameters(sub_pic_hrd_params_present_flag, cpb_cnt_minus1, reader);
}

ScalingListData HevcParser::processScalingListData(BitstreamReader& reader)
{
    return HevcReader::processScalingListData(reader);
}

VuiParameters HevcParser::processVuiParameters(std::uint8_t sps_max_sub_layers_minus1, BitstreamReader& reader)
{
    return HevcReader::processVuiParameters(sps_max_sub_layers_minus1, reader);
}

ShortTermRefPicSet HevcParser::processShortTermRefPicSet(std::uint64_t stRpsIdx,
                                                         std::uint64_t num_short_term_ref_pic_sets,
                                                         const std::vector<ShortTermRefPicSet>& sets,
                                                         const std::shared_ptr<SPS>& sps, BitstreamReader& reader,
                                                         const Info* info)
{
    // There is no unit at hand, so a violation can produce a warning but marks nothing as failed.
    // The sps is dereferenced below and must not be null.
    UnitWarnings warnings(*this, nullptr, info);
    bool failed = false;
    return HevcReader::parseShortTermRefPicSet(stRpsIdx, num_short_term_ref_pic_sets, sets, *sps, reader, warnings,
                                               failed);
}

RefPicListModification HevcParser::processRefPicListModification(BitstreamReader& reader,
                                                                 const std::shared_ptr<Slice>& slice)
{
    // The SPS is found through the slice's PPS, so both sets must be stored before this call. The
    // assertion states that precondition.
    const SPS* sps = findSliceSps(m_ppsMap, m_spsMap, *slice);
    VANTREL_ASSERT("h265/HevcParser", "processRefPicListModification", sps);
    return HevcReader::parseRefPicListModification(reader, *slice, *sps);
}

PredWeightTable HevcParser::processPredWeightTable(BitstreamReader& reader, const std::shared_ptr<Slice>& slice)
{
    const SPS* sps = findSliceSps(m_ppsMap, m_spsMap, *slice);
    // Unlike the list modification above, a slice whose SPS is not found gives a default table,
    // and the reader does not move.
    if (!sps)
        return {};
    return HevcReader::parsePredWeightTable(reader, *slice, *sps);
}

}
