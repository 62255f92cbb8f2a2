#pragma once
// The parameter merge of a scan job: what the options give first, then each
// source fills only what is still unset; the input's own header before the
// reference, or the other way round with option "refprio".

#include <string>

class Options;
class RefFile;
struct AudioParams;
struct VideoParams;

void mergeParameters(VideoParams& video, AudioParams& audio, const Options& options, const RefFile& reference,
    const std::string& inputFile);
