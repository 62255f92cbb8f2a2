// Whole repairs of recordings whose devices write data tracks between the
// pictures and the sound (data/make-datatracks.sh): a camcorder (H.264 with
// four slices, 4-channel PCM, 512-byte 'rtmd' metadata a picture), a phone
// (H.265, AAC, two 'mebx' metadata tracks), an action camera (H.264, AAC,
// timecode, 'gpmd' sensor records a second) and a drone (H.264, AAC, 'tx3g'
// text a picture), each with the options the README names for its video
// family, broken three ways: its index gone, cut inside a picture as well, or
// cut right after a data sample, which then ends the recording.
// Every picture, AAC frame and PCM byte comes back as the recording holds
// it, no data byte becomes sound or picture, each data track comes back as
// its own track byte for byte, the timecode track with the recording's
// sample, and a real decoder plays the repair.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/sample_bytes.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using samplebytes::Bytes;

enum class Break {
    IndexGone,
    CutInPicture,  // and the recording cut in the middle of a picture three quarters in
    EndsWithData,  // and the recording cut right after the last sample of its first data track
};

const char* breakName(Break how)
{
    switch (how) {
    case Break::IndexGone: return "_index_gone";
    case Break::CutInPicture: return "_cut_in_picture";
    case Break::EndsWithData: return "_ends_with_data";
    }
    return "";
}

struct DataTrackCase {
    const char* layout;
    const char* variant;  // "" with the README's options, else what the name adds
    std::vector<std::string> options;
    Break broken;
    bool pcm;                             // the sound is PCM: compared as one run of bytes
    std::vector<std::string> dataTracks;  // ffprobe's names of the data streams kept byte for byte
    const char* timecode;                 // the timecode stream, with the recording's sample; "" none
};

void PrintTo(const DataTrackCase& c, std::ostream* out)
{
    *out << c.layout << c.variant << breakName(c.broken);
}

// The bytes of every sample of `stream` that lies wholly before `limit`, in order.
std::vector<Bytes> samplesBefore(const std::string& movie, const Bytes& file, const std::string& stream,
    std::uint64_t limit)
{
    std::vector<Bytes> samples;
    for (const ffprobe::Packet& p : ffprobe::packets(movie, stream))
        if (p.pos >= 0 && static_cast<std::uint64_t>(p.pos) + p.size <= limit)
            samples.push_back(samplebytes::bytesOf(file, {static_cast<std::uint64_t>(p.pos), p.size}));
    return samples;
}

Bytes joined(const std::vector<Bytes>& samples)
{
    Bytes all;
    for (const Bytes& s : samples) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// The recording as the case breaks it.
Bytes broken(const Bytes& recording, const std::string& name, Break how, const std::string& dataStream)
{
    Bytes cut = withoutIndex(recording);
    if (how == Break::IndexGone) return cut;
    if (how == Break::EndsWithData) {
        const ffprobe::Packet last = ffprobe::packets(name, dataStream).back();
        cut.resize(static_cast<std::size_t>(last.pos) + last.size);
        return cut;
    }
    const std::vector<ffprobe::Packet> pictures = ffprobe::packets(name, "v:0");
    const ffprobe::Packet& victim = pictures.at(pictures.size() * 3 / 4);
    cut.resize(static_cast<std::size_t>(victim.pos) + victim.size / 2);
    return cut;
}

class DataTracksRepair : public testing::TestWithParam<DataTrackCase> {};

TEST_P(DataTracksRepair, EveryPictureSoundAndDataSampleComesBackInItsTrack)
{
    REQUIRE_FFMPEG();
    const DataTrackCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string base = std::string("datatracks/data/") + c.layout;
    const std::string recording = testdata::fixture(base, "rec");
    const std::string reference = testdata::fixture(base, "ref");
    const Bytes recFile = readFile(recording);
    const Bytes brokenFile = broken(recFile, recording, c.broken, c.dataTracks.front());
    const std::string out = scratch.file("repaired.mov");
    std::vector<std::string> arguments{"-i", scratch.write("broken.mov", brokenFile), "-ref", reference, "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, scratch.file(""));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("is not kept"), std::string::npos) << "a data track named as left out";

    EXPECT_EQ(decodeErrors(out), "");
    const Bytes outFile = readFile(out);
    const std::uint64_t limit = brokenFile.size();
    const auto expectSame = [&](const std::string& stream, std::size_t extra = 0) {
        const std::vector<Bytes> wanted = samplesBefore(recording, recFile, stream, limit);
        ASSERT_FALSE(wanted.empty()) << stream;
        std::vector<Bytes> found = samplesBefore(out, outFile, stream, outFile.size());
        ASSERT_GE(found.size(), wanted.size()) << stream;
        EXPECT_LE(found.size(), wanted.size() + extra) << stream;
        found.resize(wanted.size());
        EXPECT_TRUE(found == wanted) << stream << " differs";
    };
    // The picture that is cut may come back with the bytes that are left.
    expectSame("v:0", c.broken == Break::CutInPicture ? 1 : 0);
    if (c.pcm)
        EXPECT_TRUE(joined(samplesBefore(out, outFile, "a:0", outFile.size()))
            == joined(samplesBefore(recording, recFile, "a:0", limit)))
            << "PCM differs";
    else
        expectSame("a:0");
    for (const std::string& stream : c.dataTracks) {
        expectSame(stream);
        // The reference's sample entry and handler: ffmpeg names the stream's kind by its handler.
        for (const char* field : {"codec_tag_string", "codec_type"})
            EXPECT_EQ(ffprobe::stream(out, stream).text(field), ffprobe::stream(recording, stream).text(field)) << stream;
    }
    // The recording's own timecode sample, not the reference's.
    if (*c.timecode) {
        EXPECT_TRUE(samplesBefore(out, outFile, c.timecode, outFile.size())
            == samplesBefore(recording, recFile, c.timecode, recFile.size()))
            << "timecode";
    }
}

std::vector<DataTrackCase> everyBreak(std::vector<DataTrackCase> cases)
{
    std::vector<DataTrackCase> all;
    for (DataTrackCase c : cases)
        for (Break how : {Break::IndexGone, Break::CutInPicture, Break::EndsWithData}) {
            c.broken = how;
            all.push_back(c);
        }
    return all;
}

// Options as the README names them: "-pcm" for H.264 beside PCM chunks,
// "-single" for one slice a picture, none for the camera layouts and H.265;
// and with "-aac", where the AAC analyser takes the sound and the data
// chunks are still taken out of the gaps (H.265 beside the pictures, H.264
// before them).
INSTANTIATE_TEST_SUITE_P(Layouts, DataTracksRepair,
    testing::ValuesIn(everyBreak({
        {"camcorder", "", {"-pcm"}, Break::IndexGone, true, {"d:0"}, ""},
        {"phone", "", {}, Break::IndexGone, false, {"d:0", "d:1"}, ""},
        {"action", "", {"-single"}, Break::IndexGone, false, {"d:1"}, "d:0"},
        {"drone", "", {}, Break::IndexGone, false, {"s:0"}, ""},
        {"phone", "_aac", {"-aac"}, Break::IndexGone, false, {"d:0", "d:1"}, ""},
        {"action", "_aac", {"-single", "-aac"}, Break::IndexGone, false, {"d:1"}, "d:0"},
    })),
    [](const testing::TestParamInfo<DataTrackCase>& info) {
        return std::string(info.param.layout) + info.param.variant + breakName(info.param.broken);
    });

// A reference whose metadata samples share no head byte: its track cannot be
// told from the sound, and the repair names it and the bytes it leaves out,
// and still gives back every picture.
TEST(DataTracksRepair, TrackThatCannotBeToldApartIsNamedWithTheBytesLeftOut)
{
    REQUIRE_FFMPEG();
    ScratchDirectory scratch;
    const std::string recording = testdata::fixture("datatracks/data/camcorder", "rec");
    const std::string reference = testdata::fixture("datatracks/data/camcorder", "ref");
    Bytes refFile = readFile(reference);
    std::uint8_t scramble = 0x5a;
    for (const ffprobe::Packet& p : ffprobe::packets(reference, "d:0"))
        for (std::size_t i = 0; i < 16; ++i) refFile[static_cast<std::size_t>(p.pos) + i] = scramble = static_cast<std::uint8_t>(scramble * 73 + 41);
    const Bytes recFile = readFile(recording);
    const std::string out = scratch.file("repaired.mov");
    const VantrelResult run = runVantrel({"-i", scratch.write("broken.mov", withoutIndex(recFile)), "-ref",
        scratch.write("reference.mov", refFile), "-o", out, "-pcm"}, scratch.file(""));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[WARNING] data track 3 'rtmd' (handler 'meta') is not kept: its samples cannot be told "
                              "apart from the sound; about 25600 bytes of it left out"),
        std::string::npos)
        << run.output;
    EXPECT_TRUE(ffprobe::packets(out, "d").empty());
    EXPECT_EQ(decodeErrors(out), "");
    const Bytes outFile = readFile(out);
    EXPECT_TRUE(samplesBefore(out, outFile, "v:0", outFile.size()) == samplesBefore(recording, recFile, "v:0", recFile.size()));
}

}  // namespace
