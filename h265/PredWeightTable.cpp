/*
 * Resets a weight table by assigning a freshly constructed one, which empties all lists.
 */
#include "h265/PredWeightTable.h"

namespace HEVC {

void PredWeightTable::toDefault()
{
    *this = PredWeightTable();
}

}
