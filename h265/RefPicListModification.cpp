/*
 * Resets both lists and their flags by assigning a fresh object.
 */
#include "h265/RefPicListModification.h"

namespace HEVC {

void RefPicListModification::toDefault()
{
    *this = RefPicListModification();
}

}
