/*
 * Resets the mastering display values to zero by assigning a fresh object.
 */
#include "h265/SeiColourPayloads.h"

namespace HEVC {

void MasteringDisplayInfo::toDefault()
{
    *this = MasteringDisplayInfo();
}

}
