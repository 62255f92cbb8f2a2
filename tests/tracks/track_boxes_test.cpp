// Every track of a repair holds the boxes the recording wrote: its own
// timecode, its references to the other tracks, its edits (sound delayed
// after the pictures, priming skipped, pictures' offsets shifted as the
// recording's), its key and partial key pictures, its handler name and
// language, and the reference's sample description byte for byte.
// Judged atom by atom against the recording and the reference, and by
// ffprobe's timecode and start times.

#include "qtwrite/movie_bytes.h"
#include "support/decoder_check.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "tracks/damaged_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "PATH" or "PATH@FROM+COUNT": an atom's bytes, or those of a slice of it.
Bytes boxBytes(const Bytes& movie, const std::string& place)
{
    const std::size_t at = place.find('@');
    const Bytes atom = atomBytes(movie, place.substr(0, at));
    if (at == std::string::npos) return atom;
    const std::size_t plus = place.find('+', at);
    const std::size_t from = std::stoul(place.substr(at + 1, plus - at - 1)), count = std::stoul(place.substr(plus + 1));
    if (from + count > atom.size()) return {};
    return Bytes(atom.begin() + static_cast<std::ptrdiff_t>(from), atom.begin() + static_cast<std::ptrdiff_t>(from + count));
}

std::string probe(const std::string& movie, const std::string& entries)
{
    return runProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "compact", movie}).output;
}

const char* const kVideoTables = "moov/trak#0/mdia/minf/stbl/";

struct BoxCase {
    const char* label;
    const char* fixture;
    std::vector<std::string> options;
    // Boxes (or slices of them) the repair holds as the recording does.
    std::vector<std::string> asRecording;
    // Boxes the repair holds as the reference does: the sample descriptions.
    std::vector<std::string> asReference;
    Bytes (*damage)(Bytes) = damaged::cutAtMoov;
};

const BoxCase kCases[] = {
    // Timecode 01:02:03:04 where the reference says 01:00:00:00; the
    // pictures refer to it; a High profile avcC whole, AAC in a 'wave';
    // each data track's handler name and QuickTime language 0.
    {"action_timecode", "datatracks/data/action.mov", {"-single"},
     {"moov/trak#0/tref", "moov/trak#0/edts", std::string(kVideoTables) + "ctts", std::string(kVideoTables) + "stss",
      "moov/trak#2/mdia/hdlr", "moov/trak#2/mdia/mdhd@28+2", "moov/trak#2/edts", "moov/trak#3/mdia/hdlr",
      "moov/trak#3/mdia/mdhd@28+2"},
     {"moov/trak#0/mdia/minf/stbl/stsd", "moov/trak#1/mdia/minf/stbl/stsd", "moov/trak#2/mdia/minf/stbl/stsd",
      "moov/trak#3/mdia/minf/stbl/stsd"}},
    // Sound 0.34 s after the pictures; open-GOP I pictures as partial sync
    // samples; B pictures shifted as the recording shifts them.
    {"mpeg2_sound_delay", "mpeg2_mpg2_twos", {},
     {"moov/trak#0/edts", "moov/trak#1/edts", std::string(kVideoTables) + "ctts", std::string(kVideoTables) + "stss",
      std::string(kVideoTables) + "stps"},
     {"moov/trak#0/mdia/minf/stbl/stsd", "moov/trak#1/mdia/minf/stbl/stsd"}},
    {"xdcam_24_sound_delay", "xdcam_1080p24_sowt", {},
     {"moov/trak#0/edts", "moov/trak#1/edts", std::string(kVideoTables) + "stss", std::string(kVideoTables) + "stps"},
     {"moov/trak#0/mdia/minf/stbl/stsd", "moov/trak#1/mdia/minf/stbl/stsd"}},
    {"xdcam_25_sound_delay", "xdcam_1080p25_twos", {},
     {"moov/trak#0/edts", "moov/trak#1/edts", std::string(kVideoTables) + "stss", std::string(kVideoTables) + "stps"},
     {"moov/trak#0/mdia/minf/stbl/stsd", "moov/trak#1/mdia/minf/stbl/stsd"}},
    // lpcm without a 'wave' it never had.
    {"lpcm_no_wave", "h264_nobframes_lpcm", {"-single", "-pcm"}, {}, {"moov/trak#1/mdia/minf/stbl/stsd"}},
    // in24 of version 1 with its 'wave' (frma, enda) beside AAC.
    {"in24_version1", "aacframes/data/h264_aac_in24.mov", {"-single"}, {},
     {"moov/trak#1/mdia/minf/stbl/stsd", "moov/trak#2/mdia/minf/stbl/stsd"}},
    // hvcC with its SEI array over 1024 bytes; no aperture the MP4 lacks.
    {"hevc_mp4", "hevc_aac.mp4", {}, {"moov/trak#0/edts"},
     {"moov/trak#0/mdia/minf/stbl/stsd", "moov/trak#1/mdia/minf/stbl/stsd"}},
    // Two metadata tracks with their handler names.
    {"phone_metadata", "datatracks/data/phone.mov", {},
     {"moov/trak#2/mdia/hdlr", "moov/trak#2/mdia/mdhd@28+2", "moov/trak#3/mdia/hdlr", "moov/trak#3/mdia/mdhd@28+2"},
     {"moov/trak#0/mdia/minf/stbl/stsd", "moov/trak#2/mdia/minf/stbl/stsd", "moov/trak#3/mdia/minf/stbl/stsd"}},
    // Rebuilt from the tables that survive: partial sync samples and every
    // sample of the metadata tracks kept.
    {"mpeg2_qtrc", "mpeg2_mpg2_twos", {"-qtrc"},
     {std::string(kVideoTables) + "stss", std::string(kVideoTables) + "stps"}, {}, damaged::moovRenamed},
    {"phone_qtrc", "datatracks/data/phone.mov", {"-qtrc"},
     {"moov/trak#2/mdia/hdlr", "moov/trak#2/mdia/minf/stbl/stsz", "moov/trak#3/mdia/minf/stbl/stsz"},
     {"moov/trak#2/mdia/minf/stbl/stsd", "moov/trak#3/mdia/minf/stbl/stsd"}, damaged::moovRenamed},
};

class TrackBoxes : public ::testing::TestWithParam<BoxCase> {};

}  // namespace

TEST_P(TrackBoxes, EveryTrackHoldsTheBoxesTheRecordingWrote)
{
    REQUIRE_FFMPEG();
    const BoxCase& c = GetParam();
    const ScratchDirectory scratch;
    const std::string recording = testdata::fixture(c.fixture, "rec"), reference = testdata::fixture(c.fixture, "ref");
    const std::string ext = recording.substr(recording.rfind('.'));
    const std::string repaired = scratch.file("repaired" + ext);
    const Bytes recorded = readFile(recording);
    const std::string broken = scratch.write("broken" + ext, c.damage(recorded));
    std::vector<std::string> arguments = {"-i", broken, "-ref", reference, "-o", repaired};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult result = runVantrel(arguments, scratch.file(""));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("timecode sample was not found"), std::string::npos);

    const Bytes written = readFile(repaired), referenced = readFile(reference);
    for (const std::string& box : c.asRecording) {
        EXPECT_FALSE(boxBytes(recorded, box).empty()) << box;
        EXPECT_EQ(hexOf(boxBytes(written, box)), hexOf(boxBytes(recorded, box))) << box;
    }
    for (const std::string& box : c.asReference) {
        EXPECT_FALSE(boxBytes(referenced, box).empty()) << box;
        EXPECT_EQ(hexOf(boxBytes(written, box)), hexOf(boxBytes(referenced, box))) << box;
    }
    // Only the boxes the recording has: no aperture, reference or edit added.
    for (int t = 0; findAtom(recorded, "moov/trak#" + std::to_string(t)); ++t)
        EXPECT_EQ(childTypes(written, "moov/trak#" + std::to_string(t)),
            childTypes(recorded, "moov/trak#" + std::to_string(t))) << t;
    const std::string startsAndTimecode = "stream=codec_type,start_time:stream_tags=timecode";
    EXPECT_EQ(probe(repaired, startsAndTimecode), probe(recording, startsAndTimecode));
}

INSTANTIATE_TEST_SUITE_P(Recordings, TrackBoxes, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.label); });

// Where the recording's timecode sample is not where the reference lays it,
// the reference's is written and a warning says whose start time it tells.
TEST(TrackBoxes, TimecodeNotFoundKeepsTheReferencesWithAWarning)
{
    REQUIRE_FFMPEG();
    const ScratchDirectory scratch;
    Bytes recorded = readFile(testdata::fixture("datatracks/data/action.mov", "rec"));
    const std::optional<AtomSpan> mdat = findAtom(recorded, "mdat");
    ASSERT_TRUE(mdat);
    // The four bytes before the first picture: a frame number of no day.
    for (std::size_t i = 0; i < 4; ++i) recorded[mdat->offset + 8 + i] = 0xFF;
    const std::string broken = scratch.write("broken.mov", damaged::cutAtMoov(recorded));
    const std::string repaired = scratch.file("repaired.mov");
    const VantrelResult result = runVantrel({"-i", broken, "-ref", testdata::fixture("datatracks/data/action.mov", "ref"),
        "-o", repaired, "-single"}, scratch.file(""));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[WARNING] data track 3 'tmcd' (handler 'tmcd'): the recording's timecode sample "
                                 "was not found where the reference lays it; the reference's is written"),
        std::string::npos) << result.output;
    EXPECT_NE(probe(repaired, "stream_tags=timecode").find("01:00:00:00"), std::string::npos);
}
