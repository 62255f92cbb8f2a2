#pragma once
// The analysers of the tool in the order the scan loop asks them, each with
// the condition under which the scan job builds it, and the option decisions
// made between them while the scan runs. Adding an analyser is adding its row
// to the table.

#include "analysers/ScanInfo.h"

#include <cstdint>
#include <vector>

class OutputMovie;
class Options;
class StreamAnalyser;
enum class CodecFamily : std::uint8_t;

enum class BuiltWhen {
    AtomOptions,    // option "atomdump" or "qtrc"
    Always,
    PcmWithoutQtrc, // ScanSettings::pcm set and option "qtrc" not given
    WithoutQtrc,    // option "qtrc" not given
};

struct AnalyserRow {
    BuiltWhen when;
    StreamAnalyser* (*make)(OutputMovie* movie, ScanView scan);
};

template <class Analyser>
StreamAnalyser* makeAnalyser(OutputMovie* movie, ScanView scan)
{
    return new Analyser(movie, scan);
}

bool isBuilt(BuiltWhen when, const Options& options, const ScanSettings& settings);

// What follows once an analyser knows the recording's video family: MPEG-2
// and MPEG-4 Part 2 recordings hold their AAC in chunks of varying size,
// which the AAC analyser finds rather than the video analyser's gap audio.
void decideForFamily(CodecFamily family, const OutputMovie& movie, ScanSettings& settings);
// What follows from the reference before the scan: where it holds audio
// tracks of several codecs beside H.264 or H.265 pictures, each chunk of a
// gap goes to its track by the reference's interleave. Options "pcm" and
// "aac" stand aside: their analysers search every byte for one codec and
// take the other tracks' chunks for it (a waveform read across a track of
// another format, AAC frames that decode from PCM bytes).
void decideForReference(const OutputMovie& movie, ScanSettings& settings);
// Lets the analysers of the scan tell the line-up the family they learn.
void followFamilies(ScanInfo& scan, const OutputMovie& movie);

// The tool's line-up, in order.
const std::vector<AnalyserRow>& analyserLineUp();
