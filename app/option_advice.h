#pragma once
// Which options a run that lost pictures or sound should have had: named in
// a NOTICE after it, for every video family the reference tells it of.

#include <cstdint>
#include <string>

// What the reference shows of its layout.
struct ReferenceLayout {
    // H.264 pictures of one slice, mostly too short for a run of their own:
    // found between sound only with option "single".
    bool picturesWantSingle = false;
    // AAC chunks between the pictures, which option "aac" finds wherever they lie.
    bool aacBetweenPictures = false;
    // Seconds of sound one of its chunks holds.
    double chunkSeconds = 0.0;
};

// What the run kept of its last clip.
struct RunOutcome {
    bool nothingFound = false;
    // Less than half of the bytes scanned became samples.
    bool lowCoverage = false;
    double pictureSeconds = 0.0;
    double aacSeconds = 0.0;
    // Sound past the span of the pictures was left out: few pictures.
    bool soundBeyondPictures = false;
};

struct GivenOptions {
    bool single = false;
    bool aac = false;
};

// The NOTICE text naming the option set that fits, or empty when the run
// lost nothing it tells of or no other set fits better.
std::string optionAdvice(const ReferenceLayout& reference, const RunOutcome& run, GivenOptions given);

// The sound found is little beside the pictures: less than this share of
// their span, with one reference chunk to spare (a recording cut short).
constexpr double littleSoundShare = 0.8;
