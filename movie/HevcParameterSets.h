#pragma once
// The parameter sets of a track's hvcC record, each clamped to the slot the
// container reader keeps for it, in array order.

#include "h265/HevcUtils.h"

#include <vector>

struct QTHevcConfig;

std::vector<HevcParameterSet> hevcParameterSets(const QTHevcConfig& hvcC);
