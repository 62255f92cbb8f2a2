/*
 * Resets by assigning a fresh object, leaving every nested list empty.
 */
#include "h265/ScalingListData.h"

namespace HEVC {

void ScalingListData::toDefault()
{
    *this = ScalingListData();
}

}
