/*
 * Holds the ordered table of analysers and the rules that switch options on or off around it. The
 * job walks the rows in order, asks isBuilt() about each and calls its factory. Both decide
 * functions change the shared ScanSettings: one before the scan from the reference, the other
 * during it, through the hook that followFamilies() installs.
 */
#include "app/analyser_lineup.h"

#include "analysers/audio/aac/AACAnalyser.h"
#include "analysers/audio/handover/InterleavedTracksHandover.h"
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
#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "qt/codec_table.h"

// With "qtrc" set only the AtomOptions and Always rows pass, so the line-up shrinks to AtomScanner
// and MDATAnalyser.
bool isBuilt(BuiltWhen when, const Options& options, const ScanSettings& settings)
{
    switch (when) {
    case BuiltWhen::AtomOptions:
        return options.isSet("atomdump") || options.isSet("qtrc");
    case BuiltWhen::Always:
        return true;
    case BuiltWhen::PcmWithoutQtrc:
        // Reads the setting, not the option, so a change to settings.pcm counts only if made
        // before the analysers are built.
        return !options.isSet("qtrc") && settings.pcm;
    case BuiltWhen::WithoutQtrc:
        return !options.isSet("qtrc");
    }
    // Reached only by a value outside the enumerators.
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
    // Only ever turns AAC on; a user's own choice of it is never undone here.
    if (chunksVary && movie.audio.family() == CodecFamily::Aac) settings.aac = true;
}

void decideForReference(const OutputMovie& movie, ScanSettings& settings)
{
    const CodecFamily family = movie.video.videoClass.family();
    const bool tracksByInterleave = (family == CodecFamily::Avc || family == CodecFamily::Hevc)
        && InterleavedTracksHandover::wanted(movie);
    if (!tracksByInterleave || (!settings.pcm && !settings.aac)) return;
    // Must be worked out before both flags are cleared below, since it names the ones that were
    // set.
    const char* const given = settings.pcm && settings.aac ? "options -pcm and -aac" : settings.pcm ? "option -pcm" : "option -aac";
    settings.pcm = false;
    settings.aac = false;
    VANTREL_LOG(Logger::NOTICE, given << ": the reference's audio tracks are of several codecs; each chunk goes to "
                                         "its own track by the reference's interleave, as without the option");
}

void followFamilies(ScanInfo& scan, const OutputMovie& movie)
{
    // The hook keeps references, so scan and movie must outlive it or it must be cleared first.
    scan.state.familyLearnt = [&scan, &movie](CodecFamily family) { decideForFamily(family, movie, scan.settings); };
}
