/*
 * Resets by assigning a fresh value, so fields with initialisers need no line here.
 */
#include "h265/ProfileTierLevel.h"

namespace HEVC {

void ProfileTierLevel::toDefault()
{
    *this = ProfileTierLevel();
}

}
