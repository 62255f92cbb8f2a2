// Diagnostics against the reference: "verify" matches the collected samples
// with the reference's by offset, "check" compares each written audio sample
// with the reference sample of the same number. Both only log.

#include "core/logging.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "qt/records.h"
#include "qt/sample_queries.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace {

// One kind's side of the verification: the reference list, a cursor into it
// that only moves forward, and the matches counted.
struct VerifiedKind {
    const char* name;
    const std::vector<Sample>& reference;
    std::size_t cursor = 0;
    std::int32_t matches = 0;
    bool reportedEmpty = false;

    bool hasNext() const { return cursor + 1 < reference.size(); }

    void compare(const Sample& sample)
    {
        if (reference.empty()) {
            if (!reportedEmpty)
                VANTREL_LOG(Logger::WARNING, "no reference " << name << " samples to verify against");
            reportedEmpty = true;
            return;
        }
        while (hasNext() && sample.offset > reference[cursor].offset) {
            VANTREL_LOG(Logger::NOTICE, "**missing " << name << " sample** (" << reference[cursor].offset << "/"
                                                      << static_cast<std::int32_t>(reference[cursor].size) << "sz)");
            ++cursor;
        }
        const Sample& expected = reference[cursor];
        const int sameOffset = sample.offset == expected.offset ? 1 : 0;
        const int sameSize = sample.size == expected.size ? 1 : 0;
        VANTREL_LOG(Logger::INFO, "verified " << name << " sample " << std::setw(10) << sample.offset << "/"
                                              << std::setw(10) << static_cast<std::int32_t>(sample.size)
                                              << " compofs " << std::setw(8)
                                              << static_cast<std::int32_t>(sample.compofs) << " -- " << std::setw(10)
                                              << expected.offset << "/" << std::setw(10)
                                              << static_cast<std::int32_t>(expected.size) << " => "
                                              << " ofs " << sameOffset << " sz " << sameSize);
        matches += sameOffset;
        if (sameOffset && hasNext()) ++cursor;
    }

    double rateHalf() const { return static_cast<double>(matches) / static_cast<double>(reference.size()) * 50; }
};

// The rate as a stream writes a double, but "nan" for an undefined one
// (0 of 0 samples), whatever sign the platform gives it.
std::string rateText(double rate)
{
    std::ostringstream text;
    text << std::setw(8);
    if (std::isnan(rate)) text << "nan";
    else text << rate;
    return text.str();
}

// Waits for a key only on an interactive console: a closed or redirected
// standard input must never stall the run.
void waitForKey(bool wanted)
{
    if (!wanted || !::isatty(STDIN_FILENO)) return;
    std::getchar();
}

}  // namespace

void OutputMovie::verify()
{
    VANTREL_LOG(Logger::NOTICE, "verifying samples by reference...");
    static const std::vector<Sample> none;
    VerifiedKind videoKind{"video", refFile ? refFile->getVideoSamples() : none};
    VerifiedKind audioKind{"audio", refFile ? refFile->getAudioSamples() : none};
    for (const Sample& sample : samples) (sample.isVideo() ? videoKind : audioKind).compare(sample);
    VANTREL_LOG(Logger::NOTICE, "video sample matches: " << videoKind.matches << " of " << videoKind.reference.size());
    VANTREL_LOG(Logger::NOTICE, "audio sample matches: " << audioKind.matches << " of " << audioKind.reference.size());
    VANTREL_LOG(Logger::NOTICE, "repair rate: " << rateText(videoKind.rateHalf() + audioKind.rateHalf()));
    VANTREL_LOG(Logger::NOTICE, "verify complete");
}

void OutputMovie::check_sample(const QTTrack* track, const QTTrack* refTrack, std::uint64_t offset)
{
    if (!refTrack) {
        VANTREL_LOG(Logger::ERROR, "*** CHECK: FAILED - no reffile!");
        return;
    }
    // The library refused the track: there is no written sample to compare.
    if (!track) {
        VANTREL_LOG(Logger::ERROR, "*** CHECK: FAILED - no output track!");
        return;
    }
    const std::uint32_t k = track->sampleCount;
    const auto size = static_cast<std::int32_t>(QTGetSampleSize(track, k));
    const auto refSize = static_cast<std::int32_t>(QTGetSampleSize(refTrack, k));
    if (size != refSize) {
        VANTREL_LOG(Logger::ERROR, "*** CHECK: INVALID SIZE sample=" << static_cast<std::int32_t>(k) << ", sz=" << size
                                                                     << "(" << refSize << ")");
        waitForKey(pauseOnCheckFailure);
        return;
    }
    const std::uint64_t refOffset = QTGetSampleOffset(refTrack, k);
    if (refOffset != offset) {
        VANTREL_LOG(Logger::ERROR, "*** CHECK: INVALID OFS sample= " << static_cast<std::int32_t>(k) << ", ofs="
                                                                     << offset << "(" << refOffset << ")");
        waitForKey(pauseOnCheckFailure);
    }
    const std::int32_t compofs = QTGetSampleCompositionOffset(track, static_cast<std::int32_t>(k));
    const std::int32_t refCompofs = QTGetSampleCompositionOffset(refTrack, static_cast<std::int32_t>(k));
    if (compofs != refCompofs) {
        VANTREL_LOG(Logger::ERROR, "*** CHECK: INVALID COMPOFS sample=" << static_cast<std::int32_t>(k) << ", compofs="
                                                                        << compofs << "(" << refCompofs << ")");
        waitForKey(pauseOnCheckFailure);
    }
}
