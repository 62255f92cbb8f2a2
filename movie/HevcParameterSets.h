#pragma once
// The parameter sets of a track's hvcC record, each clamped to the slot the
// container reader keeps for it, in array order.

#include "h265/HevcSyntaxChecks.h"
#include "h265/HevcUtils.h"

#include <vector>

struct QTHevcConfig;

std::vector<HevcParameterSet> hevcParameterSets(const QTHevcConfig& hvcC);

// Ends a parse at its first violation of H.265's rules, and remembers it.
class FirstViolation final : public HEVC::SyntaxChecks {
public:
    bool violated(const HEVC::SyntaxViolation&) override { return failed = true; }
    bool failed = false;
};
