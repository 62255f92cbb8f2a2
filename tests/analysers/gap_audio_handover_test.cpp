// The part every frame and start-code analyser hands the audio of a gap over
// with: whole units that end right before the frame, the audio after the
// last frame instead when a recording ended inside the gap, and option "pcm"
// leaving the hand-over to the PCM analyser.

#include "analysers/ScanInfo.h"
#include "analysers/audio/handover/GapAudioHandover.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A movie with the PCM audio of a real reference, handing over through one part.
struct Handover {
    Handover()
        : ref(testdata::fixture("aic_sowt", "ref"), false)
    {
        ref.analyseChunks();
        movie = std::make_unique<OutputMovie>();
        movie->refFile = &ref;
        movie->audio.complete(ref.audio);
        movie->video.complete(ref.video);
    }
    std::vector<Sample> wholeUnitsBefore(const Bytes& bytes, std::int64_t gapStart, std::int64_t frame)
    {
        ScanBuffer input(dir.write("input.bin", bytes), 0x800000);
        GapAudioHandover audio(movie.get(), info.view(), "audio at ");
        audio.handOverGap(input, gapStart, frame);
        return movie->samples;
    }
    RefFile ref;
    std::unique_ptr<OutputMovie> movie;
    ScanInfo info;
    ScratchDirectory dir;
};

// Bytes that change as sound does: no run of one value, no atom name.
Bytes sound(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

Sample audio(std::int64_t offset, std::int64_t size)
{
    return Sample(static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(size), Sample::Audio, 0xFFFFFFFFu);
}

TEST(GapAudioHandover, WholeUnitsEndRightBeforeTheFrame)
{
    Handover probe;
    const std::int64_t unit = probe.movie->audio.sampleSize / 8 * probe.movie->audio.channels;
    ASSERT_GT(unit, 1);
    ASSERT_EQ(GapAudioHandover(probe.movie.get(), probe.info.view(), "").unit(), unit);
    constexpr std::int64_t gapStart = 1000;
    struct Row {
        const char* what;
        std::int64_t gap;
        std::int64_t atomAt; // within the gap, -1 = none
        bool pcm;
        std::vector<Sample> handed;
    };
    const std::int64_t frame = gapStart + 10 * unit + unit - 1;
    const Row rows[] = {
        {"the leading rest is dropped", 10 * unit + unit - 1, -1, false, {audio(frame - 10 * unit, 10 * unit)}},
        {"one unit exactly", unit, -1, false, {audio(gapStart, unit)}},
        {"less than a unit", unit - 1, -1, false, {}},
        // The audio after the last frame runs from the gap's start up to the atom.
        {"a recording ended in the gap", 10 * unit + unit - 1, 5 * unit + 1, false, {audio(gapStart, 5 * unit)}},
        {"option pcm", 10 * unit + unit - 1, -1, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Handover h;
        h.info.settings.pcm = row.pcm;
        Bytes bytes = sound(static_cast<std::size_t>(gapStart + row.gap + 100));
        if (row.atomAt >= 0) std::copy_n("\0\0\0\x08moov", 8, bytes.begin() + gapStart + row.atomAt);
        const std::int64_t end = gapStart + row.gap;
        EXPECT_EQ(h.wholeUnitsBefore(bytes, gapStart, end), row.handed);
        // What was found is noted for the other analysers, handed over or not.
        const std::int64_t found = row.atomAt >= 0 ? 5 * unit : row.gap / unit * unit;
        const std::int64_t start = row.atomAt >= 0 ? gapStart : end - found;
        EXPECT_EQ(h.info.state.lastVideoEnd, found > 0 ? start : 0);
        EXPECT_EQ(h.info.state.gapEnd, found > 0 ? start + found - 1 : 0);
    }
}

} // namespace
