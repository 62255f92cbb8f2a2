#pragma once
// The whole H.265 syntax model: NAL unit classes, their sub-structures and the
// SEI messages with their payloads.

#include "h265/AUD.h"
#include "h265/HrdParameters.h"
#include "h265/NALUnit.h"
#include "h265/PPS.h"
#include "h265/PredWeightTable.h"
#include "h265/ProfileTierLevel.h"
#include "h265/RefPicListModification.h"
#include "h265/SEI.h"
#include "h265/SPS.h"
#include "h265/ScalingListData.h"
#include "h265/SeiMessage.h"
#include "h265/SeiPayloads.h"
#include "h265/ShortTermRefPicSet.h"
#include "h265/Slice.h"
#include "h265/VPS.h"
#include "h265/VuiParameters.h"
