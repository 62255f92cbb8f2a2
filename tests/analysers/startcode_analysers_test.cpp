// The start-code analysers (MPEG-2, MPEG-4 Part 2, Motion JPEG) over the
// recordings' broken copies and over hostile inputs: the samples found are
// the recording's with composition offsets in its presentation order, a
// thumbnail inside a frame does not cut it, and damaged or huge inputs end
// fast without a read past the bytes there.

#include "analysers/CandidateSearch.h"
#include "analysers/video/JPEGAnalyser.h"
#include "analysers/video/MP4VAnalyser.h"
#include "analysers/video/MPEG2Analyser.h"
#include "analysers/ScanInfo.h"
#include "analysers/framing/StartCodeSearch.h"
#include "app/analyser_lineup.h"
#include "core/byte_blocks.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "scan_driver.h"
#include "support/run_program.h"
#include "support/decoder_check.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

using testdata::fixture;

std::vector<Sample> videoOf(const std::vector<Sample>& samples)
{
    std::vector<Sample> video;
    for (const Sample& sample : samples)
        if (sample.type == 1) video.push_back(sample);
    return video;
}

// The output movie of a repair with the reference's parameters.
std::unique_ptr<OutputMovie> movieFor(RefFile& ref)
{
    auto movie = std::make_unique<OutputMovie>();
    movie->refFile = &ref;
    movie->audio.complete(ref.audio);
    movie->video.complete(ref.video);
    return movie;
}

TEST(StartCodeFixtures, MpegPicturesAreTheRecordingsInItsPresentationOrder)
{
    for (const char* name :
        {"xdcam_1080p25_twos.mov", "xdcam_1080p24_sowt.mov", "mpeg2_mpg2_twos.mov", "mpeg2_aac.mp4"}) {
        SCOPED_TRACE(name);
        RefFile ref(fixture(name, "ref"), false);
        ASSERT_TRUE(ref.isOpen());
        EXPECT_EQ(ref.video.videoClass.family(), CodecFamily::Mpeg2);
        ref.analyseChunks();
        auto movie = movieFor(ref);
        ScanInfo info;
        info.settings.maxOffset = 0;
        followFamilies(info, *movie);
        MPEG2Analyser analyser(movie.get(), info.view());
        ASSERT_TRUE(analyser.isActive());
        ScanBuffer input(fixture(name, "broken"), 0x800000);
        scantest::scan(input, info, {&analyser});

        RefFile recording(fixture(name, "rec"), false);
        recording.collectSamples();
        const std::vector<Sample>& wanted = recording.getVideoSamples();
        const std::vector<Sample> found = videoOf(movie->samples);
        ASSERT_EQ(found.size(), wanted.size());
        const auto shift = static_cast<std::int32_t>(wanted[0].compofs) - static_cast<std::int32_t>(found[0].compofs);
        // Without the AAC analyser a picture ends where the next begins, the
        // audio after it included, so only the starts are compared there.
        const bool perFrameAudio = std::string(name).find("aac") != std::string::npos;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            EXPECT_EQ(found[i].offset, wanted[i].offset) << i;
            if (!perFrameAudio) {
                EXPECT_EQ(found[i].size, wanted[i].size) << i;
            }
            EXPECT_EQ(static_cast<std::int32_t>(wanted[i].compofs) - static_cast<std::int32_t>(found[i].compofs), shift)
                << i;
        }
    }
}

// Writes bytes to a scratch file and scans them with one analyser.
struct SyntheticScan {
    ScratchDirectory scratch;
    OutputMovie movie;
    ScanInfo info;

    SyntheticScan()
    {
        info.settings.maxOffset = 0;
        followFamilies(info, movie);
    }

    std::vector<Sample> run(StreamAnalyser& analyser, const std::vector<std::uint8_t>& bytes)
    {
        ScanBuffer input(scratch.write("input.bin", bytes), 0x800000);
        scantest::scan(input, info, {&analyser});
        return movie.samples;
    }
};

std::vector<std::uint8_t> sequenceHeader(int width, int height)
{
    return {0, 0, 1, 0xB3, static_cast<std::uint8_t>(width >> 4),
        static_cast<std::uint8_t>((width & 15) << 4 | height >> 8), static_cast<std::uint8_t>(height), 0x13};
}

void append(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A picture: its header with temporal_reference and coding type, one slice
// and filler up to `size` bytes.
void appendPicture(std::vector<std::uint8_t>& bytes, int temporalReference, int codingType, std::size_t size)
{
    append(bytes, {0, 0, 1, 0, static_cast<std::uint8_t>(temporalReference >> 2),
                      static_cast<std::uint8_t>((temporalReference & 3) << 6 | codingType << 3), 0xFF, 0xF8});
    append(bytes, {0, 0, 1, 1});
    bytes.resize(bytes.size() + size - 12, 0x55);
}

TEST(Mpeg2Analyser, CompositionOffsetsFollowTheTemporalReferences)
{
    struct Case {
        std::vector<int> temporalReferences;
        std::int32_t frameDuration;
        std::vector<std::int32_t> offsets;
    };
    constexpr std::int32_t kLongest = std::numeric_limits<std::int32_t>::max();
    // The headers in front of the first picture belong to its sample; an
    // open group shows its leading B-pictures before its I-picture; offsets
    // beyond 32 bits stop at the largest one.
    for (const Case& c : {Case {{2, 0, 1, 5, 3, 4}, 10, {20, -10, -10, 20, -10, -10}},
             Case {{0, 3, 1, 2}, 10, {0, 20, -10, -10}}, Case {{1023, 0}, kLongest, {kLongest, -kLongest}}}) {
        SyntheticScan scan;
        scan.movie.video.width = 320;
        scan.movie.video.height = 240;
        scan.movie.video.frameDuration = c.frameDuration;
        std::vector<std::uint8_t> bytes(100, 0x55);
        append(bytes, sequenceHeader(320, 240));
        for (int tr : c.temporalReferences) appendPicture(bytes, tr, tr == 0 ? 1 : 3, 200);
        append(bytes, sequenceHeader(320, 240));
        appendPicture(bytes, 0, 1, 200);
        MPEG2Analyser analyser(&scan.movie, scan.info.view());
        const std::vector<Sample> found = scan.run(analyser, bytes);
        // The stretch, then the last picture handed over at the end.
        ASSERT_EQ(found.size(), c.offsets.size() + 1);
        EXPECT_EQ(found[0].offset, 100u);
        EXPECT_EQ(found[0].size, 208u);
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(static_cast<std::int32_t>(found[i].compofs), c.offsets[i]) << i;
        EXPECT_EQ(found.back().offset + found.back().size, bytes.size());
        EXPECT_EQ(scan.movie.video.videoClass.family(), CodecFamily::Mpeg2);
    }
}

// A reference of the same camera without its sound: the sample entry retagged
// as the recording's, which ffmpeg does not write.
std::string referenceWithoutAudio(const ScratchDirectory& scratch, const std::string& name)
{
    const std::string path = scratch.file("silent.mov");
    EXPECT_EQ(
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", fixture(name, "ref"), "-an", "-c", "copy", path}).exitCode,
        0);
    std::vector<std::uint8_t> bytes = readFile(path);
    const std::string from = "m2v1";
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) std::copy_n("MPG2", 4, at);
    return scratch.write("silent-MPG2.mov", bytes);
}

// The audio chunk at the end of a stretch comes from the reference's chunk
// layout: it is placed only when the reference has sound and the chunk lies
// inside the stretch; otherwise the pictures keep every byte.
TEST(Mpeg2Analyser, TheAudioChunkFollowsARealReferenceLayout)
{
    REQUIRE_FFMPEG();
    struct Case {
        const char* what;
        bool referenceHasAudio;
        std::size_t pictureBytes;
        // Bytes of sound after the pictures, in chunks of the reference's.
        std::size_t audioBytes;
        bool audioFound;
    };
    const char* name = "mpeg2_mpg2_twos.mov";
    constexpr std::size_t kChunk = 46080; // 23040 16-bit frames
    const Case cases[] = {
        {"a chunk at the end of the stretch", true, 5 * 5000, kChunk, true},
        {"a stretch shorter than a chunk, longer than a picture", true, 6 * 5000, 0, false},
        {"a reference without sound", false, 5 * 5000, 96200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        RefFile ref(c.referenceHasAudio ? fixture(name, "ref") : referenceWithoutAudio(scratch, name), false);
        ASSERT_TRUE(ref.isOpen());
        ref.analyseChunks();
        ASSERT_EQ(ref.getAudioChunksSizeAll(), c.referenceHasAudio ? static_cast<std::int32_t>(kChunk) : 96200);
        ASSERT_GT(c.pictureBytes + c.audioBytes, static_cast<std::size_t>(ref.getVideoSampleSizeMax()));
        auto movie = movieFor(ref);
        ScanInfo info;
        info.settings.maxOffset = 0;

        // More than a chunk in front, so that only the stretch can refuse it.
        constexpr std::size_t kLead = kChunk + 1000;
        std::vector<std::uint8_t> bytes(kLead, 0x55);
        append(bytes, sequenceHeader(320, 240));
        for (std::size_t i = 0; i < c.pictureBytes / 5000; ++i) appendPicture(bytes, static_cast<int>(i), 1, 5000);
        bytes.resize(bytes.size() + c.audioBytes, 0x33);
        const std::size_t stretchEnd = bytes.size();
        append(bytes, sequenceHeader(320, 240));
        appendPicture(bytes, 0, 1, 200);

        MPEG2Analyser analyser(movie.get(), info.view());
        ScanBuffer input(scratch.write("input.bin", bytes), 0x800000);
        scantest::scan(input, info, {&analyser});
        std::vector<Sample> audio;
        std::uint64_t videoInStretch = 0;
        for (const Sample& sample : movie->samples) {
            if (sample.type != 1) audio.push_back(sample);
            else if (sample.offset < stretchEnd) videoInStretch += sample.size;
        }
        const std::uint64_t stretch = stretchEnd - kLead;
        if (c.audioFound) {
            ASSERT_EQ(audio.size(), 1u);
            EXPECT_EQ(audio[0].offset + audio[0].size, stretchEnd);
            EXPECT_EQ(audio[0].size, kChunk);
            EXPECT_EQ(videoInStretch, stretch - kChunk);
        } else {
            EXPECT_TRUE(audio.empty());
            EXPECT_EQ(videoInStretch, stretch);
        }
    }
}

TEST(Mp4vAnalyser, AStaleEndMarkIsIgnoredAndTheLastVopIsHandedOver)
{
    SyntheticScan scan;
    // Audio found before the first VOP of the clip left its mark.
    scan.info.state.frameEnd = 50;
    std::vector<std::uint8_t> bytes(100, 0x55);
    append(bytes, {0, 0, 1, 0xB6, 0x10});
    bytes.resize(300, 0x55);
    append(bytes, {0, 0, 1, 0xB6, 0x50});
    bytes.resize(500, 0x55);
    MP4VAnalyser analyser(&scan.movie, scan.info.view());
    const std::vector<Sample> found = videoOf(scan.run(analyser, bytes));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].offset, 100u);
    EXPECT_EQ(found[0].size, 200u);
    EXPECT_EQ(found[1].offset, 300u);
    EXPECT_EQ(found[1].size, 200u);
    EXPECT_TRUE(scan.info.settings.aac);
}

// A sparse file: only the bytes written take room on the disk.
std::string sparseFile(const std::string& path, const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& parts,
    std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    for (const auto& [offset, bytes] : parts)
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
}

// Distances of gigabytes in a sparse file: a stretch, picture or audio gap
// beyond 32 bits becomes no sample, and nothing else is lost or read past.
TEST(StartCodeAnalysers, GigabytesApartGiveNoSampleOfThatSize)
{
    using Bytes = std::vector<std::uint8_t>;
    using Make = std::function<std::unique_ptr<StreamAnalyser>(OutputMovie*, ScanView)>;
    struct Case {
        const char* what;
        // Bytes at their offsets; zeros between them.
        std::vector<std::pair<std::uint64_t, Bytes>> parts;
        Make make;
        std::vector<std::uint64_t> videoOffsets;
    };
    const std::uint64_t far = 0xC0000000ULL; // 3 GiB
    Bytes stretch = sequenceHeader(320, 240);
    appendPicture(stretch, 0, 1, 64);
    const Bytes vop = {0, 0, 1, 0xB6, 0x10, 0x55, 0x55, 0x55};
    // Start of image, a frame header of the reference's 320x240, a scan header, end of image.
    const Bytes frame = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0xF0, 0x01, 0x40, 0x01, 0x01, 0x11, 0x00, 0xFF,
        0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9};
    const Make mpeg2 = [](OutputMovie* movie, ScanView info) { return std::make_unique<MPEG2Analyser>(movie, info); };
    const Make mp4v = [](OutputMovie* movie, ScanView info) { return std::make_unique<MP4VAnalyser>(movie, info); };
    const Make jpeg = [](OutputMovie* movie, ScanView info) { return std::make_unique<JPEGAnalyser>(movie, info); };
    const std::vector<Case> cases = {
        {"sequence headers", {{16, sequenceHeader(320, 240)}, {far, stretch}, {2 * far, sequenceHeader(320, 240)}},
            mpeg2, {}},
        {"VOPs", {{16, vop}, {far, vop}}, mp4v, {far}},
        {"a JPEG frame", {{16, Bytes(frame.begin(), frame.end() - 2)}, {far, {0xFF, 0xD9}}}, jpeg, {}},
        {"JPEG frames with the audio gap between", {{16, frame}, {far, frame}}, jpeg, {16, far}},
    };
    RefFile ref(fixture("mjpeg_twos.mov", "ref"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    ASSERT_GT(ref.getAudioChunksSizeAll(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        const std::uint64_t size = c.parts.back().first + 4096;
        const std::string path = sparseFile(scratch.file("sparse.bin"), c.parts, size);
        auto movie = movieFor(ref);
        movie->video.videoClass = VideoClass();
        ScanInfo info;
        const std::unique_ptr<StreamAnalyser> analyser = c.make(movie.get(), info.view());
        ScanBuffer input(path, 0x100000);
        // The scan's calls at the bytes written; the zeros between hold no candidate.
        for (const auto& [at, bytes] : c.parts) {
            for (std::uint64_t offset = at; offset < at + bytes.size(); ++offset) {
                const auto available = static_cast<std::uint32_t>(std::min<std::uint64_t>(16, size - offset));
                const std::uint8_t* window = input.get(offset, available);
                if (analyser->probe(static_cast<std::int64_t>(offset), window, available)) {
                    EXPECT_FALSE(analyser->analyse(static_cast<std::int64_t>(offset), input));
                }
            }
        }
        analyser->finish(input);
        std::vector<std::uint64_t> videoOffsets;
        for (const Sample& sample : movie->samples) {
            EXPECT_TRUE(sample.isVideo()) << "audio at " << sample.offset;
            if (sample.isVideo()) videoOffsets.push_back(sample.offset);
            EXPECT_LE(sample.offset + sample.size, size);
        }
        EXPECT_EQ(videoOffsets, c.videoOffsets);
    }
}

// Inputs that end inside a start code or marker, and damaged recordings.
TEST(StartCodeAnalysers, DamagedInputsEndCleanly)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"start code prefix at the end", {0x55, 0x55, 0, 0, 1}},
        {"sequence header cut", {0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0, 0, 1, 0xB3, 0x14}},
        {"VOP start at the end", {0, 0, 1, 0xB6, 0x55, 0, 0, 1, 0xB6}},
        {"JPEG start at the end", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0xFF, 0xD8, 0xFF}},
        {"JPEG segment length past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0x00, 0xFF, 0xD9}},
    };
    std::mt19937 random(19);
    for (const char* name : {"xdcam_1080p25_twos.mov", "mpeg4_bframes_aac.mov", "mjpeg_twos.mov"}) {
        std::vector<std::uint8_t> bytes = readFile(fixture(name, "broken"));
        for (int i = 0; i < 2000; ++i) bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 << (random() % 8));
        cases.push_back({name, bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticScan scan;
        scan.movie.video.width = 320;
        scan.movie.video.height = 240;
        scan.movie.video.frameDuration = 1;
        MPEG2Analyser mpeg2(&scan.movie, scan.info.view());
        MP4VAnalyser mp4v(&scan.movie, scan.info.view());
        JPEGAnalyser jpeg(&scan.movie, scan.info.view());
        ScanBuffer input(scan.scratch.write("input.bin", c.bytes), 0x800000);
        scantest::scan(input, scan.info, {&mpeg2, &mp4v, &jpeg});
        for (const Sample& sample : scan.movie.samples) EXPECT_LE(sample.offset + sample.size, c.bytes.size());
    }
}

TEST(JpegAnalyser, AThumbnailInsideAFrameNeitherRestartsNorEndsIt)
{
    if (!onPath("exiftool") || !onPath("ffmpeg")) GTEST_SKIP() << "exiftool or ffmpeg is not installed";
    ScratchDirectory scratch;
    const std::string frame = scratch.file("frame.jpg");
    const std::string thumb = scratch.file("thumb.jpg");
    for (const auto& [path, size] : {std::pair{frame, "160x120"}, std::pair{thumb, "32x24"}})
        ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", std::string("testsrc2=s=") + size,
                      "-frames:v", "1", path})
                      .exitCode,
            0);
    ASSERT_EQ(runProgram({"exiftool", "-q", "-overwrite_original", "-Make=Vantrel", "-ThumbnailImage<=" + thumb, frame})
                  .exitCode,
        0);
    const std::vector<std::uint8_t> picture = readFile(frame);
    // Two frames with 4000 bytes of audio between them and before the first.
    std::vector<std::uint8_t> bytes(4000, 0x11);
    append(bytes, picture);
    bytes.resize(bytes.size() + 4000, 0x22);
    append(bytes, picture);

    SyntheticScan scan;
    JPEGAnalyser analyser(&scan.movie, scan.info.view());
    const std::vector<Sample> found = scan.run(analyser, bytes);
    const std::vector<Sample> video = videoOf(found);
    ASSERT_EQ(video.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(video[i].offset, 4000 + i * (picture.size() + 4000)) << i;
        EXPECT_EQ(video[i].size, picture.size()) << i;
    }
}

// The start-code search passes over blocks with no two zero bytes: over
// bytes dense with zeros and ones, windows of every length and offset, it
// finds the first 00 00 01 a byte-by-byte search finds, and reads nothing
// at or past `available` (the buffer ends there, for ASan to see).
TEST(StartCodeSearch, FindsWhatAByteByByteSearchFinds)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(4096);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random() % 4);
    const auto naive = [](const std::uint8_t* window, std::uint32_t count, std::uint32_t available) {
        for (std::uint32_t i = 0; i < count && i + 2 < available; ++i)
            if (window[i] == 0 && window[i + 1] == 0 && window[i + 2] == 1) return i;
        return count;
    };
    std::size_t hits = 0;
    for (int query = 0; query < 20000; ++query) {
        const std::size_t offset = random() % bytes.size();
        const auto left = static_cast<std::uint32_t>(bytes.size() - offset);
        const std::uint32_t available = 1 + random() % std::min<std::uint32_t>(left, 100);
        const std::uint32_t count = 1 + random() % available;
        const std::vector<std::uint8_t> window(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + available));
        const std::uint32_t expected = naive(window.data(), count, available);
        ASSERT_EQ(findStartCode(window.data(), count, available), expected) << "query " << query;
        if (expected < count) ++hits;
    }
    EXPECT_GT(hits, 1000u);
}

// The same for the search of one byte value, which the AAC walkers run over
// every piece they read.
TEST(StartCodeSearch, EveryEqualByteIsVisitedInOrder)
{
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes(random() % 200);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 5 == 0 ? 0x21 : random() % 256);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == 0x21) expected.push_back(i);
        std::vector<std::size_t> visited;
        byte_blocks::forEachEqual(bytes.data(), bytes.size(), 0x21, [&](std::size_t i) { visited.push_back(i); });
        ASSERT_EQ(visited, expected) << "round " << round;
    }
}

// The scan asks a candidate search again after every analyse(), mostly a
// little further on, sometimes from the same place with a shorter or longer
// window: a remembered search answers every query as a fresh search would,
// or names a hit a fresh one cannot see whole in a shorter window.
TEST(RememberedSearch, AnswersEveryQueryAsAFreshSearch)
{
    std::mt19937 random(19);
    std::vector<std::uint8_t> bytes(1 << 16);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % 4); // many 00 00 01 by chance
    RememberedSearch remembered;
    std::int64_t offset = 0;
    std::size_t hits = 0;
    for (int query = 0; query < 20000; ++query) {
        const std::uint32_t step = random() % 8 == 0 ? 0 : random() % 64;
        offset = std::min<std::int64_t>(offset + step, static_cast<std::int64_t>(bytes.size()) - 1);
        if (random() % 50 == 0) offset = static_cast<std::int64_t>(random() % bytes.size()); // a new block
        const auto left = static_cast<std::uint32_t>(bytes.size() - static_cast<std::size_t>(offset));
        const std::uint32_t available = 1 + random() % left;
        const std::uint32_t count = 1 + random() % available;
        const std::uint8_t* window = bytes.data() + offset;
        const std::uint32_t fresh = findStartCode(window, count, available);
        const std::uint32_t answer = remembered.find(offset, window, count, available, 3, findStartCode);
        // Never past a hit; earlier only at a start code whose bytes an
        // earlier query with more of them in its window saw whole.
        ASSERT_LE(answer, fresh) << "query " << query << " at " << offset;
        if (answer < fresh) {
            const std::size_t at = static_cast<std::size_t>(offset) + answer;
            ASSERT_TRUE(at + 2 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)
                << "query " << query << " at " << offset;
            ASSERT_GE(answer + 2, available);
        }
        if (fresh < count) ++hits;
    }
    EXPECT_GT(hits, 1000u);
}

} // namespace
