#include "app/analyser_lineup.h"

#include "analysers/audio/aac/AACAnalyser.h"
#include "analysers/video/AVC1Analyser.h"
#include "analysers/atoms/AtomScanner.h"
#include "analysers/video/DVCAnalyser.h"
#include "analysers/video/HEVCAnalyser.h"
#include "analysers/video/ICODAnalyser.h"
#include "analysers/video/JPEGAnalyser.h"
#include "analysers/atoms/MDATAnalyser.h"
#include "analysers/video/MP4VAnalyser.h"
#include "analysers/video/MPEG2Analyser.h"
#include "analysers/audio/pcm/PCMAnalyser.h"
#include "analysers/video/ProResAnalyser.h"
#include "core/Options.h"
#include "movie/OutputMovie.h"
#include "qt/codec_table.h"

bool isBuilt(BuiltWhen when, const Options& options, const ScanSettings& settings)
{
    switch (when) {
    case BuiltWhen::AtomOptions:
        return options.isSet("atomdump") || options.isSet("qtrc");
    case BuiltWhen::Always:
        return true;
    case BuiltWhen::PcmWithoutQtrc:
        return !options.isSet("qtrc") && settings.pcm;
    case BuiltWhen::WithoutQtrc:
        return !options.isSet("qtrc");
    }
    return false;
}

const std::vector<AnalyserRow>& analyserLineUp()
{
    // The order decides which analyser may take a position first: a new
    // analyser's row goes where its samples must win over those after it.
    static const std::vector<AnalyserRow> rows = {
        {BuiltWhen::AtomOptions, makeAnalyser<AtomScanner>},
        {BuiltWhen::Always, makeAnalyser<MDATAnalyser>},
        {BuiltWhen::PcmWithoutQtrc, makeAnalyser<PCMAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<ICODAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<MPEG2Analyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<AVC1Analyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<HEVCAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<MP4VAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<AACAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<JPEGAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<DVCAnalyser>},
        {BuiltWhen::WithoutQtrc, makeAnalyser<ProResAnalyser>},
    };
    return rows;
}

void decideForFamily(CodecFamily family, const OutputMovie& movie, ScanSettings& settings)
{
    const bool chunksVary = family == CodecFamily::Mpeg2 || family == CodecFamily::Mpeg4;
    if (chunksVary && movie.audio.family() == CodecFamily::Aac) settings.aac = true;
}

void followFamilies(ScanInfo& scan, const OutputMovie& movie)
{
    scan.state.familyLearnt = [&scan, &movie](CodecFamily family) { decideForFamily(family, movie, scan.settings); };
}
