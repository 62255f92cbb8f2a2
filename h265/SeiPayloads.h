#pragma once
// The 24 SEI payload classes, by payloadType:
//   0 BufferingPeriod, 1 PicTiming, 3 FillerPayload, 5 UserDataUnregistered,
//   6 RecoveryPoint, 9 SceneInfo, 15 FullFrameSnapshot,
//   16 ProgressiveRefinementSegmentStart, 17 ProgressiveRefinementSegmentEnd,
//   23 ToneMapping, 45 FramePacking, 47 DisplayOrientation, 128 SOPDescription,
//   129 ActiveParameterSets, 131 TemporalLevel0Index, 132 DecodedPictureHash,
//   134 RegionRefreshInfo, 136 TimeCode, 137 MasteringDisplayInfo,
//   138 SegmRectFramePacking, 140 ChromaResamplingFilterHint,
//   141 KneeFunctionInfo, 142 ColourRemappingInfo, 144 ContentLightLevelInfo.
// Every other payloadType has no class and its message keeps no payload.

#include "h265/SeiColourPayloads.h"
#include "h265/SeiFramePayloads.h"
#include "h265/SeiStreamPayloads.h"
#include "h265/SeiTimingPayloads.h"
