#pragma once
// The H.265 parser's parameter-set state and its SEI side: the sei_message( )
// loop and the payload parsers of H.265 Annex D. HevcReader runs them on a
// fresh instance per SEI unit.

#include "h265/BitstreamReader.h"
#include "h265/Hevc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace HEVC {

class HevcParser {
public:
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

private:
    std::shared_ptr<SPS> findSps(std::uint32_t id) const;
};

}
