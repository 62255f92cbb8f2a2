// References damaged the way a card or a copy damages them (bytes cut, one
// byte changed in a table or a sample entry) and references of another codec
// family: a fact that fails is named and mended or refused, never copied into
// a movie of invented sound or pictures. The damaged references are made here
// from the committed ones.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using Bytes = std::string;

std::uint32_t readBE32(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
}

// Where the payload of the first `type` atom inside [begin, end) starts,
// looking into the containers of a track on the way.
std::optional<std::size_t> findAtom(const Bytes& bytes, std::size_t begin, std::size_t end, const std::string& type)
{
    for (std::size_t at = begin; at + 8 <= end;) {
        const std::size_t size = readBE32(bytes, at);
        if (size < 8 || at + size > end) return std::nullopt;
        const std::string name = bytes.substr(at + 4, 4);
        if (name == type) return at + 8;
        if (name == "moov" || name == "mdia" || name == "minf" || name == "stbl")
            if (auto inner = findAtom(bytes, at + 8, at + size, type)) return inner;
        at += size;
    }
    return std::nullopt;
}

// The bytes of the n-th trak atom, [begin, end).
std::pair<std::size_t, std::size_t> track(const Bytes& bytes, int n)
{
    const std::optional<std::size_t> moov = findAtom(bytes, 0, bytes.size(), "moov");
    if (!moov) return {0, 0};
    const std::size_t moovEnd = *moov - 8 + readBE32(bytes, *moov - 8);
    for (std::size_t at = *moov; at + 8 <= moovEnd; at += readBE32(bytes, at)) {
        if (readBE32(bytes, at) < 8) break;
        if (bytes.substr(at + 4, 4) == "trak" && n-- == 0) return {at + 8, at + readBE32(bytes, at)};
    }
    return {0, 0};
}

// One way of damaging a reference.
struct Damage {
    enum Kind { None, Cut, Truncate, Patch, Flip, Put, Write, Repeat } kind = None;
    // Cut: [at, at + length) taken out; Truncate: the first `at` bytes kept;
    // Patch: `bytes` written at `at` in the payload of the first `atom` of
    // track `track`; Flip: every bit of the byte `at` into the first `atom`
    // of the movie inverted; Put: `bytes` written at `at` into the first
    // `atom` of the movie; Write: `bytes` written at `at`; Repeat:
    // [at, at + length) written twice.
    std::size_t at = 0;
    std::size_t length = 0;
    int track = 0;
    std::string atom{};
    Bytes bytes{};
};

Damage cut(std::size_t at, std::size_t length) { return {Damage::Cut, at, length}; }
Damage truncate(std::size_t size) { return {Damage::Truncate, size}; }
Damage patch(int track, const std::string& atom, std::size_t at, Bytes bytes)
{
    return {Damage::Patch, at, 0, track, atom, std::move(bytes)};
}
Damage flip(const std::string& atom, std::size_t at) { return {Damage::Flip, at, 0, 0, atom}; }
Damage put(const std::string& atom, std::size_t at, Bytes bytes) { return {Damage::Put, at, 0, 0, atom, std::move(bytes)}; }
Damage write(std::size_t at, Bytes bytes) { return {Damage::Write, at, 0, 0, "", std::move(bytes)}; }
Damage repeat(std::size_t at, std::size_t length) { return {Damage::Repeat, at, length}; }

std::string damaged(const std::string& reference, const Damage& damage, const ScratchDirectory& scratch)
{
    if (damage.kind == Damage::None) return reference;
    std::ifstream in(reference, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    if (damage.kind == Damage::Cut) bytes.erase(damage.at, damage.length);
    if (damage.kind == Damage::Truncate) bytes.resize(damage.at);
    if (damage.kind == Damage::Patch) {
        const auto [begin, end] = track(bytes, damage.track);
        const std::optional<std::size_t> payload = findAtom(bytes, begin, end, damage.atom);
        EXPECT_TRUE(payload) << damage.atom;
        if (payload) bytes.replace(*payload + damage.at, damage.bytes.size(), damage.bytes);
    }
    if (damage.kind == Damage::Write) bytes.replace(damage.at, damage.bytes.size(), damage.bytes);
    if (damage.kind == Damage::Repeat) bytes.insert(damage.at + damage.length, bytes.substr(damage.at, damage.length));
    if (damage.kind == Damage::Flip || damage.kind == Damage::Put) {
        const std::size_t type = bytes.find(damage.atom);
        EXPECT_NE(type, Bytes::npos) << damage.atom;
        const std::size_t at = type + 4 + damage.at;
        if (type != Bytes::npos && damage.kind == Damage::Flip) bytes[at] = static_cast<char>(~bytes[at]);
        if (type != Bytes::npos && damage.kind == Damage::Put) bytes.replace(at, damage.bytes.size(), damage.bytes);
    }
    const std::string path = scratch.file("damaged.ref.mov");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string brokenInput(const std::string& input, const ScratchDirectory& scratch)
{
    if (input.find(".rec.") == std::string::npos) return testdata::fixture(input);
    const std::string path = scratch.file("broken.mov");
    const std::vector<std::uint8_t> cut = withoutIndex(readFile(testdata::fixture(input)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    return path;
}

struct Row {
    std::string name;
    std::string input;      // a fixture path under tests/; a recording (.rec.) is cut at its index
    std::string reference;  // likewise
    Damage damage{};
    std::vector<std::string> options{};
    int exitCode = 0;
    // Each must begin some line of the output.
    std::vector<std::string> wanted{};
    // Pictures ffmpeg decodes without an error from x.mov; -1: no x.mov.
    int pictures = -1;
    // The codecs of the movie's sound tracks, in order.
    std::vector<std::string> sound{};
    // Seconds of sound a track may hold past the pictures: one chunk of the
    // reference.
    double chunkSeconds = 0.0;
    // Pictures are shown in another order than decoded (B pictures).
    bool reordered = false;
};

void PrintTo(const Row& row, std::ostream* stream)
{
    *stream << row.name;
}

std::string nameOf(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

class DamagedReference : public testing::TestWithParam<Row> {};

TEST_P(DamagedReference, NamesTheFactAndInventsNothing)
{
    const Row& row = GetParam();
    ScratchDirectory scratch;
    const std::string reference = damaged(testdata::fixture(row.reference), row.damage, scratch);
    std::vector<std::string> arguments{"-i", brokenInput(row.input, scratch), "-ref", reference, "-o", "x.mov"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const VantrelResult result = runVantrel(arguments, scratch.path());

    const std::string tail = result.output.substr(result.output.size() - std::min<std::size_t>(result.output.size(), 3000));
    EXPECT_EQ(result.exitCode, row.exitCode) << tail;
    for (const std::string& line : row.wanted) EXPECT_FALSE(linesStartingWith(result.output, line).empty()) << line;
    const std::string movie = scratch.file("x.mov");
    if (row.pictures < 0) {
        EXPECT_FALSE(std::filesystem::exists(movie));
        return;
    }
    REQUIRE_FFMPEG();
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_EQ(decodedFrames(movie), row.pictures);
    const ffprobe::Probe probe = ffprobe::probe(movie, {"", true});
    std::vector<std::string> sound{};
    double pictureSeconds = 0.0;
    for (const ffprobe::Stream& stream : probe.streams) {
        if (stream.text("codec_type") == "video") pictureSeconds = stream.real("duration");
        if (stream.text("codec_type") == "audio") sound.push_back(stream.text("codec_name"));
    }
    EXPECT_EQ(sound, row.sound);
    for (const ffprobe::Stream& stream : probe.streams) {
        if (stream.text("codec_type") != "audio") continue;
        EXPECT_LE(stream.real("duration"), pictureSeconds + row.chunkSeconds) << stream.text("codec_name");
    }
    // Shown in another order than decoded: a picture shown before the one decoded ahead of it.
    std::vector<std::int64_t> shown;
    for (const ffprobe::Packet& packet : probe.packets)
        if (packet.codecType == "video" && packet.pts) shown.push_back(*packet.pts);
    const bool reordered = !std::is_sorted(shown.begin(), shown.end());
    EXPECT_EQ(reordered, row.reordered);
}

const std::string in24 = "aacframes/data/h264_aac_in24";
const std::string sowt = "data/h264_nobframes_sowt";
const std::string noRate = "[ERROR] no video frame rate to repair with: the reference's is damaged (set it with option -fps)";
const std::string chance = "[WARNING] one picture found in ";
const std::string nothing = "[ERROR] no sample was found in ";
// 0x00FF0001: the sample duration a damaged table gives.
const Bytes hugeDuration{"\x00\xFF\x00\x01", 4};

INSTANTIATE_TEST_SUITE_P(
    DamagedReference, DamagedReference,
    testing::Values(
        // The PCM track's header cut away: its media is a track of its own,
        // no part of the AAC track before it.
        Row{"PcmTrackWithoutHeader", in24 + ".broken.mov", in24 + ".ref.mov", cut(168123, 92), {"-single"}, 0,
            {"[WARNING] reference: 1 track(s) without a track header (tkhd): read for their media"}, 50,
            {"aac", "pcm_s24be"}, 0.1, true},
        Row{"PcmSampleDurationHuge", sowt + ".broken.mov", sowt + ".ref.mov", patch(1, "stts", 12, hugeDuration),
            {"-single", "-pcm"}, 0,
            {"[WARNING] reference audio track 1 (sowt): sample duration 16711681 where a sample is one frame: taken as 1"},
            45, {"pcm_s16le"}, 0.1},
        Row{"AacSampleDurationHuge", "data/h264_nobframes_aac.broken.mov", "data/h264_nobframes_aac.ref.mov",
            patch(1, "stts", 12, hugeDuration), {"-single", "-aac"}, 0,
            {"[WARNING] reference audio track 1 (mp4a): sample duration 16711681 where a sample is an AAC frame: "
             "taken as 1024"},
            90, {"aac"}, 0.1},
        // A video time scale of 1: no frame rate is guessed.
        Row{"VideoTimeScaleOne", sowt + ".broken.mov", sowt + ".ref.mov", patch(0, "mdhd", 12, Bytes{"\0\0\0\1", 4}),
            {"-single", "-pcm"}, 1,
            {"[WARNING] reference: video frame rate 0.000999001 (time scale 1, frame duration 1001) out of range", noRate}},
        Row{"VideoTimeScaleOneWithRate", sowt + ".broken.mov", sowt + ".ref.mov",
            patch(0, "mdhd", 12, Bytes{"\0\0\0\1", 4}), {"-single", "-pcm", "-fps", "29.97"}, 0, {}, 45, {"pcm_s16le"},
            0.1},
        // Channel counts no PCM frame of the sample table holds: the table tells.
        Row{"PcmChannels65535", in24 + ".broken.mov", in24 + ".ref.mov", patch(2, "stsd", 32, Bytes{"\xFF\xFF", 2}),
            {"-single"}, 0,
            {"[WARNING] reference audio track 2 (in24): 65535 channels, where a frame of 24-bit samples is 3 bytes: taken as 1"},
            50, {"aac", "pcm_s24be"}, 0.1, true},
        Row{"PcmChannels64", sowt + ".broken.mov", sowt + ".ref.mov", patch(1, "stsd", 32, Bytes{"\0\x40", 2}),
            {"-single", "-pcm"}, 0,
            {"[WARNING] reference audio track 1 (sowt): 64 channels, where a frame of 16-bit samples is 2 bytes: taken as 1"},
            45, {"pcm_s16le"}, 0.1},
        // Sequence parameter sets whose fields no longer end where the set does.
        Row{"HevcParameterSetByteChanged", "data/hevc_aac.broken.mov", "data/hevc_aac.ref.mov", flip("hvcC", 85), {}, 1,
            {"[WARNING] reference: its H.265 parameter sets (hvcC) do not read: not used",
             "[ERROR] no H.265 parameter sets (hvcC) to repair with"}},
        // Composition offsets come from the temporal references, not from a table.
        Row{"Mpeg2CompositionTableEmptied", "data/mpeg2_mpg2_twos.broken.mov", "data/mpeg2_mpg2_twos.ref.mov",
            patch(0, "ctts", 4, Bytes{"\0\0\0\0", 4}), {}, 0,
            {"[WARNING] the reference has no composition offsets, but the pictures found are shown in another order"},
            36, {"pcm_s16be"}, 0.1, true},
        // The sound track cut away: pictures still end at their last macroblock.
        Row{"Mpeg4SoundTrackCutAway", "data/mpeg4_aac.broken.mov", "data/mpeg4_aac.ref.mov", truncate(99560), {}, 0,
            {"[WARNING] mp4v: "}, 75, {}, 0.0},
        // References of another family find one chance picture at most.
        // Start markers in H.264 bytes open no Motion JPEG frame: no frame header follows them.
        Row{"H264WithMotionJpegReference", sowt + ".broken.mov", "data/mjpeg_raw.ref.mov", {}, {}, 1, {nothing}},
        Row{"H264WithMotionJpegReferenceMarkers", "data/h264_nobframes_lpcm.broken.mov", "data/mjpeg_raw.ref.mov", {},
            {}, 1, {nothing}},
        Row{"H264WithHevcReference", "data/h264_bframes_twos.broken.mov", "data/hevc_aac.ref.mov", {}, {}, 1, {chance}},
        Row{"HevcWithMpeg4Reference", "data/hevc_aac.broken.mov", "data/mpeg4_aac.ref.mov", {}, {}, 1, {chance}}),
    nameOf);

const std::string drone = "datatracks/data/drone";
const std::string lavcMpeg4 = "aacframes/data/mpeg4_lavc";
const std::string pyramid = "hevc/data/hevc_pyramid_twos";
const std::string repeated = "hevc/data/hevc_repeat_aac";
const std::string setsRefused = "[WARNING] reference: its H.265 parameter sets (hvcC) do not read: not used";
const std::string noSets = "[ERROR] no H.265 parameter sets (hvcC) to repair with";
const std::string bframes = "data/h264_bframes_aac";
// In that reference's avcC: the count of picture sets, behind its one
// sequence set of 25 bytes.
constexpr std::size_t avcPictureSets = 8 + 25;
// In the esds of h264_nobframes_aac: the first byte of the decoder
// configuration's length, behind its tag.
constexpr std::size_t aacConfigLength = 31;

// A damaged track is read for what the rest of it says; a sample entry, a
// decoder configuration or parameter sets no player can use are never written.
INSTANTIATE_TEST_SUITE_P(
    DamagedTrack, DamagedReference,
    testing::Values(
        // The sound track's handler cut to its header: its media header tells it is sound.
        Row{"SoundHandlerSizeEight", drone + ".rec.mov", drone + ".ref.mov", write(41350, Bytes{"\0\0\0\x08", 4}), {}, 0,
            {"[WARNING] reference track 2: its handler (hdlr) cannot be read: read as sound by its media header"}, 50,
            {"aac"}, 0.1},
        Row{"SoundFormatNothingDecodes", sowt + ".broken.mov", sowt + ".ref.mov", patch(1, "stsd", 12, "sowz"),
            {"-single", "-pcm"}, 0,
            {"[WARNING] reference audio track 1: sample format 'sowz' is none the tool can find: left out"}, 45, {}},
        // Cut inside its video sample entry: no sound is known, and the
        // start codes in the AAC between the pictures open no picture.
        Row{"Mpeg4CutInItsVideoEntry", lavcMpeg4 + ".broken.mp4", lavcMpeg4 + ".ref.mp4", truncate(18024), {}, 0,
            {"[WARNING] mp4v: "}, 150, {}},
        // The video entry's esds written twice: the first is the entry's,
        // the atoms shifted behind it are found again.
        Row{"Mpeg4EsdsTwice", "gapaudio/data/mpeg4_aac48.rec.mov", "gapaudio/data/mpeg4_aac48.ref.mov",
            repeat(74958, 79), {}, 0,
            {"[WARNING] reference: 2 damaged atom header(s) in its index: read on from the next atom found"}, 38,
            {"aac"}, 0.1},
        // One byte of the sequence parameter set: its extension flags run past its end.
        Row{"HevcSequenceSetByteChanged", pyramid + ".broken.mov", pyramid + ".ref.mov", flip("hvcC", 88), {}, 1,
            {setsRefused, noSets}},
        // The count of picture parameter sets: the record, as it stands, opens in no decoder.
        Row{"HevcArrayCountChanged", pyramid + ".broken.mov", pyramid + ".ref.mov", flip("hvcC", 100), {}, 0,
            {"[WARNING] hvcC: its arrays do not end where the atom does: written anew from the units read"}, 30,
            {"pcm_s16be"}, 0.1, true},
        // The length field size: the reference's own samples tell it.
        Row{"HevcLengthSizeChanged", pyramid + ".broken.mov", pyramid + ".ref.mov", flip("hvcC", 21), {}, 0,
            {"[WARNING] reference: its H.265 length fields (hvcC) of 1 byte(s) read none of its pictures: taken as 4"},
            30, {"pcm_s16be"}, 0.1, true},
        // The recording repeats its sets at its key pictures: they stand in.
        Row{"HevcRecordingHoldsItsOwnSets", repeated + ".broken.mp4", repeated + ".ref.mp4", flip("hvcC", 87), {}, 0,
            {setsRefused, "[WARNING] the recording's own H.265 parameter sets are used in place of the reference's"},
            30, {"aac"}, 0.1, true},
        // The avcC's count of picture sets: the record reads on into the
        // High-profile fields behind its one set.
        Row{"AvcPictureSetCountChanged", bframes + ".broken.mov", bframes + ".ref.mov",
            put("avcC", avcPictureSets, Bytes{"\x03", 1}), {"-single", "-aac"}, 0,
            {"[WARNING] avcC: its parameter sets do not end where the atom does: written anew from the sets read"}, 75,
            {"aac"}, 0.1, true},
        // A picture set's length runs past the atom: no set is cut to fit.
        Row{"AvcPictureSetPastItsAtom", bframes + ".broken.mov", bframes + ".ref.mov",
            put("avcC", avcPictureSets + 1, Bytes{"\xFF\xFF", 2}), {"-single", "-aac"}, 1,
            {"[WARNING] avcC: its parameter sets do not end where the atom does: written anew from the sets read",
             "[ERROR] no H.264 parameter sets (avcC) to repair with: the reference's is damaged"}},
        // The length field size: the reference's own samples tell it.
        Row{"AvcLengthSizeChanged", bframes + ".broken.mov", bframes + ".ref.mov",
            put("avcC", 4, Bytes{"\xFC", 1}), {"-single", "-aac"}, 0,
            {"[WARNING] reference: its H.264 length fields (avcC) of 1 byte(s) read none of its pictures: taken as 4"},
            75, {"aac"}, 0.1, true},
        // The AAC configuration's length runs past the esds: players would
        // read on into the next atoms. The frames are found as AAC-LC.
        Row{"AacConfigPastItsAtom", "data/h264_nobframes_aac.broken.mov", "data/h264_nobframes_aac.ref.mov",
            put("esds", aacConfigLength, Bytes{"\xFF", 1}), {"-single", "-aac"}, 0,
            {"[WARNING] esds: its decoder configuration runs past the atom: not used",
             "[WARNING] no AAC decoder configuration: using AAC-LC, 2 channels at 48000 Hz"},
            90, {"aac"}, 0.1},
        // The configuration's first bytes zeroed: object type 0, which FAAD2 does not open.
        Row{"AacConfigOfNoObjectType", "data/h264_nobframes_aac.broken.mov", "data/h264_nobframes_aac.ref.mov",
            put("esds", aacConfigLength + 4, Bytes{"\0\0", 2}), {"-single", "-aac"}, 0,
            {"[WARNING] reference audio track 1 (mp4a): its AAC decoder configuration (esds) does not read: not used",
             "[WARNING] no AAC decoder configuration: using AAC-LC, 2 channels at 48000 Hz"},
            90, {"aac"}, 0.1}),
    nameOf);

}  // namespace
