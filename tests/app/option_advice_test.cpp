// The NOTICE after a run that lost pictures or sound names the option set
// the reference's layout calls for, and nothing after a run that lost
// nothing or already had that set.

#include "app/option_advice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected texts are compared whole, so a change of wording in optionAdvice must be repeated
// in these three constants.
const std::string kSingleAac =
    "the reference's pictures are one H.264 slice each with AAC audio between them: options \"-single -aac\" fit "
    "such recordings";
const std::string kSingle = "the reference's pictures are one H.264 slice each: option \"-single\" fits such recordings";
const std::string kAac =
    "the reference has AAC audio between its pictures, little of which was found: option \"-aac\" fits such "
    "recordings";

// Each row pairs a reference layout with a run's outcome and the options already given; an empty
// advice means nothing is to be said.
TEST(OptionAdvice, NamesTheSetTheReferenceCallsForAfterALoss)
{
    // The last value is the length of a sound chunk in seconds, which the tolerance for a
    // recording cut short depends on; the PCM layouts leave it at 0.
    const ReferenceLayout oneSliceAac {true, true, 0.5};
    const ReferenceLayout oneSlicePcm {true, false, 0.0};
    const ReferenceLayout cameraAac {false, true, 0.5};
    const ReferenceLayout cameraPcm {false, false, 0.0};
    RunOutcome nothing;
    nothing.nothingFound = true;
    // The baseline without loss: sound spans as long as the pictures. The outcomes below copy it
    // and change one field, so that field alone must bring about the advice.
    RunOutcome whole;
    whole.pictureSeconds = 10.0;
    whole.aacSeconds = 10.0;
    RunOutcome silent = whole;
    silent.aacSeconds = 0.0;
    RunOutcome cutShort = whole;
    // 80% of 10.0 s is 8.0 s, less the 0.5 s chunk 7.5 s: 7.6 s passes as no loss, while the 5.0 s
    // of halfSound does not.
    cutShort.aacSeconds = 7.6;  // within a chunk of the 80% of the pictures' span
    RunOutcome halfSound = whole;
    halfSound.aacSeconds = 5.0;
    RunOutcome fewPictures = whole;
    // The seconds stay equal here, so the loss shows only through this flag.
    fewPictures.soundBeyondPictures = true;
    RunOutcome lowCoverage = whole;
    lowCoverage.lowCoverage = true;
    // The given options are -single, then -aac. Advice names the full set the layout calls for,
    // even when one of the two was given, and falls silent once the whole set was.
    const struct {
        const char* what;
        ReferenceLayout reference;
        RunOutcome run;
        GivenOptions given;
        std::string advice;
    } cases[] = {
        {"one slice a picture, nothing found", oneSliceAac, nothing, {}, kSingleAac},
        {"one slice a picture with PCM, nothing found", oneSlicePcm, nothing, {}, kSingle},
        {"with -single given, -aac is still wanted", oneSliceAac, nothing, {true, false}, kSingleAac},
        {"the set given finds nothing more", oneSliceAac, nothing, {true, true}, ""},
        {"camera pictures with no sound found", cameraAac, silent, {}, kAac},
        {"camera pictures with half the sound", cameraAac, halfSound, {}, kAac},
        {"an unfitting -single with no sound", cameraAac, silent, {true, false}, kAac},
        {"a recording cut short keeps its sound but the last chunk", cameraAac, cutShort, {}, ""},
        {"every picture and all the sound", oneSliceAac, whole, {}, ""},
        {"camera pictures with -aac given", cameraAac, silent, {false, true}, ""},
        {"sound past few pictures", oneSlicePcm, fewPictures, {}, kSingle},
        {"little of the input kept", oneSliceAac, lowCoverage, {false, true}, kSingleAac},
        {"a layout no option helps", cameraPcm, nothing, {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(optionAdvice(c.reference, c.run, c.given), c.advice) << c.what;
}

} // namespace
