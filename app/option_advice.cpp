/*
 * Turns the reference's layout and the run's losses into one sentence of advice, or an empty
 * string when there is nothing to suggest.
 */
#include "app/option_advice.h"

namespace {
bool littleSound(const ReferenceLayout& reference, const RunOutcome& run)
{
    // With 100 s of pictures and 1 s chunks the limit is 80 s: 78 s of sound counts as little,
    // 79.5 s does not.
    return reference.aacBetweenPictures && run.pictureSeconds > 0.0
        && run.aacSeconds + reference.chunkSeconds < littleSoundShare * run.pictureSeconds;
}
}

std::string optionAdvice(const ReferenceLayout& reference, const RunOutcome& run, GivenOptions given)
{
    const bool soundLost = littleSound(reference, run);
    if (!run.nothingFound && !run.lowCoverage && !soundLost && !run.soundBeyondPictures) return {};
    GivenOptions fits;
    fits.single = reference.picturesWantSingle;
    fits.aac = reference.aacBetweenPictures && (fits.single || soundLost);
    // Advising the set already in effect would not help.
    if ((!fits.single && !fits.aac) || (fits.single == given.single && fits.aac == given.aac)) return {};
    if (fits.single)
        return std::string("the reference's pictures are one H.264 slice each")
            + (fits.aac ? " with AAC audio between them: options \"-single -aac\" fit"
                        : ": option \"-single\" fits")
            + " such recordings";
    return "the reference has AAC audio between its pictures, little of which was found: option \"-aac\" fits such "
           "recordings";
}
