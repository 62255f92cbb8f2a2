// Every intact fixture movie is read with the library and written again
// sample by sample; a real decoder then judges the copy: it must parse and
// decode without a word, carry the same packets and last as long.
#include "movie_bytes.h"
#include "qt/read.h"
#include "qt/write.h"
#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/fixture_path.h"
#include "support/frame_md5.h"
#include "writer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;

// One chunk of a source track, in file order.
struct SourceChunk {
    // Index into the source's tracks, and into copyMovie's `tracks` and `offsets`, which are
    // filled in the same order.
    std::uint32_t track;
    std::uint64_t offset;
    std::uint32_t firstSample;  // 1-based
    std::uint32_t samples;
};

// Expands each track's run-length stsc table into one entry per chunk, then merges the tracks by
// file offset. With stsc runs (first chunk 1, 10 samples) and (first chunk 4, 3 samples) over five
// chunks, the chunks start at samples 1, 11, 21, 31 and 34.
std::vector<SourceChunk> chunksInFileOrder(const QTFile* source)
{
    std::vector<SourceChunk> chunks;
    for (std::uint32_t t = 0; t < source->trackCount; ++t) {
        const QTTrack& track = source->tracks[t];
        std::uint32_t sample = 1, run = 0;
        // Chunk numbers are 1-based as in stsc, while the stco array is 0-based. A track with an
        // empty stsc yields no chunks, since there would be no run to read. `run` only moves
        // forward because the chunks are visited in rising order.
        for (std::uint32_t chunk = 1; chunk <= track.stcoCount && track.stscCount; ++chunk) {
            while (run + 1 < track.stscCount && track.stsc[run + 1].firstChunk <= chunk) ++run;
            std::uint32_t samples = track.stsc[run].samplesPerChunk;
            chunks.push_back({t, track.stco[chunk - 1], sample, samples});
            sample += samples;
        }
    }
    // The tracks were listed one after the other; sorting by offset restores their interleaving.
    std::sort(chunks.begin(), chunks.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    return chunks;
}

// Unrolls the run-length ctts table into one offset per sample, so that copyMovie can index it by
// sample number. Runs (2 samples, 1000) and (1 sample, 0) in a track of four samples give 1000,
// 1000, 0, 0.
std::vector<std::int32_t> compositionOffsets(const QTTrack& track)
{
    std::vector<std::int32_t> offsets;
    for (std::uint32_t i = 0; i < track.cttsCount; ++i)
        offsets.insert(offsets.end(), track.ctts[i].sampleCount, static_cast<std::int32_t>(track.ctts[i].sampleOffset));
    // Fills up with zeros when ctts is absent or short and cuts what goes beyond the sample count,
    // so every sample has exactly one offset.
    offsets.resize(track.sampleCount, 0);
    return offsets;
}

// A failed seek or short read marks the test as failed but still returns `size` bytes, the unread
// ones zero. EXPECT is used because ASSERT needs a function that returns void.
Bytes readAt(std::FILE* file, std::uint64_t offset, std::uint64_t size)
{
    Bytes bytes(size);
    EXPECT_EQ(fseeko(file, static_cast<off_t>(offset), SEEK_SET), 0);
    EXPECT_EQ(std::fread(bytes.data(), 1, size, file), size);
    return bytes;
}

// Creates the output track from the source track's own fields. The result stays null for a handler
// other than "vide" or "soun", and copyMovie stops on that.
QTTrack* addTrackLike(QTFile* out, const QTTrack& source)
{
    QTTrack* track = nullptr;
    if (fourchareq(source.handlerType, "vide")) {
        // Time units per second over units per frame: 30000 / 1001 gives about 29.97.
        double fps = source.mediaTimescale / static_cast<double>(source.sampleDuration);
        track = QTAddVideoTrack(out, fourcharstr(source.format), source.mediaTimescale, source.width, source.height,
                                fps);
        // The matrix is a field of the output movie, not of the track.
        std::copy(std::begin(source.matrix), std::end(source.matrix), out->videoMatrix);
        if (fourchareq(source.format, "hvc1")) out->hevcLayout = 1;
    } else if (fourchareq(source.handlerType, "soun")) {
        track = QTAddAudioTrack(out, fourcharstr(source.format), source.sampleDuration, source.sampleRate,
                                source.sampleBits, source.channels, source.fixedSampleSize);
        track->endian = source.endian;
        track->damr = source.damr;
    }
    // Runs for both handlers, so the codec configuration is passed on whichever kind of track was
    // made.
    if (track)
        QTSetTrackMeta(track, source.esds.data(), static_cast<std::int32_t>(source.esdsLength), source.avcC, source.hvcC);
    return track;
}

// Writes every sample of `sourcePath` into `outPath`, chunk by chunk in the
// source's file order, as the repair writes what it found.
void copyMovie(const std::string& sourcePath, const std::string& outPath)
{
    QTFile* source = QTOpen(sourcePath, 0, true);
    ASSERT_NE(source, nullptr);
    // The sample data is read through a handle of its own; the QTFile supplies only the tables.
    std::FILE* bytes = std::fopen(sourcePath.c_str(), "rb");
    ASSERT_NE(bytes, nullptr);
    QTFile* out = QTCreate(outPath, source->movieTimescale, 0, source->ftyp);
    ASSERT_NE(out, nullptr);
    std::vector<QTTrack*> tracks;
    std::vector<std::vector<std::int32_t>> offsets;
    // All output tracks are added before the first sample is written, in source order, so that a
    // chunk's track number fits the source track, the output track and the offsets alike.
    for (std::uint32_t t = 0; t < source->trackCount; ++t) {
        tracks.push_back(addTrackLike(out, source->tracks[t]));
        ASSERT_NE(tracks.back(), nullptr) << "track " << t << " of " << sourcePath;
        offsets.push_back(compositionOffsets(source->tracks[t]));
    }
    for (const SourceChunk& chunk : chunksInFileOrder(source)) {
        const QTTrack& track = source->tracks[chunk.track];
        // With a fixed sample size the whole chunk goes over in one call: 1024 samples of 4 bytes
        // are one block of 4096. The product is formed in 64 bits before it is narrowed for the
        // call.
        if (track.fixedSampleSize) {
            std::uint64_t size = std::uint64_t(chunk.samples) * track.fixedSampleSize;
            Bytes data = readAt(bytes, chunk.offset, size);
            ASSERT_TRUE(QTAddSamples(out, tracks[chunk.track], data.data(), static_cast<std::uint32_t>(size), 0));
            continue;
        }
        // Samples lie back to back in a chunk, so each one starts where the previous ended. A
        // chunk at 5000 with samples of 300 and 200 bytes is read at 5000 and 5300. Sample numbers
        // are 1-based, hence the `s - 1` into stsz and the offsets.
        std::uint64_t offset = chunk.offset;
        for (std::uint32_t s = chunk.firstSample; s < chunk.firstSample + chunk.samples; ++s) {
            std::uint32_t size = track.stsz[s - 1];
            Bytes data = readAt(bytes, offset, size);
            ASSERT_TRUE(QTAddSamples(out, tracks[chunk.track], data.data(), size, offsets[chunk.track][s - 1]));
            offset += size;
        }
    }
    // The copy must be closed before anyone probes it. EXPECT rather than ASSERT lets the two
    // closes below run even when this one fails.
    EXPECT_TRUE(QTClose(out));
    std::fclose(bytes);
    QTClose(source);
}

// Per stream: the size and hash of each packet, in order; with the edit
// lists ignored, every sample the file holds.
using PacketHashes = std::map<int, std::vector<std::string>>;

// Stream copy hashes the packets as stored, without decoding them, so a difference means that the
// bytes differ.
PacketHashes packetHashes(const std::string& path, bool ignoreEditLists)
{
    std::vector<std::string> arguments;
    // This is an input option, so it has to stand before the -i it applies to.
    if (ignoreEditLists) arguments = {"-ignore_editlist", "1"};
    arguments.insert(arguments.end(), {"-i", path, "-map", "0", "-c", "copy"});
    PacketHashes streams;
    for (const FrameMd5Row& packet : frameMd5(arguments))
        streams[packet.stream].push_back(std::to_string(packet.size) + " " + packet.hash);
    return streams;
}

// The first difference between two packet lists of one stream, or "".
std::string firstDifference(const std::vector<std::string>& written, const std::vector<std::string>& expected)
{
    for (std::size_t i = 0; i < std::max(written.size(), expected.size()); ++i) {
        std::string a = i < written.size() ? written[i] : "<none>", b = i < expected.size() ? expected[i] : "<none>";
        if (a != b)
            return "packet " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": " + a + " against " + b;
    }
    return "";
}

std::vector<double> streamDurations(const std::string& path, bool ignoreEditLists)
{
    std::vector<double> durations;
    ffprobe::Request request;
    request.ignoreEditList = ignoreEditLists;
    for (const ffprobe::Stream& stream : ffprobe::probe(path, request).streams) durations.push_back(stream.real("duration"));
    return durations;
}

struct SourceTrack {
    bool video;
    // Length of one sample, which the test allows as the difference between durations.
    double sampleSeconds;
};

std::vector<SourceTrack> sourceTracks(const std::string& path)
{
    std::vector<SourceTrack> tracks;
    QTFile* source = QTOpen(path, 0, true);
    for (std::uint32_t t = 0; source && t < source->trackCount; ++t) {
        const QTTrack& track = source->tracks[t];
        // A track without a time scale gets 0, which avoids a division by zero and leaves only the
        // rounding margin as tolerance.
        double seconds = track.mediaTimescale ? double(track.sampleDuration) / track.mediaTimescale : 0;
        tracks.push_back({fourchareq(track.handlerType, "vide"), seconds});
    }
    QTClose(source);
    return tracks;
}

std::vector<std::string> intactFixtures()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(testdata::folder("data"))) {
        std::string name = entry.path().filename().string();
        if (name.find(".ref.") != std::string::npos || name.find(".rec.") != std::string::npos) names.push_back(name);
    }
    // Directory iteration has no specified order; sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

class RoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, DecoderAcceptsTheCopyWithTheSamePacketsAndDurations)
{
    const std::string source = testdata::fixture(GetParam());
    ScratchDirectory dir;
    const std::string copy = dir.file("copy" + fs::path(source).extension().string());
    // An ASSERT inside copyMovie only leaves that function; this wrapper ends the test too, before
    // a half-written copy is probed.
    ASSERT_NO_FATAL_FAILURE(copyMovie(source, copy));

    const ffprobe::Probe probed = ffprobe::probe(copy);
    EXPECT_TRUE(probed.clean()) << probed.errors;
    // The synthetic AIC fixture's frames decode with errors in the source
    // too: the copy's audio is decoded then, its video compared packet by packet.
    const bool videoDecodes = decodeErrors(source).empty();
    EXPECT_EQ(videoDecodes ? decodeErrors(copy) : decodeErrors(copy, {"-vn"}), "");

    // Every sample comes back, in order; the video plays every frame through
    // its edit, as the source's does. The source's audio edits (encoder
    // priming) are not carried over, so its audio is compared unedited.
    std::vector<SourceTrack> tracks = sourceTracks(source);
    PacketHashes allExpected = packetHashes(source, true), allWritten = packetHashes(copy, true);
    PacketHashes shownExpected = packetHashes(source, false), shownWritten = packetHashes(copy, false);
    // The map has a key only for streams that delivered a packet, so this also fails when a source
    // track yields none. The loop below relies on stream numbers and track indices matching.
    ASSERT_EQ(allExpected.size(), tracks.size());
    std::vector<double> sourceDurations = streamDurations(source, true), copyDurations = streamDurations(copy, true);
    std::vector<double> sourceShown = streamDurations(source, false), copyShown = streamDurations(copy, false);
    ASSERT_EQ(copyDurations.size(), tracks.size());
    ASSERT_EQ(copyShown.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        int stream = static_cast<int>(i);
        EXPECT_EQ(allWritten[stream].size(), allExpected[stream].size()) << "stream " << i;
        EXPECT_EQ(firstDifference(allWritten[stream], allExpected[stream]), "") << "stream " << i;
        // The copy may differ by one sample at most: for 1001 units at 30000 per second that is
        // about 0.0334 s. The extra microsecond absorbs rounding in the printed durations.
        EXPECT_LE(std::fabs(copyDurations[i] - sourceDurations[i]), tracks[i].sampleSeconds + 1e-6)
            << "stream " << i << ": " << copyDurations[i] << " s against " << sourceDurations[i] << " s";
        if (!tracks[i].video) continue;
        EXPECT_EQ(firstDifference(shownWritten[stream], shownExpected[stream]), "") << "video stream " << i;
        EXPECT_LE(std::fabs(copyShown[i] - sourceShown[i]), tracks[i].sampleSeconds + 1e-6)
            << "video stream " << i << ": " << copyShown[i] << " s against " << sourceShown[i] << " s";
    }
}

// GoogleTest allows only letters, digits and underscores here, so "clip.ref.mp4" becomes
// "clip_ref_mp4". Names must stay unique: two fixtures that differ only in punctuation would
// collide.
std::string testName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, testing::ValuesIn(intactFixtures()), testName);

}  // namespace
