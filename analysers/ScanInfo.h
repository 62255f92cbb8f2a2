#pragma once
// The scan state of one scan, owned by the scan job: the settings every
// analyser reads and the state they write. An analyser is handed a ScanView
// of it, which lets it read the settings and write the state only.

#include "analysers/ScanSettings.h"
#include "analysers/ScanState.h"

struct ScanView {
    const ScanSettings& settings;
    ScanState& state;
};

struct ScanInfo {
    ScanSettings settings;
    ScanState state;

    ScanView view() { return {settings, state}; }
};
