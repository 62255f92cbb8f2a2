#pragma once
// Parses one H.265 NAL unit of a known type into the HEVC model, keeps the
// video, sequence and picture parameter sets by id for the units that follow,
// and records every problem as text ("message; " each).
//
// A count that H.265 forbids or that the unit cannot hold ends the unit with
// the bit reader's end-of-data error. processNALUnit catches that, the bit
// reader's other errors and failed allocations per unit: the unit is dropped,
// its text is recorded, and the parameter-set maps stay as they were. The
// payload parsers below still throw; their callers catch per unit.

#include "h265/BitstreamReader.h"
#include "h265/Hevc.h"
#include "h265/HevcSyntaxChecks.h"

#include "core/assertion.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HevcReader {
public:
    using VpsMap = std::map<std::uint32_t, std::shared_ptr<HEVC::VPS>>;
    using SpsMap = std::map<std::uint32_t, std::shared_ptr<HEVC::SPS>>;
    using PpsMap = std::map<std::uint32_t, std::shared_ptr<HEVC::PPS>>;

    // data starts at the 2-byte NAL unit header; size counts the whole unit.
    // Null when the unit's parse threw; otherwise m_processFailed tells
    // whether a check failed.
    std::shared_ptr<HEVC::NALUnit> processNALUnit(const std::uint8_t* data, std::uint64_t size,
                                                  std::uint32_t nal_unit_type, bool partial);

    // partial stops a VPS before its timing information and an SPS after
    // scaling_list_enabled_flag.
    static void processVPS(const std::shared_ptr<HEVC::VPS>& vps, BitstreamReader& reader, bool partial);
    void processSPS(const std::shared_ptr<HEVC::SPS>& sps, BitstreamReader& reader, bool partial);
    static void processPPS(const std::shared_ptr<HEVC::PPS>& pps, BitstreamReader& reader, bool partial);
    void processSliceHeader(const std::shared_ptr<HEVC::Slice>& slice, BitstreamReader& reader, bool partial);
    static void processAUD(const std::shared_ptr<HEVC::AUD>& aud, BitstreamReader& reader, bool partial);
    void processSEI(std::shared_ptr<HEVC::SEI> sei, BitstreamReader& reader, bool partial);

    static HEVC::ProfileTierLevel processProfileTierLevel(std::uint8_t maxNumSubLayersMinus1, BitstreamReader& reader);
    static HEVC::HrdParameters processHrdParameters(bool commonInfPresentFlag, std::uint8_t maxNumSubLayersMinus1,
                                                    BitstreamReader& reader);
    static HEVC::SubLayerHrdParameters processSubLayerHrdParameters(bool sub_pic_hrd_params_present_flag,
                                                                    std::uint64_t cpb_cnt_minus1,
                                                                    BitstreamReader& reader);
    static HEVC::ScalingListData processScalingListData(BitstreamReader& reader);
    HEVC::ShortTermRefPicSet processShortTermRefPicSet(std::uint64_t stRpsIdx, std::uint64_t num_short_term_ref_pic_sets,
                                                       const std::vector<HEVC::ShortTermRefPicSet>& sets,
                                                       const std::shared_ptr<HEVC::SPS>& sps, BitstreamReader& reader,
                                                       const std::shared_ptr<HEVC::NALUnit>& unit);
    static HEVC::VuiParameters processVuiParameters(std::uint8_t sps_max_sub_layers_minus1, BitstreamReader& reader);

    // The slice's PPS and SPS must be in the maps.
    HEVC::RefPicListModification processRefPicListModification(BitstreamReader& reader,
                                                               const std::shared_ptr<HEVC::Slice>& slice);
    HEVC::PredWeightTable processPredWeightTable(BitstreamReader& reader, const std::shared_ptr<HEVC::Slice>& slice);
    static std::int32_t maxCollocatedRefIdx(const std::shared_ptr<HEVC::Slice>& slice);
    // Clamped to the largest i32 where the true bound is larger.
    static std::int32_t maxNumEntryPointOffsets(const std::shared_ptr<HEVC::PPS>& pps, std::uint32_t PicHeightInCtbsY);
    static std::int32_t floorLog2(std::uint32_t x);

    void rangeError(const std::shared_ptr<HEVC::Slice>& slice, const std::string& name, std::int32_t value,
                    std::int32_t max, std::int32_t min);
    void addError(const std::string& message, const std::shared_ptr<HEVC::NALUnit>& unit);
    void addSeiError(const std::string& message);

    template <typename... Args>
    static std::string string_format(const char* format, Args... args);

    // The parses themselves, shared with the byte-stream parser: they report
    // what they find through checks instead of recording text.
    static void parseSps(HEVC::SPS& sps, BitstreamReader& reader, bool partial, HEVC::SyntaxChecks& checks);
    // failed is set when a check ended the set's parse.
    static HEVC::ShortTermRefPicSet parseShortTermRefPicSet(std::uint64_t stRpsIdx,
                                                            std::uint64_t num_short_term_ref_pic_sets,
                                                            const std::vector<HEVC::ShortTermRefPicSet>& sets,
                                                            const HEVC::SPS& sps, BitstreamReader& reader,
                                                            HEVC::SyntaxChecks& checks, bool& failed);
    // Looks the parameter sets up without inserting.
    static void parseSliceHeader(HEVC::Slice& slice, BitstreamReader& reader, const PpsMap& ppsMap,
                                 const SpsMap& spsMap, HEVC::SyntaxChecks& checks);
    static HEVC::RefPicListModification parseRefPicListModification(BitstreamReader& reader, const HEVC::Slice& slice,
                                                                    const HEVC::SPS& sps);
    static HEVC::PredWeightTable parsePredWeightTable(BitstreamReader& reader, const HEVC::Slice& slice,
                                                      const HEVC::SPS& sps);
    static std::int64_t entryPointBound(const HEVC::PPS& pps, std::uint32_t PicHeightInCtbsY);
    static std::int32_t collocatedRefIdxBound(const HEVC::Slice& slice);

    // The text this reader records for a violation; empty for none.
    static std::string messageFor(const HEVC::SyntaxViolation& violation);

    std::string m_errors;
    VpsMap m_vpsMap;
    SpsMap m_spsMap;
    PpsMap m_ppsMap;

private:
    // The dispatch itself; its exceptions leave it.
    std::shared_ptr<HEVC::NALUnit> parseNALUnit(BitstreamReader& reader, std::uint32_t nal_unit_type, bool partial);
    // One unit of each class parsed, and a parameter set stored by its id.
    void parseUnit(const std::shared_ptr<HEVC::Slice>& slice, BitstreamReader& reader, bool partial);
    void parseUnit(const std::shared_ptr<HEVC::VPS>& vps, BitstreamReader& reader, bool partial);
    void parseUnit(const std::shared_ptr<HEVC::SPS>& sps, BitstreamReader& reader, bool partial);
    void parseUnit(const std::shared_ptr<HEVC::PPS>& pps, BitstreamReader& reader, bool partial);
    void parseUnit(const std::shared_ptr<HEVC::AUD>& aud, BitstreamReader& reader, bool partial);
    void parseUnit(const std::shared_ptr<HEVC::SEI>& sei, BitstreamReader& reader, bool partial);
    void appendError(const std::string& message);

    // Records each violation as error text against one unit and ends its parse.
    class UnitChecks final : public HEVC::SyntaxChecks {
    public:
        UnitChecks(HevcReader& reader, std::shared_ptr<HEVC::NALUnit> unit);
        bool violated(const HEVC::SyntaxViolation& violation) override;

    private:
        HevcReader& m_reader;
        std::shared_ptr<HEVC::NALUnit> m_unit;
    };

    static bool parseIndependentSliceFields(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                            const HEVC::SPS& sps, HEVC::SyntaxChecks& checks);
    static bool parseInterSliceFields(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                      const HEVC::SPS& sps, HEVC::SyntaxChecks& checks);
    static bool parseQpAndFilterFields(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                       const HEVC::SPS& sps, HEVC::SyntaxChecks& checks);
    static bool parseEntryPoints(HEVC::Slice& slice, BitstreamReader& reader, const HEVC::PPS& pps,
                                 std::uint32_t PicHeightInCtbsY, HEVC::SyntaxChecks& checks);
};

template <typename... Args>
std::string HevcReader::string_format(const char* format, Args... args)
{
    // Nearly every message fits the first try; a longer one is written again.
    std::string text(128, '\0');
    const int length = std::snprintf(text.data(), text.size(), format, args...);
    VANTREL_ASSERT("h265/HevcReader", "string_format", length >= 0);
    if (static_cast<std::size_t>(length) >= text.size()) {
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, args...);
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}
