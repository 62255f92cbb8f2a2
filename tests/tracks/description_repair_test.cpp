// A repaired movie describes its pictures and sound as the recording does,
// with the reference's sample-entry extensions (field order, colour, pixel
// aspect, clean aperture, channel layout, bit rate) byte for byte, each
// track's language and handler name, and no data reference an ISO reader
// does not know.
// Judged by ffprobe and by the atoms themselves.

#include "qtwrite/movie_bytes.h"
#include "tracks/damaged_recording.h"
#include "support/decoder_check.h"
#include "support/fixture_path.h"
#include "support/run_program.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What ffprobe tells of each picture or sound stream and its labels, a
// line a stream (a timecode track is not repaired).
std::string description(const std::string& movie)
{
    const ProgramResult run = runProgram({"ffprobe", "-v", "error", "-show_entries",
        "stream=codec_type,field_order,color_space,color_primaries,color_transfer,color_range,"
        "sample_aspect_ratio,channel_layout:stream_tags=language,handler_name",
        "-of", "compact", movie});
    std::string kept;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("codec_type=data") == std::string::npos) kept += line + "\n";
    return kept + run.errors;
}

// The sample entry's children other than the codec configuration, which the
// repair writes in its own form (an AAC 'wave' of a QuickTime recording as
// an 'esds'), of each picture and sound track in order.
std::vector<std::string> entryExtensions(const Bytes& movie)
{
    std::vector<std::string> tracks;
    for (int t = 0;; ++t) {
        const std::string trak = "moov/trak#" + std::to_string(t);
        if (!findAtom(movie, trak)) break;
        const Bytes handler = atomBytes(movie, trak + "/mdia/hdlr");
        const Bytes stsd = atomBytes(movie, trak + "/mdia/minf/stbl/stsd");
        if (handler.size() < 20 || stsd.size() < 24) continue;
        const std::string kind = typeAt(handler, 12);
        std::size_t body = 0;
        if (kind == "vide") body = 70;
        else if (kind == "soun") body = be32(stsd, 32) >> 16 == 1 ? 36 : be32(stsd, 32) >> 16 == 2 ? 56 : 20;
        else continue;
        std::string kept = kind + ":";
        for (const AtomSpan& child : childAtoms(stsd, 16 + 16 + body, 16 + be32(stsd, 16))) {
            const std::string type = typeAt(stsd, child.offset);
            if (type == "avcC" || type == "hvcC" || type == "esds" || type == "wave") continue;
            kept += " " + type + "=" + hexOf(Bytes(stsd.begin() + static_cast<std::ptrdiff_t>(child.offset),
                                                    stsd.begin() + static_cast<std::ptrdiff_t>(child.offset + child.size)));
        }
        tracks.push_back(kept);
    }
    return tracks;
}

bool holds(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

struct DescriptionCase {
    const char* label;
    const char* fixture;
    std::vector<std::string> options;
};

const DescriptionCase kCases[] = {
    // BT.2020 with HLG in QuickTime's and in ISO's colour atom; own
    // languages and handler names.
    {"hevc_hlg_mov", "tracks/data/hevc_hlg.mov", {}},
    {"hevc_hlg_mp4", "tracks/data/hevc_hlg.mp4", {}},
    // Interlaced, top field first.
    {"prores_interlaced", "prores422i_sowt", {}},
    {"mpeg2_1080i", "mpeg2slices/data/xd5e_1080i_twos.mov", {}},
    {"xdcam_progressive", "xdcam_1080p25_twos.mov", {}},
    // A clean aperture.
    {"aic_clap", "aic_sowt", {}},
    // A bit rate atom in each MP4 sample entry.
    {"h264_aac_mp4", "h264_bframes_aac.mp4", {"-single", "-aac"}},
    // A channel layout in each of two sound tracks.
    {"two_pcm_tracks", "audiotracks/data/two_sowt.mov", {"-single", "-pcm"}},
};

class DescriptionRepair : public ::testing::TestWithParam<DescriptionCase> {};

}  // namespace

TEST_P(DescriptionRepair, PicturesSoundAndLabelsAreDescribedAsTheRecordingDoes)
{
    REQUIRE_FFMPEG();
    const DescriptionCase& c = GetParam();
    const ScratchDirectory scratch;
    const std::string recording = testdata::fixture(c.fixture, "rec");
    const std::string ext = recording.substr(recording.rfind('.'));
    const std::string repaired = scratch.file("repaired" + ext);
    const Bytes recorded = readFile(recording);
    const std::string broken = scratch.write("broken" + ext, damaged::cutAtMoov(recorded));
    std::vector<std::string> arguments = {"-i", broken, "-ref", testdata::fixture(c.fixture, "ref"), "-o", repaired};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult result = runVantrel(arguments, scratch.file(""));
    ASSERT_EQ(result.exitCode, 0) << result.output;

    EXPECT_EQ(description(repaired), description(recording));
    // As the reference holds them: a bit rate atom tells the reference's rates.
    const Bytes written = readFile(repaired);
    EXPECT_EQ(entryExtensions(written), entryExtensions(readFile(testdata::fixture(c.fixture, "ref"))));

    // The media data is in the movie itself, said the way its family says it.
    const Bytes moov = atomBytes(written, "moov");
    const bool iso = ext == ".mp4";
    EXPECT_EQ(holds(moov, "alis"), !iso);
    EXPECT_EQ(typeAt(atomBytes(written, "moov/trak/mdia/minf/dinf/dref"), 16), iso ? "url " : "alis");
    EXPECT_EQ(childTypes(written, "moov/trak/mdia/minf"), iso ? "vmhd dinf stbl" : "vmhd hdlr dinf stbl");
}

INSTANTIATE_TEST_SUITE_P(Recordings, DescriptionRepair, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) { return std::string(info.param.label); });
