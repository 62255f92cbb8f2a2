/*
 * Resets the coded set by assigning a fresh object, emptying its lists.
 */
#include "h265/ShortTermRefPicSet.h"

namespace HEVC {

void ShortTermRefPicSet::toDefault()
{
    *this = ShortTermRefPicSet();
}

}
