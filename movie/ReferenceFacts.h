#pragma once
// The facts a repair copies from the reference (timing, time scales, sound
// layout, parameter sets), checked against what their codecs allow before
// anything uses them. A damaged reference must not invent hours of sound or
// write a setup no player opens: a fact that fails is named in a WARNING and
// either mended from another field that tells it, or unset and listed as
// refused, so that the run stops before the scan unless an option sets it.

#include <string>
#include <vector>

struct QTFile;

struct RefusedFact {
    // What is missing, as the refusal names it ("audio channel count").
    std::string what;
    // The option that sets it, without its dash; empty when none does.
    std::string option;
    // The recording's own H.265 parameter sets can stand in for it.
    bool inBandSetsServe = false;
};

// Checks and mends the file's track records in place; the facts that could
// not be mended.
std::vector<RefusedFact> checkReferenceFacts(QTFile& file);
