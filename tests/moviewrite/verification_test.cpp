// Verification of collected samples against the reference's, and the
// per-sample check of written audio.

#include "moviewrite_support.h"
#include "qt/records.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

namespace {

// The reference's own lists, collected as a scan would find them.
struct VerifiedMovie : WrittenMovie {
    // The same fixture is reference and input, so each listed offset points at that sample's real
    // bytes. The lists that video() and audio() return are filled by collectSamples(), which
    // therefore runs here before any test uses them.
    VerifiedMovie() : WrittenMovie(testdata::fixture("h264_nobframes_aac", "ref"))
    {
        setInputFile(testdata::fixture("h264_nobframes_aac", "ref"));
        reference->collectSamples();
    }
    const std::vector<Sample>& video() const { return reference->getVideoSamples(); }
    const std::vector<Sample>& audio() const { return reference->getAudioSamples(); }
    void collect(const Sample& sample)
    {
        // Only pictures carry a composition offset; addAudio() has no parameter for it and passes
        // 0.
        if (sample.isVideo()) addVideo(sample.offset, static_cast<std::int32_t>(sample.size), sample.compofs);
        else addAudio(sample.offset, static_cast<std::int32_t>(sample.size));
    }
    // Returns what one verify() logs, without its line per sample, so tests can compare the whole
    // summary. The lines left out stay in the log, where linesStartingWith() still finds them.
    std::vector<std::string> verify()
    {
        const std::size_t before = log.lines().size();
        movie->verify();
        std::vector<std::string> lines;
        for (const std::string& line : linesSince(log, before))
            if (line.rfind("[INFO] verified", 0) != 0) lines.push_back(line);
        return lines;
    }
};

std::string missing(const Sample& sample)
{
    return "[NOTICE] **missing video sample** (" + std::to_string(sample.offset) + "/" + std::to_string(sample.size) +
           "sz)";
}

}  // namespace

TEST(Verification, APerfectScanRatesOneHundred)
{
    VerifiedMovie verified;
    // Pins the counts that the expected lines below spell out.
    ASSERT_EQ(verified.video().size(), 30u);
    ASSERT_EQ(verified.audio().size(), 48u);
    for (const Sample& sample : verified.video()) verified.collect(sample);
    for (const Sample& sample : verified.audio()) verified.collect(sample);
    const std::vector<std::string> expected = {
        "[NOTICE] verifying samples by reference...", "[NOTICE] video sample matches: 30 of 30",
        "[NOTICE] audio sample matches: 48 of 48",    "[NOTICE] repair rate:      100",
        "[NOTICE] verify complete",
    };
    EXPECT_EQ(verified.verify(), expected);
    const Sample& first = verified.video()[0];
    char line[200];
    // Builds the line for the first picture: the found offset and size with the composition
    // offset, then the reference's offset and size, then one flag each for a matching offset and
    // size. Both pairs are equal here, so both flags are 1.
    std::snprintf(line, sizeof line,
                  "[INFO] verified video sample %10llu/%10u compofs %8d -- %10llu/%10u =>  ofs 1 sz 1",
                  static_cast<unsigned long long>(first.offset), first.size, static_cast<int>(first.compofs),
                  static_cast<unsigned long long>(first.offset), first.size);
    // Option "verify" is its report: the line per sample is the behaviour.
    EXPECT_EQ(verified.log.linesStartingWith("[INFO] verified video sample ").front(), line);
}

TEST(Verification, MissedExtraAndResizedSamplesAreToldApart)
{
    VerifiedMovie verified;
    const std::vector<Sample>& video = verified.video();
    for (std::size_t i = 0; i < video.size(); ++i) {
        // Pictures 4 and 5 are never collected and must be reported missing, one line each.
        if (i == 4 || i == 5) continue;
        Sample sample = video[i];
        // Picture 7 found 10 bytes short, and an extra sample over its last 10 bytes.
        if (i == 7) sample.size -= 10;
        // Collected just before picture 8, so offsets keep rising. It starts where the shortened
        // picture 7 ends, which is no sample start in the reference.
        if (i == 8) verified.collect(Sample(video[7].offset + video[7].size - 10, 10, Sample::Video, 0));
        if (i == 10) sample.size -= 1;  // right place, wrong size: still a match
        verified.collect(sample);
    }
    for (const Sample& sample : verified.audio()) verified.collect(sample);
    const std::vector<std::string> lines = verified.verify();
    // Only pictures 4 and 5 count as missed: 30 - 2 = 28, as the wrong sizes of 7 and 10 are still
    // matches and the extra sample adds nothing. The repair rate is the mean of the two kinds, not
    // a share of all samples: 28 of 30 is 93.3333, 48 of 48 is 100, and half their sum is 96.6667.
    const std::vector<std::string> expected = {
        "[NOTICE] verifying samples by reference...",
        missing(video[4]),
        missing(video[5]),
        "[NOTICE] video sample matches: 28 of 30",
        "[NOTICE] audio sample matches: 48 of 48",
        "[NOTICE] repair rate:  96.6667",
        "[NOTICE] verify complete",
    };
    EXPECT_EQ(lines, expected);
    // Option "verify" is its report: the line per sample is the behaviour.
    const std::vector<std::string> compared = verified.log.linesStartingWith("[INFO] verified video sample ");
    ASSERT_EQ(compared.size(), 29u);
    EXPECT_TRUE(compared[4].ends_with("=>  ofs 1 sz 1"));   // sample 6 after the two missing
    EXPECT_TRUE(compared[5].ends_with("=>  ofs 1 sz 0"));   // sample 7, short
    EXPECT_TRUE(compared[6].ends_with("=>  ofs 0 sz 0"));   // the extra one
    EXPECT_TRUE(compared[9].ends_with("=>  ofs 1 sz 0"));   // sample 10
}

TEST(Verification, AKindWithoutReferenceSamplesIsNotANumber)
{
    WrittenMovie written;  // no reference at all
    // Samples are collected all the same, so "0 of 0" comes from the empty reference and not from
    // an empty scan.
    written.setInput(patternBytes(1000));
    written.addVideo(0, 10);
    written.addAudio(10, 10);
    // Taken after collecting, so that only lines logged by verify() are compared.
    const std::size_t before = written.log.lines().size();
    written.movie->verify();
    const std::vector<std::string> expected = {
        "[NOTICE] verifying samples by reference...",
        "[WARNING] no reference video samples to verify against",
        "[WARNING] no reference audio samples to verify against",
        "[NOTICE] video sample matches: 0 of 0",
        "[NOTICE] audio sample matches: 0 of 0",
        "[NOTICE] repair rate:      nan",
        "[NOTICE] verify complete",
    };
    EXPECT_EQ(linesSince(written.log, before), expected);
}

TEST(Verification, CheckComparesTheWrittenAudioWithTheReferenceTrack)
{
    VerifiedMovie verified;
    OutputMovie& movie = *verified.movie;
    movie.setOutputFile(verified.scratch.file("out.mov"));
    // Has to be set before dump(), which is where the audio is written.
    movie.check = true;
    movie.pauseOnCheckFailure = false;  // tests may run on a console
    // The reference has pictures: a movie of its sound alone is not written,
    // and a clip holds no more sound than its pictures carry.
    for (const Sample& sample : verified.video()) verified.collect(sample);
    for (const Sample& sample : verified.audio()) verified.collect(sample);
    ASSERT_TRUE(movie.dump());
    ASSERT_NE(movie.clipFile, nullptr);
    // With the right offsets the check must stay silent; the failures below are provoked by direct
    // calls.
    EXPECT_TRUE(verified.log.linesStartingWith("[ERROR] *** CHECK").empty());

    const std::size_t before = verified.log.lines().size();
    // dump() leaves the clip open, so its track can still be examined here. Closing the clip first
    // would take it away.
    const QTTrack* written = movie.clipFile->audioTracks[0];
    const QTTrack* reference = verified.reference->getAudioTrack(0);
    const std::uint64_t last = verified.audio().back().offset;
    // Each call breaks one thing: an offset one byte too high, no reference track, no output
    // track. The first message names sample 48, the last one written, with the offset given and
    // then the reference's own in brackets.
    movie.check_sample(written, reference, last + 1);
    movie.check_sample(written, nullptr, last);
    movie.check_sample(nullptr, reference, last);
    const std::vector<std::string> expected = {
        "[ERROR] *** CHECK: INVALID OFS sample= 48, ofs=" + std::to_string(last + 1) + "(" + std::to_string(last) + ")",
        "[ERROR] *** CHECK: FAILED - no reffile!",
        "[ERROR] *** CHECK: FAILED - no output track!",
    };
    std::vector<std::string> errors;
    // Only error lines are kept, so other messages of the check do not matter; their order must
    // follow the three calls.
    for (const std::string& line : linesSince(verified.log, before))
        if (line.rfind("[ERROR] ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, expected);
}
