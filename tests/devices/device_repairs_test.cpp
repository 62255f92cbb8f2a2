// Repairs of recordings that real devices wrote (data/FIXTURES.md: GoPro,
// iPhone, Apple Core Media, Samsung, Pixel), each broken as a camera leaves
// it (its index cut off) and, apart, cut inside the picture three quarters
// in as well, repaired with its reference and a row's options, and judged
// track by track against the recording, data tracks too.
//
// A row names the tracks that must come back, by their sample entry's code
// ("avc1", "mp4a", "gpmd"; "mebx.2" for the second 'mebx' track), and what
// must hold of each:
//   Samples  every sample of the recording's track that the broken file
//            holds whole, byte for byte, in its order, in the repair's track of
//            that code, and no sample that is not the recording's (the repair
//            may end with the start of the picture the cut goes through);
//   Decodes  ffmpeg decodes the repair's track without an error line;
//   OnTime   every picture presented at the time the recording presents it.
// A track the row does not name is not judged. The rows hold what the tool
// does today; a fix that brings a device's track back adds or widens a row.

#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/picture_times.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/track_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using samplebytes::Bytes;

enum Check : unsigned { Samples = 1, Decodes = 2, OnTime = 4 };
constexpr unsigned kPictures = Samples | Decodes | OnTime;
constexpr unsigned kSound = Samples | Decodes;

struct TrackWant {
    const char* track;
    unsigned checks;
};

enum Break : unsigned { IndexGone = 1, CutInPicture = 2 };

struct DeviceRow {
    const char* device;  // data/NAME.rec.EXT with data/NAME.ref.EXT
    std::vector<std::string> options;
    std::vector<TrackWant> tracks;
    std::vector<std::string> said = {};  // what the run's log holds, line parts
    unsigned breaks = IndexGone | CutInPicture;
};

struct DeviceCase {
    DeviceRow row;
    Break broken;
};

std::string caseName(const DeviceCase& c)
{
    std::string name = c.row.device;
    for (const std::string& option : c.row.options) name += "_" + option.substr(option.find_first_not_of('-'));
    return name + (c.broken == IndexGone ? "_index_gone" : "_cut_in_picture");
}

void PrintTo(const DeviceCase& c, std::ostream* out)
{
    *out << caseName(c);
}

// The device's file of a part ("rec", "ref"), .mov or .mp4.
std::string deviceFile(const std::string& device, const char* part)
{
    const std::string mov = testdata::fixture("devices/data/" + device + ".mov", part);
    return std::filesystem::exists(mov) ? mov : testdata::fixture("devices/data/" + device + ".mp4", part);
}

Bytes broken(const std::string& recording, const Bytes& recFile, Break how)
{
    Bytes cut = withoutIndex(recFile);
    // Counted in pictures: the Apple recordings' sound runs far ahead of them.
    if (how == CutInPicture) cut.resize(insidePictureThreeQuartersIn(recording, cut.size()));
    return cut;
}

void expectTrack(const TrackWant& want, const std::string& recording, const Bytes& recFile, const std::string& out,
    const Bytes& outFile, std::uint64_t limit)
{
    using tracksamples::Track;
    const std::vector<Track> recTracks = tracksamples::tracks(recording);
    const std::vector<Track> outTracks = tracksamples::tracks(out);
    const Track* rec = tracksamples::named(recTracks, want.track);
    ASSERT_NE(rec, nullptr) << "the recording has no track " << want.track;
    const Track* found = tracksamples::named(outTracks, want.track);
    ASSERT_NE(found, nullptr) << "the repair has no track " << want.track;
    if (want.checks & Samples) {
        const tracksamples::Comparison c = tracksamples::compare(*rec, recFile, *found, outFile, limit);
        EXPECT_GT(c.wanted, 0u) << want.track;
        EXPECT_TRUE(c.whole()) << tracksamples::describe(c, *rec, *found, recFile, outFile);
    }
    if (want.checks & Decodes) {
        EXPECT_EQ(decodeErrors(out, {"-map", "0:" + std::to_string(found->stream)}), "") << want.track;
    }
    if (want.checks & OnTime) {
        const std::vector<std::string> late = picturetimes::offTime(recording, recFile, rec->stream, out, outFile,
            found->stream);
        EXPECT_TRUE(late.empty()) << want.track << ": " << late.size() << " pictures off time, first: "
                                  << (late.empty() ? "" : late.front());
    }
}

class DeviceRepairs : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceRepairs, NamedTracksComeBackAsTheRecordingHoldsThem)
{
    REQUIRE_FFMPEG();
    const DeviceCase& c = GetParam();
    const std::string recording = deviceFile(c.row.device, "rec");
    const Bytes recFile = readFile(recording);
    const Bytes brokenFile = broken(recording, recFile, c.broken);
    ASSERT_LT(brokenFile.size(), recFile.size()) << "the recording's last atom is not its moov";
    ScratchDirectory scratch;
    const std::string extension = std::filesystem::path(recording).extension().string();
    const std::string out = scratch.file("repaired" + extension);
    std::vector<std::string> arguments{"-i", scratch.write("broken" + extension, brokenFile), "-ref",
        deviceFile(c.row.device, "ref"), "-o", out};
    arguments.insert(arguments.end(), c.row.options.begin(), c.row.options.end());
    const VantrelResult run = runVantrel(arguments, scratch.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line : c.row.said) EXPECT_NE(run.output.find(line), std::string::npos) << line;

    const Bytes outFile = readFile(out);
    for (const TrackWant& want : c.row.tracks) {
        SCOPED_TRACE(want.track);
        expectTrack(want, recording, recFile, out, outFile, brokenFile.size());
    }
}

// What today's tool brings back of each device.
const std::vector<DeviceRow> kRows = {
    // iPhone 6: every picture and both metadata tracks' samples, with or
    // without the options of one slice and AAC; with "-aac" every AAC frame
    // too, the middle of each chunk as well.
    {"iphone6", {}, {{"avc1", kPictures}, {"mebx", Samples}, {"mebx.2", Samples}}},
    {"iphone6", {"-single", "-aac"}, {{"avc1", kPictures}, {"mp4a", kSound}, {"mebx", Samples}, {"mebx.2", Samples}}},
    {"iphone6", {"-aac"}, {{"avc1", kPictures}, {"mp4a", kSound}}},
    // GoPro HERO5: every picture, every AAC frame (with or without "-aac",
    // the sound told by the descriptors), the sensor records and the
    // descriptor before every sample (the file's header too; a cut copy
    // without the descriptor of the picture it cuts). "-single" (an AUD, an
    // SEI and one slice a picture) keeps every picture whole and is named as
    // not fitting.
    {"gopro_hero5", {}, {{"avc1", kPictures}, {"mp4a", kSound}, {"gpmd", Samples}, {"fdsc", Samples}}, {}, IndexGone},
    {"gopro_hero5", {}, {{"avc1", kPictures}, {"mp4a", kSound}, {"gpmd", Samples}}, {}, CutInPicture},
    {"gopro_hero5", {"-aac"}, {{"avc1", kPictures}, {"mp4a", kSound}, {"gpmd", Samples}, {"fdsc", Samples}}, {}, IndexGone},
    {"gopro_hero5", {"-aac"}, {{"avc1", kPictures}, {"mp4a", kSound}, {"gpmd", Samples}}, {}, CutInPicture},
    {"gopro_hero5", {"-single"}, {{"avc1", kPictures}}, {"option -single does not fit the recording"}},
    {"gopro_hero5", {"-single", "-aac"}, {{"avc1", kPictures}, {"mp4a", kSound}}},
    // GoPro HERO7 with "-single": every picture, every AAC frame, the sensor
    // records and the descriptors as for the HERO5.
    {"gopro_hero7", {"-single"}, {{"avc1", kPictures}, {"mp4a", kSound}, {"gpmd", Samples}, {"fdsc", Samples}}, {}, IndexGone},
    {"gopro_hero7", {"-single"}, {{"avc1", kPictures}, {"mp4a", kSound}, {"gpmd", Samples}}, {}, CutInPicture},
    // Core Media H.264 (order counts stepping by one a frame): every picture
    // at its time.
    {"coremedia_faststart", {}, {{"avc1", kPictures}}},
    // "-aac" keeps every AAC frame that the run without options keeps.
    {"coremedia_faststart", {"-aac"}, {{"avc1", Samples}, {"mp4a", kSound}}},
    // Samsung slow motion (a prefix unit in front of every slice): every
    // picture and AAC frame.
    {"samsung_slowmo", {}, {{"avc1", kPictures}, {"mp4a", kSound}}},
    // iPhone 12 Pro (H.265 with Dolby Vision): every picture with the
    // metadata unit that ends it, and every AAC frame; with its index gone,
    // its three metadata tracks' samples too (a cut copy ends before them).
    {"iphone12pro_hevc", {}, {{"hvc1", kPictures}, {"mp4a", kSound}, {"mebx", Samples}, {"mebx.2", Samples}, {"mebx.3", Samples}}, {}, IndexGone},
    {"iphone12pro_hevc", {}, {{"hvc1", kPictures}, {"mp4a", kSound}}, {}, CutInPicture},
    // Core Media H.265 (Main 10, B pictures, an edit list): every picture one
    // sample in its order (timed at the reference's mean rate, not at the
    // recording's uneven times), and every AAC frame with or without "-aac";
    // with its index gone, both metadata tracks' samples.
    {"coremedia_hevc", {}, {{"hvc1", Samples | Decodes}, {"mp4a", kSound}, {"mebx", Samples}, {"mebx.2", Samples}}, {}, IndexGone},
    {"coremedia_hevc", {}, {{"hvc1", Samples | Decodes}, {"mp4a", kSound}}, {}, CutInPicture},
    {"coremedia_hevc", {"-aac"}, {{"hvc1", Samples | Decodes}, {"mp4a", kSound}}},
    // Pixel motion photo: every picture, and the still, where the broken file
    // holds it, in a track of its own with the second metadata track.
    {"pixel_motion", {}, {{"hvc1", Samples | Decodes}, {"hvc1.2", kPictures}, {"mett.2", Samples}}, {}, IndexGone},
    {"pixel_motion", {}, {{"hvc1", Samples | Decodes}}, {}, CutInPicture},
};

std::vector<DeviceCase> everyBreak(const std::vector<DeviceRow>& rows)
{
    std::vector<DeviceCase> cases;
    for (const DeviceRow& row : rows)
        for (Break how : {IndexGone, CutInPicture})
            if (row.breaks & how) cases.push_back({row, how});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceRepairs, testing::ValuesIn(everyBreak(kRows)),
    [](const testing::TestParamInfo<DeviceCase>& info) { return caseName(info.param); });

}  // namespace
