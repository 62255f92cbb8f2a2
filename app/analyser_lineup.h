#pragma once
// The analysers of the tool in the order the scan loop asks them, each with
// the condition under which the scan job builds it. Adding an analyser is
// adding its row to the table.

#include <vector>

class OutputMovie;
class Options;
class ScanInfo;
class StreamAnalyser;

enum class BuiltWhen {
    AtomOptions,    // option "atomdump" or "qtrc"
    Always,
    PcmWithoutQtrc, // ScanInfo::pcm set and option "qtrc" not given
    WithoutQtrc,    // option "qtrc" not given
};

struct AnalyserRow {
    BuiltWhen when;
    StreamAnalyser* (*make)(OutputMovie* movie, ScanInfo* scanInfo);
};

template <class Analyser>
StreamAnalyser* makeAnalyser(OutputMovie* movie, ScanInfo* scanInfo)
{
    return new Analyser(movie, scanInfo);
}

bool isBuilt(BuiltWhen when, const Options& options, const ScanInfo& scanInfo);

// The tool's line-up, in order.
const std::vector<AnalyserRow>& analyserLineUp();
