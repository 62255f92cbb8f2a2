#pragma once
// Parses an H.265 byte stream (start-code delimited, H.265 Annex B): finds each
// NAL unit, parses it against the parameter sets met before it in the stream,
// and hands every unit and every warning to the registered consumers. The
// parses are HevcReader's, run with this parser's way of reporting; the SEI
// side (the sei_message( ) loop and the payload parsers of H.265 Annex D) is
// this class's own, and HevcReader runs it on a fresh instance per SEI unit.

#include "h265/BitstreamReader.h"
#include "h265/Hevc.h"
#include "h265/HevcSyntaxChecks.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace HEVC {

class HevcParser {
public:
    // Goes with each unit to the parses, the consumers and the warnings; it
    // lives for one unit only, so receivers must not keep the pointer.
    struct Info {
        std::uint64_t position = 0;  // of the unit's start code in the stream
    };

    enum WarningKind : std::uint32_t {
        OutOfRange = 1,
        MissingParameterSet = 2,
    };

    class Consumer {
    public:
        virtual ~Consumer() = default;
        virtual void onNALUnit(std::shared_ptr<NALUnit> unit, const Info* info) = 0;
        virtual void onWarning(const std::string& text, const Info* info, WarningKind kind) = 0;
    };

    HevcParser() = default;
    HevcParser(const HevcParser&) = default;
    HevcParser& operator=(const HevcParser&) = default;
    virtual ~HevcParser() = default;

    // Walks the buffer unit by unit; positions handed on are baseOffset plus
    // the buffer position. A unit whose parse fails is reported on the error
    // stream and skipped, and the walk goes on. Returns, when the last unit
    // failed, the buffer position of the start code of the unit processed
    // before it (0 for none); otherwise size less the buffer's trailing zero
    // bytes, at most three of them.
    virtual std::uint64_t process(const std::uint8_t* data, std::uint64_t size, std::uint64_t baseOffset);
    // Consumers are not owned; one registered twice is called twice.
    virtual void addConsumer(Consumer* consumer);
    // Removes every entry of the consumer.
    virtual void removeConsumer(Consumer* consumer);

    // One unit from its 2-byte header on: parsed, stored when it is a
    // parameter set or a slice, and handed to the consumers. Exceptions of
    // the parse leave it; the unit is then neither stored nor handed on.
    void processNALUnit(const std::uint8_t* data, std::uint64_t size, const Info* info);
    // Reads nal_unit_header( ) and returns nal_unit_type.
    static std::uint32_t processNALUnitHeader(BitstreamReader& reader);
    // Hands a warning to every consumer in registration order.
    void onWarning(const std::string& text, const Info* info, WarningKind kind);

    // The unit parses, each always in full; the reference picture set limits
    // and the SEI size check become warnings, the slice header's rules the
    // five warnings of processSliceHeader.
    static void processVPS(const std::shared_ptr<VPS>& vps, BitstreamReader& reader, const Info* info);
    void processSPS(const std::shared_ptr<SPS>& sps, BitstreamReader& reader, const Info* info);
    static void processPPS(const std::shared_ptr<PPS>& pps, BitstreamReader& reader, const Info* info);
    static void processAUD(const std::shared_ptr<AUD>& aud, BitstreamReader& reader, const Info* info);
    void processSEI(std::shared_ptr<SEI> sei, BitstreamReader& reader, const Info* info);
    void processSlice(std::shared_ptr<Slice> slice, BitstreamReader& reader, const Info* info);
    // Warns and stops at a missing PPS or SPS, a picture order count of 32
    // bits or more and an entry point offset wider than 32 bits; warns and
    // goes on at a weight denominator above 7. Stopping marks the slice
    // failed. The header's other rules are not tested.
    void processSliceHeader(std::shared_ptr<Slice> slice, BitstreamReader& reader, const Info* info);
    // The slice data is not parsed.
    void processSliceData(std::shared_ptr<Slice> slice, BitstreamReader& reader, const Info* info);

    static ProfileTierLevel processProfileTierLevel(std::uint8_t maxNumSubLayersMinus1, BitstreamReader& reader,
                                                    const Info* info);
    static HrdParameters processHrdParameters(bool commonInfPresentFlag, std::uint8_t maxNumSubLayersMinus1,
                                              BitstreamReader& reader);
    static SubLayerHrdParameters processSubLayerHrdParameters(bool sub_pic_hrd_params_present_flag,
                                                              std::uint64_t cpb_cnt_minus1, BitstreamReader& reader);
    static ScalingListData processScalingListData(BitstreamReader& reader);
    static VuiParameters processVuiParameters(std::uint8_t sps_max_sub_layers_minus1, BitstreamReader& reader);
    // A set above the DPB size is a warning and is returned as read so far; a
    // reference to a set outside sets ends the set's parse there.
    ShortTermRefPicSet processShortTermRefPicSet(std::uint64_t stRpsIdx, std::uint64_t num_short_term_ref_pic_sets,
                                                 const std::vector<ShortTermRefPicSet>& sets,
                                                 const std::shared_ptr<SPS>& sps, BitstreamReader& reader,
                                                 const Info* info);
    // The slice's PPS and SPS must be in the maps.
    RefPicListModification processRefPicListModification(BitstreamReader& reader,
                                                         const std::shared_ptr<Slice>& slice);
    PredWeightTable processPredWeightTable(BitstreamReader& reader, const std::shared_ptr<Slice>& slice);

    // Parses the messages of one SEI unit into sei, from the reader standing
    // right after the NAL unit header. A payload longer than what is left of
    // the unit ends the loop: its text goes to oversized and the message is
    // dropped.
    void parseSeiMessages(SEI& sei, BitstreamReader& reader,
                          const std::function<void(const std::string&)>& oversized);
    // The payload object of one message, parsed on a copy of the reader; empty
    // for payload types without a class.
    std::shared_ptr<SeiPayload> parseSeiPayload(std::uint64_t payloadType, std::uint64_t payloadSize,
                                                const BitstreamReader& reader);

    void processBufferingPeriod(std::shared_ptr<BufferingPeriod> payload, BitstreamReader& reader);
    void processPicTiming(std::shared_ptr<PicTiming> payload, BitstreamReader& reader);
    void processUserDataUnregistered(std::shared_ptr<UserDataUnregistered> payload, BitstreamReader& reader,
                                     std::uint64_t payloadSize);
    void processRecoveryPoint(std::shared_ptr<RecoveryPoint> payload, BitstreamReader& reader);
    void processSceneInfo(std::shared_ptr<SceneInfo> payload, BitstreamReader& reader);
    void processFullFrameSnapshot(std::shared_ptr<FullFrameSnapshot> payload, BitstreamReader& reader);
    void processProgressiveRefinementSegmentStart(std::shared_ptr<ProgressiveRefinementSegmentStart> payload,
                                                  BitstreamReader& reader);
    void processProgressiveRefinementSegmentEnd(std::shared_ptr<ProgressiveRefinementSegmentEnd> payload,
                                                BitstreamReader& reader);
    void processToneMapping(std::shared_ptr<ToneMapping> payload, BitstreamReader& reader);
    void processFramePacking(std::shared_ptr<FramePacking> payload, BitstreamReader& reader);
    void processDisplayOrientation(std::shared_ptr<DisplayOrientation> payload, BitstreamReader& reader);
    void processSOPDescription(std::shared_ptr<SOPDescription> payload, BitstreamReader& reader);
    void processActiveParameterSets(std::shared_ptr<ActiveParameterSets> payload, BitstreamReader& reader);
    void processTemporalLevel0Index(std::shared_ptr<TemporalLevel0Index> payload, BitstreamReader& reader);
    void processDecodedPictureHash(std::shared_ptr<DecodedPictureHash> payload, BitstreamReader& reader);
    void processRegionRefreshInfo(std::shared_ptr<RegionRefreshInfo> payload, BitstreamReader& reader);
    void processTimeCode(std::shared_ptr<TimeCode> payload, BitstreamReader& reader);
    void processMasteringDisplayInfo(std::shared_ptr<MasteringDisplayInfo> payload, BitstreamReader& reader);
    void processSegmRectFramePacking(std::shared_ptr<SegmRectFramePacking> payload, BitstreamReader& reader);
    void processChromaResamplingFilterHint(std::shared_ptr<ChromaResamplingFilterHint> payload,
                                           BitstreamReader& reader);
    void processKneeFunctionInfo(std::shared_ptr<KneeFunctionInfo> payload, BitstreamReader& reader);
    void processColourRemappingInfo(std::shared_ptr<ColourRemappingInfo> payload, BitstreamReader& reader);
    void processContentLightLevelInfo(std::shared_ptr<ContentLightLevelInfo> payload, BitstreamReader& reader);

    // Looked up without inserting: a missing id is simply missing.
    std::map<std::uint32_t, std::shared_ptr<VPS>> m_vpsMap;
    std::map<std::uint32_t, std::shared_ptr<SPS>> m_spsMap;
    std::map<std::uint32_t, std::shared_ptr<PPS>> m_ppsMap;
    std::shared_ptr<Slice> m_lastSlice;
    std::list<Consumer*> m_consumers;

private:
    std::shared_ptr<SPS> findSps(std::uint32_t id) const;
    // The unit of the type, parsed and stored.
    std::shared_ptr<NALUnit> parseNALUnit(std::uint32_t nal_unit_type, BitstreamReader& reader, const Info* info);

    // Turns the rules a parse finds broken into warnings for one unit.
    class UnitWarnings final : public SyntaxChecks {
    public:
        UnitWarnings(HevcParser& parser, NALUnit* unit, const Info* info);
        bool violated(const SyntaxViolation& violation) override;

    private:
        HevcParser& m_parser;
        NALUnit* m_unit;  // marked failed where the parse stops; may be null
        const Info* m_info;
    };
};

}
