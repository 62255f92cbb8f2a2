// A repaired movie seeks and lasts as its recording does in readers that
// trust its index: the sync samples are the recording's key pictures (none
// listed for families whose every picture is one), a key-unit seek lands on
// the recording's key picture, the rebuild from surviving tables keeps them,
// and the movie lasts as long as its longest track, each track header as
// long as its edit list presents.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/frame_md5.h"
#include "support/recording_packets.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/top_level_atom.h"

#include "qt/read.h"
#include "qt/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Recording {
    const char* name;
    const char* movie;  // as testdata::fixture takes it
    std::vector<std::string> options;
    const char* seekTo;  // seconds, inside a group and past its key picture; null: no decoder shows it
};

const Recording kRecordings[] = {
    // H.264: IDR pictures of closed groups; in open groups I pictures marked
    // by a recovery point SEI of count 0.
    {"h264_closed_aac", "h264_bframes_aac.mov", {"-single"}, "1.5"},
    {"h264_closed_twos", "h264_bframes_twos.mov", {"-single", "-pcm"}, "1.3"},
    {"h264_open_aac", "keypictures/data/h264_opengop_aac.mov", {"-single"}, "1.5"},
    // H.265: the IDR picture and x265's CRA pictures, with RASL pictures after them.
    {"hevc_aac", "hevc_aac.mov", {}, "1.5"},
    {"hevc_opengop_aac", "hevc/data/hevc_opengop_aac.mp4", {}, "0.7"},
    // MPEG-2 I pictures, MPEG-4 Part 2 I-VOPs.
    {"mpeg2_twos", "mpeg2_mpg2_twos.mov", {}, "0.7"},
    {"mpeg2_aac", "mpeg2_aac.mp4", {}, "0.7"},
    {"mpeg4_bframes_aac", "mpeg4_bframes_aac.mov", {}, "1.5"},
    // Every picture a key picture: no sync table, as the recordings have none.
    {"prores_twos", "prores422hq_twos", {}, "0.3"},
    {"dv_sowt", "dv_pal_sowt", {}, "0.1"},
    {"mjpeg_twos", "mjpeg_twos.mov", {}, "0.5"},
    // The synthetic AIC frames have no decoder.
    {"aic_sowt", "aic_sowt", {}, nullptr},
};

void PrintTo(const Recording& r, std::ostream* out)
{
    *out << r.name;
}

// The numbers (from 1, in decoding order) of the video packets a reader takes as key pictures.
std::vector<int> keyPictures(const std::string& movie)
{
    std::vector<int> keys;
    int number = 0;
    for (const ffprobe::Packet& packet : ffprobe::packets(movie, "v:0")) {
        ++number;
        if (packet.key()) keys.push_back(number);
    }
    return keys;
}

// Whether the movie's video track lists its sync samples.
bool hasSyncTable(const std::string& movie)
{
    QTFile* file = QTOpen(movie, 0, true);
    if (!file) return false;
    const bool listed = file->videoTrack && file->videoTrack->syncTable;
    QTClose(file);
    return listed;
}

// The hash of the first picture shown after a seek to the key picture at or
// before `seconds`, as a player seeks by key units.
std::string keyUnitSeek(const std::string& movie, const std::string& seconds)
{
    const std::vector<FrameMd5Row> rows =
        frameMd5({"-ss", seconds, "-noaccurate_seek", "-i", movie, "-map", "0:v:0", "-frames:v", "1"});
    return rows.empty() ? "" : rows.front().hash;
}

std::string repaired(const ScratchDirectory& dir, const Recording& r, const Bytes& broken)
{
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> arguments{
        "-i", dir.write("broken.mov", broken), "-ref", testdata::fixture(r.movie, "ref"), "-o", out};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return out;
}

class KeyPictures : public testing::TestWithParam<Recording> {};

TEST_P(KeyPictures, AreTheRecordingsAndAKeyUnitSeekLandsOnTheSamePicture)
{
    REQUIRE_FFMPEG();
    const Recording& r = GetParam();
    const std::string recording = testdata::fixture(r.movie, "rec");
    ScratchDirectory dir;
    const std::string out = repaired(dir, r, withoutIndex(readFile(recording)));
    ASSERT_EQ(videoPackets(out), videoPackets(recording));

    const std::vector<int> keys = keyPictures(recording);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keyPictures(out), keys);
    EXPECT_EQ(hasSyncTable(out), hasSyncTable(recording));
    if (!r.seekTo) return;
    const std::string landed = keyUnitSeek(recording, r.seekTo);
    ASSERT_FALSE(landed.empty());
    EXPECT_EQ(keyUnitSeek(out, r.seekTo), landed);
}

INSTANTIATE_TEST_SUITE_P(Recordings, KeyPictures, testing::ValuesIn(kRecordings),
    [](const testing::TestParamInfo<Recording>& info) { return std::string(info.param.name); });

TEST(KeyPicturesRebuiltFromSurvivingTables, AreTheSurvivingTablesOnes)
{
    REQUIRE_FFMPEG();
    for (const char* movie : {"keypictures/data/h264_opengop_aac.rec.mov", "hevc_aac.rec.mov",
             "mpeg4_bframes_aac.rec.mov", "prores422hq_twos.rec.mov"}) {
        SCOPED_TRACE(movie);
        const std::string recording = testdata::fixture(movie);
        Bytes broken = readFile(recording);
        const std::size_t moov = topLevelAtom(broken, "moov");
        ASSERT_NE(moov, std::string::npos);
        std::copy_n("xxxx", 4, broken.begin() + static_cast<std::ptrdiff_t>(moov) + 4);
        ScratchDirectory dir;
        const std::string out = dir.file("repaired.mov");
        const VantrelResult run = runVantrel(
            {"-i", dir.write("broken.mov", broken), "-ref", recording, "-o", out, "-qtrc"}, dir.path().string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(videoPackets(out), videoPackets(recording));
        EXPECT_EQ(keyPictures(out), keyPictures(recording));
        EXPECT_EQ(hasSyncTable(out), hasSyncTable(recording));
    }
}

double formatDuration(const std::string& movie)
{
    const ProgramResult run =
        runProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movie});
    return std::stod(run.output.empty() ? "-1" : run.output);
}

const Recording kSoundPastThePictures[] = {
    {"h264_twos", "h264_bframes_twos.mov", {"-single", "-pcm"}, nullptr},
    {"h264_sowt", "h264_nobframes_sowt.mov", {"-single", "-pcm"}, nullptr},
    {"prores_twos", "prores422hq_twos", {}, nullptr},
    {"dv_sowt", "dv_pal_sowt", {}, nullptr},
    {"mpeg2_twos", "mpeg2_mpg2_twos.mov", {}, nullptr},
    // AAC starts past its priming: its edit is shorter than its media.
    {"h264_aac", "h264_bframes_aac.mov", {"-single"}, nullptr},
};

class MovieDuration : public testing::TestWithParam<Recording> {};

// Cut inside a picture halfway through, the recording's sound runs on past
// the last whole picture.
TEST_P(MovieDuration, CoversTheLongestTrackAndEachTrackHeaderItsEdits)
{
    REQUIRE_FFMPEG();
    const Recording& r = GetParam();
    const std::string recording = testdata::fixture(r.movie, "rec");
    Bytes broken = withoutIndex(readFile(recording));
    broken.resize(insidePictureHalfway(recording, broken.size()));
    ScratchDirectory dir;
    const std::string out = repaired(dir, r, broken);

    const ffprobe::Probe probe = ffprobe::probe(out);
    ASSERT_TRUE(probe.clean()) << probe.errors;
    ASSERT_EQ(probe.streams.size(), 2u);
    const double movie = formatDuration(out);
    // One tick of the movie time scale rounds.
    for (const ffprobe::Stream& stream : probe.streams)
        EXPECT_GE(movie + 0.005, stream.real("duration", 0)) << stream.text("codec_type");

    QTFile* file = QTOpen(out, 0, true);
    ASSERT_NE(file, nullptr);
    std::uint64_t longestTrack = 0;
    for (const QTTrack& track : file->tracks) {
        longestTrack = std::max(longestTrack, track.trackDuration);
        if (track.elstCount == 0) continue;
        std::uint64_t presented = 0;
        for (std::uint32_t i = 0; i < track.elstCount; ++i) presented += track.elst[i].trackDuration;
        EXPECT_EQ(track.trackDuration, presented) << "track " << track.id;
    }
    EXPECT_EQ(file->movieDuration, longestTrack);
    QTClose(file);
}

INSTANTIATE_TEST_SUITE_P(Recordings, MovieDuration, testing::ValuesIn(kSoundPastThePictures),
    [](const testing::TestParamInfo<Recording>& info) { return std::string(info.param.name); });

}  // namespace
