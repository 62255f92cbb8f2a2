// The data-track layouts of data/make-datatracks.sh repaired with a damaged
// reference or recording, made here from the committed fixtures: a reference
// that has lost its data tracks, whose data samples are all one byte value,
// whose data tables hold no sample, whose data track lasts far longer than
// its pictures, or whose data track's sample entry names a picture or sound
// codec; a recording whose data samples are all one byte value, or whose
// sound chunks open with the head of the data sample before them. The sound
// beside the data comes back whole, a data track that cannot be kept is
// named, none lasts longer than its pictures and a chunk, and no byte of
// sound becomes a data sample.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/sample_bytes.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using samplebytes::Bytes;

std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void put(Bytes& b, std::size_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

void putBE32(Bytes& b, std::size_t at, std::uint32_t value)
{
    put(b, at, {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)});
}

// Where the payload of the first `type` box in [begin, end) starts, looking
// into the containers of a movie and its tracks.
std::optional<std::size_t> payloadOf(const Bytes& b, std::size_t begin, std::size_t end, const std::string& type)
{
    for (std::size_t at = begin; at + 8 <= end;) {
        const std::size_t size = be32(b, at);
        if (size < 8 || at + size > end) return std::nullopt;
        const std::string name(b.begin() + static_cast<std::ptrdiff_t>(at) + 4, b.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        if (name == type) return at + 8;
        if (name == "moov" || name == "trak" || name == "mdia" || name == "minf" || name == "stbl")
            if (const auto inner = payloadOf(b, at + 8, at + size, type)) return inner;
        at += size;
    }
    return std::nullopt;
}

// The trak boxes, [start, end), whose sample entry is `format`.
std::vector<std::pair<std::size_t, std::size_t>> traksOf(const Bytes& b, const std::string& format)
{
    std::vector<std::pair<std::size_t, std::size_t>> traks;
    const std::optional<std::size_t> moov = payloadOf(b, 0, b.size(), "moov");
    if (!moov) return traks;
    const std::size_t moovEnd = *moov - 8 + be32(b, *moov - 8);
    for (std::size_t at = *moov; at + 8 <= moovEnd && be32(b, at) >= 8; at += be32(b, at)) {
        const std::pair<std::size_t, std::size_t> trak{at, at + be32(b, at)};
        const std::optional<std::size_t> stsd = payloadOf(b, trak.first + 8, trak.second, "stsd");
        if (stsd && std::string(b.begin() + static_cast<std::ptrdiff_t>(*stsd) + 12, b.begin() + static_cast<std::ptrdiff_t>(*stsd) + 16) == format)
            traks.push_back(trak);
    }
    return traks;
}

enum class Reference {
    AsMade,
    TrackGone,          // each data trak renamed 'free'
    SamplesOfOneValue,  // its data samples all 0x5a
    TablesEmpty,        // its data tables hold no sample
    TimeScaleOne,       // its data track's media time scale 1
    LongDelta,          // its data samples last 16,711,681 units each
    EntryNamesCodec,    // its data sample entry names `codec`
};

enum class Recording {
    IndexGone,
    DataOfOneValue,       // and its data samples all `value`
    DataHeadBeforeSound,  // and each sound chunk opening with the head of the data sample before it
};

struct DamageCase {
    const char* name;
    const char* layout;
    std::vector<std::string> options;
    const char* format;  // the data tracks' sample entry
    const char* kind;    // ffprobe's kind of their streams: "d" or "s" (a kept one the only stream of its kind)
    Reference reference;
    Recording recording;
    const char* codec;  // the code a damaged sample entry names; the byte value of a recording's data
    bool dataKept;      // every data sample comes back byte for byte, in a track of `format`
    const char* named;  // a WARNING that opens so names the damage; "" none
};

// Every sample of the movie's streams of `kind`, in order.
std::vector<Bytes> samplesOf(const std::string& movie, const Bytes& file, const std::string& kind)
{
    std::vector<Bytes> samples;
    for (const ffprobe::Packet& p : ffprobe::packets(movie, kind))
        samples.push_back(samplebytes::bytesOf(file, {static_cast<std::uint64_t>(p.pos), p.size}));
    return samples;
}

Bytes damagedReference(const std::string& path, const DamageCase& c)
{
    Bytes b = readFile(path);
    if (c.reference == Reference::SamplesOfOneValue)
        for (const ffprobe::Packet& p : ffprobe::packets(path, c.kind))
            std::fill_n(b.begin() + p.pos, p.size, 0x5a);
    for (const auto& [start, end] : traksOf(b, c.format)) {
        const auto payload = [&](const char* type) { return payloadOf(b, start + 8, end, type).value(); };
        switch (c.reference) {
        case Reference::TrackGone: put(b, start + 4, "free"); break;
        case Reference::TablesEmpty:
            for (const char* table : {"stts", "stsc", "stco"}) putBE32(b, payload(table) + 4, 0);
            putBE32(b, payload("stsz") + 8, 0);
            break;
        case Reference::TimeScaleOne: putBE32(b, payload("mdhd") + 12, 1); break;
        case Reference::LongDelta: putBE32(b, payload("stts") + 12, 16711681); break;
        case Reference::EntryNamesCodec: put(b, payload("stsd") + 12, c.codec); break;
        default: break;
        }
    }
    return b;
}

Bytes brokenRecording(const std::string& path, const DamageCase& c)
{
    Bytes b = withoutIndex(readFile(path));
    const std::vector<ffprobe::Packet> data = ffprobe::packets(path, c.kind);
    if (c.recording == Recording::DataOfOneValue)
        for (const ffprobe::Packet& p : data) std::fill_n(b.begin() + p.pos, p.size, static_cast<std::uint8_t>(c.codec[0]));
    if (c.recording == Recording::DataHeadBeforeSound) {
        std::int64_t soundEnd = -1;
        for (const ffprobe::Packet& sound : ffprobe::packets(path, "a:0")) {
            const auto before = std::find_if(data.rbegin(), data.rend(), [&](const ffprobe::Packet& d) { return d.pos < sound.pos; });
            if (sound.pos != soundEnd && before != data.rend())
                std::copy_n(b.begin() + before->pos, 12, b.begin() + sound.pos);
            soundEnd = sound.pos + static_cast<std::int64_t>(sound.size);
        }
    }
    return b;
}

class DataTracksDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(DataTracksDamaged, TheSoundComesBackAndTheDataIsKeptOrNamed)
{
    REQUIRE_FFMPEG();
    const DamageCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string base = std::string("datatracks/data/") + c.layout;
    const std::string recording = testdata::fixture(base, "rec");
    const std::string reference = testdata::fixture(base, "ref");
    const Bytes recFile = readFile(recording);
    const std::string out = scratch.file("repaired.mov");
    std::vector<std::string> arguments{"-i", scratch.write("broken.mov", brokenRecording(recording, c)), "-ref",
        scratch.write("reference.mov", damagedReference(reference, c)), "-o", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const VantrelResult run = runVantrel(arguments, scratch.file(""));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    if (*c.named) {
        EXPECT_NE(run.output.find(std::string("\n[WARNING] ") + c.named), std::string::npos) << run.output;
    }
    EXPECT_EQ(decodeErrors(out), "");

    const Bytes outFile = readFile(out);
    samplebytes::expectRecordingsVideo(recording, recFile, out, outFile);
    const bool pcm = std::string(c.layout) == "camcorder";
    if (pcm)
        EXPECT_TRUE(samplebytes::streamBytes(out, "a") == samplebytes::streamBytes(recording, "a")) << "PCM differs";
    else if (c.recording != Recording::DataHeadBeforeSound)
        samplebytes::expectRecordingsSamples(recording, recFile, out, outFile, "a");
    // The sound chunks whose first frame lost its head: every frame written
    // is one of the recording's, and the frames after those come back.
    else {
        const std::vector<Bytes> frames = samplesOf(recording, recFile, "a:0");
        const std::vector<Bytes> found = samplesOf(out, outFile, "a:0");
        EXPECT_GE(found.size(), frames.size() / 3);
        for (const Bytes& frame : found)
            EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end()) << "a frame that is not the recording's";
    }

    // A data track not kept is left out whole; every other track is written.
    const std::size_t leftOut = c.dataKept ? 0 : traksOf(recFile, c.format).size();
    EXPECT_EQ(ffprobe::probe(out).streams.size(), ffprobe::probe(recording).streams.size() - leftOut);
    if (!c.dataKept) return;
    EXPECT_TRUE(samplesOf(out, outFile, c.kind) == samplesOf(recording, recFile, c.kind)) << "data samples differ";
    // No data track lasts longer than the pictures and one chunk of its own (half a second).
    EXPECT_LE(ffprobe::stream(out, std::string(c.kind) + ":0").real("duration"),
        ffprobe::stream(out, "v:0").real("duration") + 0.5);
}

const DamageCase kDamageCases[] = {
    {"drone_reference_without_its_data_track", "drone", {}, "tx3g", "s", Reference::TrackGone, Recording::IndexGone, "", false, ""},
    {"phone_reference_without_its_data_tracks", "phone", {}, "mebx", "d", Reference::TrackGone, Recording::IndexGone, "", false, ""},
    {"drone_reference_data_of_one_value", "drone", {}, "tx3g", "s", Reference::SamplesOfOneValue, Recording::IndexGone, "",
        false, "data track 3 'tx3g' (handler 'sbtl') is not kept: its samples cannot be told apart from the sound"},
    {"phone_reference_data_of_one_value", "phone", {}, "mebx", "d", Reference::SamplesOfOneValue, Recording::IndexGone, "",
        false, "data track 3 'mebx' (handler 'meta') is not kept: its samples cannot be told apart from the sound"},
    {"drone_reference_data_tables_empty", "drone", {}, "tx3g", "s", Reference::TablesEmpty, Recording::IndexGone, "", false,
        "data track 3 'tx3g' (handler 'sbtl') is not kept: the reference's tables of it hold no sample"},
    {"phone_reference_data_tables_empty", "phone", {}, "mebx", "d", Reference::TablesEmpty, Recording::IndexGone, "", false,
        "data track 4 'mebx' (handler 'meta') is not kept: the reference's tables of it hold no sample"},
    {"drone_recording_data_all_ff", "drone", {}, "tx3g", "s", Reference::AsMade, Recording::DataOfOneValue, "\xff", false,
        "data track 3 'tx3g' (handler 'sbtl') is not kept: none of its samples was found"},
    {"phone_recording_data_all_zero", "phone", {}, "mebx", "d", Reference::AsMade, Recording::DataOfOneValue, "\0", false,
        "data track 3 'mebx' (handler 'meta') is not kept: none of its samples was found"},
    {"drone_data_head_before_every_sound_chunk", "drone", {}, "tx3g", "s", Reference::AsMade, Recording::DataHeadBeforeSound,
        "", true, ""},
    {"camcorder_data_time_scale_one", "camcorder", {"-pcm"}, "rtmd", "d", Reference::TimeScaleOne, Recording::IndexGone, "",
        true, "reference data track 3 'rtmd' (handler 'meta'): its 25 samples last 12800 of 1 where its pictures last"},
    {"camcorder_data_lasting_too_long", "camcorder", {"-pcm"}, "rtmd", "d", Reference::LongDelta, Recording::IndexGone, "",
        true, "reference data track 3 'rtmd' (handler 'meta'): its 25 samples last"},
    {"action_data_entry_names_a_picture_codec", "action", {"-single"}, "gpmd", "d", Reference::EntryNamesCodec,
        Recording::IndexGone, "avc1", false,
        "data track 4 'avc1' (handler 'meta') is not kept: its sample entry names a picture codec"},
    {"phone_data_entry_names_a_sound_codec", "phone", {}, "mebx", "d", Reference::EntryNamesCodec, Recording::IndexGone,
        "mp4a", false, "data track 3 'mp4a' (handler 'meta') is not kept: its sample entry names a sound codec"},
    {"camcorder_data_entry_names_a_sound_codec", "camcorder", {"-pcm"}, "rtmd", "d", Reference::EntryNamesCodec,
        Recording::IndexGone, "sowt", false,
        "data track 3 'sowt' (handler 'meta') is not kept: its sample entry names a sound codec"},
};

INSTANTIATE_TEST_SUITE_P(Damages, DataTracksDamaged, testing::ValuesIn(kDamageCases),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
