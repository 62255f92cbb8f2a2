// The ProRes, DV and AIC analysers on inputs laid out here from real frames
// of the fixtures: where audio between frames is handed over and where not,
// which frame sizes are taken, and that each candidate search finds exactly
// the positions its probe accepts.

#include "analysers/video/DVCAnalyser.h"
#include "analysers/audio/gap/GapAudio.h"
#include "analysers/video/ICODAnalyser.h"
#include "analysers/video/ProResAnalyser.h"
#include "analysers/ScanInfo.h"
#include "app/scan_loop.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "scan_driver.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_buffer.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

using testdata::fixture;

// The video samples of a fixture's recording, as bytes.
std::vector<Bytes> recordedFrames(const std::string& name)
{
    RefFile recording(fixture(name, "rec"), false);
    recording.collectSamples();
    const Bytes file = readFile(fixture(name, "rec"));
    std::vector<Bytes> frames;
    for (const Sample& s : recording.getVideoSamples())
        frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(s.offset),
            file.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
    return frames;
}

void putBE32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// An input laid out piece by piece, with where each piece begins. Gaps
// hold a changing byte sequence, as sound does, with no marker of any of
// the analysers and no atom name in it: a run of one byte value after the
// last frame is space never written, not sound.
struct Layout {
    Bytes bytes;
    std::vector<std::int64_t> starts;
    void add(const Bytes& piece)
    {
        starts.push_back(static_cast<std::int64_t>(bytes.size()));
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    void gap(std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
};

// The reference's movie set-up and a scan of an input with one analyser.
struct Scan {
    explicit Scan(const std::string& name)
        : ref(fixture(name, "ref"), false)
    {
        ref.analyseChunks();
        movie = std::make_unique<OutputMovie>();
        movie->refFile = &ref;
        movie->audio.complete(ref.audio);
        movie->video.complete(ref.video);
        info.settings.maxOffset = 0;
    }
    std::vector<Sample> run(StreamAnalyser& analyser, const Bytes& bytes)
    {
        const std::string path = dir.write("input.bin", bytes);
        ScanBuffer input(path, 0x800000);
        scantest::scan(input, info, {&analyser});
        return movie->samples;
    }
    RefFile ref;
    std::unique_ptr<OutputMovie> movie;
    ScanInfo info;
    ScratchDirectory dir;
};

Sample video(std::int64_t offset, std::size_t size)
{
    return Sample(static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(size), Sample::Video, 0);
}

Sample audio(std::int64_t offset, std::int64_t size)
{
    return Sample(static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(size), Sample::Audio, 0xFFFFFFFFu);
}

// DV: the first frame is found even right at the start; PCM audio between
// frames comes back in whole PCM frames from the gap's start, however small
// the gap (a frame's sound at 59.94 frames/s is 3204 bytes), and so does the
// audio before a frame that the end of the input cuts off (that frame is
// refused). Compressed audio keeps the threshold: a gap of more than 5000
// bytes is audio up to the next frame, one of 5000 is not.
TEST(DvAnalyser, FramesAndTheAudioBetweenThem)
{
    Scan scan("dv_pal_sowt");
    ASSERT_EQ(scan.ref.getVideoChunksStopGap(), 0);
    const std::int64_t unit = pcmGapFrameBytes(*scan.movie);
    ASSERT_GT(unit, 0);
    const std::vector<Bytes> frames = recordedFrames("dv_pal_sowt");
    Layout in;
    in.gap(100);
    in.add(frames[0]);
    in.gap(5000);
    in.add(frames[1]);
    in.gap(5001);
    in.add(frames[2]);
    in.gap(300);
    in.add(Bytes(frames[3].begin(), frames[3].end() - 1));
    DVCAnalyser analyser(scan.movie.get(), scan.info.view());
    const std::int64_t f = 144000;
    EXPECT_EQ(scan.run(analyser, in.bytes),
        (std::vector<Sample>{video(in.starts[0], f), audio(in.starts[0] + f, 5000 / unit * unit),
            video(in.starts[1], f), audio(in.starts[1] + f, 5001 / unit * unit), video(in.starts[2], f),
            audio(in.starts[2] + f, 300 / unit * unit)}));
    EXPECT_EQ(scan.movie->video.codec, "dvpp");

    Scan compressed("dv_pal_sowt");
    compressed.movie->audio.codec = "mp4a";
    DVCAnalyser bySize(compressed.movie.get(), compressed.info.view());
    EXPECT_EQ(compressed.run(bySize, in.bytes),
        (std::vector<Sample>{video(in.starts[0], f), video(in.starts[1], f), audio(in.starts[1] + f, 5001),
            video(in.starts[2], f)}));

    // With option "pcm" the audio is the PCM analyser's to find, never found twice.
    Scan withPcm("dv_pal_sowt");
    withPcm.info.settings.pcm = true;
    DVCAnalyser leavesAudio(withPcm.movie.get(), withPcm.info.view());
    EXPECT_EQ(withPcm.run(leavesAudio, in.bytes),
        (std::vector<Sample>{video(in.starts[0], f), video(in.starts[1], f), video(in.starts[2], f)}));
}

// The scan passes over a frame handed over without reading it, but for the
// sequence starts the analyser checks; every frame is still found.
TEST(DvAnalyser, FramesHandedOverAreNotReadByTheScan)
{
    Scan scan("dv_pal_sowt");
    const std::vector<Bytes> frames = recordedFrames("dv_pal_sowt");
    ASSERT_FALSE(frames.empty());
    Layout in;
    for (std::size_t k = 0; k < 6; ++k) {
        in.gap(7680);
        in.add(frames[k % frames.size()]);
    }
    in.gap(7680);
    DVCAnalyser analyser(scan.movie.get(), scan.info.view());
    RecordingBuffer input(scan.dir.write("input.bin", in.bytes), 0x10000);
    scantest::scan(input, scan.info, {&analyser});

    std::vector<std::int64_t> found;
    for (const Sample& sample : scan.movie->samples)
        if (sample.isVideo()) found.push_back(static_cast<std::int64_t>(sample.offset));
    EXPECT_EQ(found, in.starts);
    const std::int64_t sequence = DVCAnalyser::difSequenceBytes;
    for (const std::int64_t start : in.starts) {
        const auto from = static_cast<std::uint64_t>(start + 10 * sequence + 1);
        EXPECT_FALSE(input.readAny(from, from + sequence - 1)) << start;
    }
}

TEST(DvAnalyser, FrameSizesAndCodes)
{
    for (std::int64_t size : {12000, 120000, 576000}) EXPECT_TRUE(DVCAnalyser::isFrameSize(size)) << size;
    for (std::int64_t size : {0LL, 1LL, 11999LL, 12001LL, 588000LL, 0xFFFFFFFFLL}) EXPECT_FALSE(DVCAnalyser::isFrameSize(size)) << size;
    // Each fixture's first frame states its own size.
    for (const char* name : {"dv_ntsc_twos", "dv_pal_sowt", "dv_pal420_sowt", "dvcprohd_sowt"}) {
        const Bytes frame = recordedFrames(name).front();
        EXPECT_EQ(DVCAnalyser::frameSizeFromHeader(frame.data(), DVCAnalyser::sizeFieldsBytes), frame.size()) << name;
        // Without the source pack one channel is all it can tell.
        EXPECT_EQ(DVCAnalyser::frameSizeFromHeader(frame.data(), 4), frame[3] & 0x80 ? 144000u : 120000u) << name;
    }
    struct Row {
        std::int64_t size;
        const char* current;
        const char* written;
    };
    for (const Row& row : {Row {120000, "", "dvc "}, Row {144000, "", "dvpp"}, Row {144000, "dvcp", "dvcp"},
             Row {144000, "dvc ", "dvpp"}, Row {240000, "", "dvhp"}, Row {240000, "dv5n", "dv5n"},
             Row {288000, "dv5p", "dv5p"}, Row {288000, "", ""}, Row {288000, "dvpp", "dvpp"},
             Row {96000, "apch", "apch"}})
        EXPECT_EQ(DVCAnalyser::codecFor(row.size, row.current), row.written) << row.size << " " << row.current;
}

// ProRes: the PCM audio of the gap before a frame comes back in whole PCM
// frames up to the reference's stop gap before the frame; compressed audio
// in the one reference chunk there, only where it fits between the frames.
// Frame sizes that cannot be are refused and the scan goes on, and the
// bytes of a refused frame never become audio.
TEST(ProResAnalyser, AudioOnlyWhereItFitsAndImpossibleSizesRefused)
{
    Scan scan("prores422hq_twos");
    const std::int64_t chunk = scan.ref.getAudioChunksSizeAll();
    ASSERT_GT(chunk, 0);
    const std::int64_t stopGap = std::max(scan.ref.getAudioChunksStopGap(), 0);
    const std::int64_t unit = pcmGapFrameBytes(*scan.movie);
    ASSERT_GT(unit, 0);
    std::vector<Bytes> frames = recordedFrames("prores422hq_twos");
    Bytes zeroSize = frames[3];
    putBE32(zeroSize, 0, 0);
    Bytes hugeSize = frames[3];
    putBE32(hugeSize, 0, 0xFFFFFFFF);
    Layout in;
    in.gap(64);
    in.add(frames[0]);
    in.gap(static_cast<std::size_t>(chunk + stopGap - 1));
    in.add(frames[1]);
    in.gap(static_cast<std::size_t>(chunk + stopGap + 10));
    in.add(frames[2]);
    in.add(zeroSize);
    in.add(hugeSize);
    in.add(frames[4]);
    ProResAnalyser analyser(scan.movie.get(), scan.info.view());
    const std::int64_t short1 = (chunk - 1) / unit * unit;
    const std::int64_t long2 = (chunk + 10) / unit * unit;
    EXPECT_EQ(scan.run(analyser, in.bytes),
        (std::vector<Sample>{video(in.starts[0], frames[0].size()), audio(in.starts[1] - stopGap - short1, short1),
            video(in.starts[1], frames[1].size()), audio(in.starts[2] - stopGap - long2, long2),
            video(in.starts[2], frames[2].size()), video(in.starts[5], frames[4].size())}));

    Scan compressed("prores422hq_twos");
    compressed.movie->audio.codec = "mp4a";
    ProResAnalyser oneChunk(compressed.movie.get(), compressed.info.view());
    EXPECT_EQ(compressed.run(oneChunk, in.bytes),
        (std::vector<Sample>{video(in.starts[0], frames[0].size()), video(in.starts[1], frames[1].size()),
            audio(in.starts[2] - chunk - stopGap, chunk), video(in.starts[2], frames[2].size()),
            video(in.starts[5], frames[4].size())}));
}

// A frame larger than a sane multiple of the reference's largest sample is
// no frame, even when the input holds its bytes.
TEST(ProResAnalyser, SizeBoundByTheReference)
{
    for (const std::int64_t over : {0, 1}) {
        Scan scan("prores422hq_twos");
        const std::int64_t limit = ProResAnalyser::maxSizeOverReference * scan.ref.getVideoSampleSizeMax();
        Bytes frame = recordedFrames("prores422hq_twos")[1];
        frame.resize(static_cast<std::size_t>(limit + over), 0x00);
        putBE32(frame, 0, static_cast<std::uint32_t>(limit + over));
        Layout in;
        in.gap(16);
        in.add(frame);
        ProResAnalyser analyser(scan.movie.get(), scan.info.view());
        const std::vector<Sample> found = scan.run(analyser, in.bytes);
        if (over == 0) {
            EXPECT_EQ(found, std::vector<Sample> {video(16, frame.size())});
        } else {
            EXPECT_TRUE(found.empty());
        }
    }
}

// A synthetic AIC frame of 960 pixels' width: its header, then filler.
Bytes aicFrame(std::uint32_t size, std::uint32_t bytes)
{
    Bytes frame(std::max<std::uint32_t>(bytes, 12), 0x55);
    frame[0] = 0x01;
    frame[1] = 0x16;
    putBE32(frame, 2, size);
    frame[6] = 960 >> 8;
    frame[7] = 960 & 0xFF;
    return frame;
}

// AIC: the gap before a frame is cut to whole units that end at the frame
// (PCM frames; compressed audio: reference chunks); the audio after the
// last frame is handed over at the end of the scan, whole units from the
// frame on.
TEST(IcodAnalyser, WholeChunksBetweenAndAfterTheFrames)
{
    for (const char* codec : {"", "mp4a"}) {
        SCOPED_TRACE(codec);
        Scan scan("aic_sowt");
        if (*codec) scan.movie->audio.codec = codec;
        const std::int64_t chunk = scan.ref.getAudioChunksSizeAll();
        ASSERT_GT(chunk, 0);
        const std::int64_t unit = gapAudioUnit(*scan.movie, chunk);
        EXPECT_EQ(unit == chunk, *codec != 0);
        const auto whole = [unit](std::int64_t bytes) { return bytes / unit * unit; };
        Layout in;
        in.gap(10);
        in.add(aicFrame(2000, 2000));
        in.gap(static_cast<std::size_t>(2 * chunk + 123));
        in.add(aicFrame(12, 12));
        in.gap(static_cast<std::size_t>(chunk - 1));
        in.add(aicFrame(3000, 3000));
        in.gap(static_cast<std::size_t>(3 * chunk + 50));
        ICODAnalyser analyser(scan.movie.get(), scan.info.view());
        const std::vector<Sample> found = scan.run(analyser, in.bytes);
        std::vector<Sample> wanted{video(in.starts[0], 2000),
            audio(in.starts[1] - whole(2 * chunk + 123), whole(2 * chunk + 123)), video(in.starts[1], 12)};
        // Less than a chunk: audio only in PCM frames.
        if (whole(chunk - 1) > 0) wanted.push_back(audio(in.starts[2] - whole(chunk - 1), whole(chunk - 1)));
        wanted.push_back(video(in.starts[2], 3000));
        wanted.push_back(audio(in.starts[2] + 3000, whole(3 * chunk + 50)));
        EXPECT_EQ(found, wanted);
        EXPECT_EQ(scan.movie->video.videoClass.family(), CodecFamily::Icod);
    }
}

// Sizes below the 12-byte header, from 8 MiB on, or past the end of the input are refused.
TEST(IcodAnalyser, FrameSizesAtTheirLimits)
{
    struct Row {
        std::uint32_t size;
        std::uint32_t bytes;  // the frame's bytes in the input
        bool taken;
    };
    for (const Row& row : {Row {11, 100, false}, Row {12, 100, true}, Row {0, 100, false},
             Row {0xFFFFFFFF, 100, false}, Row {0x7FFFFFFF, 100, false}, Row {101, 100, false},
             Row {0x7FFFFF, 0x7FFFFF, true}, Row {0x800000, 0x800000, false}}) {
        Scan scan("aic_sowt");
        ICODAnalyser analyser(scan.movie.get(), scan.info.view());
        Layout in;
        in.gap(40);
        in.add(aicFrame(row.size, row.bytes));
        // The bytes after a frame taken are its trailing audio; only frames count here.
        std::vector<Sample> found;
        for (const Sample& s : scan.run(analyser, in.bytes))
            if (s.isVideo()) found.push_back(s);
        EXPECT_EQ(found.size(), row.taken ? 1u : 0u) << row.size;
        if (row.taken && !found.empty()) {
            EXPECT_EQ(found[0], video(40, row.size));
        }
    }
}

// Every analyser's candidate search must stop at each position its probe
// accepts and may skip only the others; searched in blocks, as the scan does.
TEST(FrameAnalyserCandidates, SearchFindsExactlyTheProbedPositions)
{
    struct Case {
        const char* fixture;
        std::function<std::unique_ptr<StreamAnalyser>(OutputMovie*, ScanView)> make;
    };
    const Case cases[] = {
        {"prores422i_sowt", [](OutputMovie* m, ScanView i) { return std::make_unique<ProResAnalyser>(m, i); }},
        {"dv_ntsc_twos", [](OutputMovie* m, ScanView i) { return std::make_unique<DVCAnalyser>(m, i); }},
        {"aic_sowt", [](OutputMovie* m, ScanView i) { return std::make_unique<ICODAnalyser>(m, i); }},
    };
    for (const Case& c : cases) {
        Scan scan(c.fixture);
        const std::unique_ptr<StreamAnalyser> analyser = c.make(scan.movie.get(), scan.info.view());
        Bytes bytes = readFile(fixture(c.fixture, "broken"));
        // Markers cut off by the end of the input.
        for (const Bytes& tail : {Bytes {0x01, 0x16, 0x00, 0x00, 0x10}, Bytes {0x1F, 0x07, 0x00},
                 Bytes {0x00, 0x00, 0x00, 0x10, 'i', 'c', 'p'}})
            bytes.insert(bytes.end(), tail.begin(), tail.end());
        const auto n = static_cast<std::uint32_t>(bytes.size());
        std::vector<std::uint32_t> probed;
        for (std::uint32_t i = 0; i < n; ++i)
            if (analyser->probe(i, bytes.data() + i, n - i)) probed.push_back(i);
        std::vector<std::uint32_t> searched;
        constexpr std::uint32_t block = 997;
        for (std::uint32_t start = 0; start < n; start += block) {
            const std::uint32_t count = std::min(block, n - start);
            for (std::uint32_t i = start; i < start + count;) {
                const std::uint32_t hit = analyser->nextCandidate(i, bytes.data() + i, start + count - i, n - i);
                if (hit >= start + count - i) break;
                searched.push_back(i + hit);
                i += hit + 1;
            }
        }
        EXPECT_FALSE(probed.empty()) << c.fixture;
        EXPECT_EQ(searched, probed) << c.fixture;
    }
}

// The analysers with the frames of their fixture, for the tests that run all three alike.
struct FrameCase {
    const char* fixture;
    std::function<std::unique_ptr<StreamAnalyser>(OutputMovie*, ScanView)> make;
    std::function<std::vector<Bytes>()> frames;
};

const std::vector<FrameCase>& frameCases()
{
    static const std::vector<FrameCase> cases{
        {"prores422hq_twos", [](OutputMovie* m, ScanView i) { return std::make_unique<ProResAnalyser>(m, i); },
            [] { return recordedFrames("prores422hq_twos"); }},
        {"dv_pal_sowt", [](OutputMovie* m, ScanView i) { return std::make_unique<DVCAnalyser>(m, i); },
            [] { return recordedFrames("dv_pal_sowt"); }},
        {"aic_sowt", [](OutputMovie* m, ScanView i) { return std::make_unique<ICODAnalyser>(m, i); },
            [] { return std::vector<Bytes> {aicFrame(3000, 3000), aicFrame(2500, 2500), aicFrame(2000, 2000)}; }},
    };
    return cases;
}

// What stands between two recordings on one card: the first one's index
// (whose sample tables hold the frame positions) and the second one's header.
Bytes recordingBoundary()
{
    Bytes bytes(300, 0x11);
    putBE32(bytes, 0, 260);
    std::copy_n("moov", 4, bytes.begin() + 4);
    putBE32(bytes, 260, 32);
    std::copy_n("ftypqt  ", 8, bytes.begin() + 264);
    putBE32(bytes, 292, 0);
    std::copy_n("mdat", 4, bytes.begin() + 296);
    return bytes;
}

bool overlaps(const Sample& s, std::int64_t start, std::int64_t end)
{
    return static_cast<std::int64_t>(s.offset) < end && static_cast<std::int64_t>(s.offset + s.size) > start;
}

// A new recording begins in a gap without a clip change (too few samples for
// the detection): the audio after the first recording's last frame is handed
// over in whole chunks up to its index, the index and the next header never,
// and the next recording's first frame gets no audio before it.
TEST(FrameAnalysers, AudioEndsWhereTheRecordingEnds)
{
    for (const FrameCase& c : frameCases()) {
        SCOPED_TRACE(c.fixture);
        Scan scan(c.fixture);
        const std::int64_t chunk = scan.ref.getAudioChunksSizeAll();
        ASSERT_GT(chunk, 0);
        const std::vector<Bytes> frames = c.frames();
        const Bytes boundary = recordingBoundary();
        const auto between = static_cast<std::size_t>(std::max<std::int64_t>(chunk, DVCAnalyser::minAudioGap) + 10);
        Layout in;
        in.gap(64);
        in.add(frames[0]);
        in.gap(between);
        in.add(frames[1]);
        in.gap(static_cast<std::size_t>(2 * chunk + 10));
        in.add(boundary);
        in.add(frames[2]);
        const std::int64_t trailing = in.starts[1] + static_cast<std::int64_t>(frames[1].size());
        const std::unique_ptr<StreamAnalyser> analyser = c.make(scan.movie.get(), scan.info.view());
        const std::vector<Sample> found = scan.run(*analyser, in.bytes);
        std::vector<Sample> videos;
        for (const Sample& s : found) {
            if (s.isVideo()) videos.push_back(s);
            if (s.isAudio()) {
                EXPECT_FALSE(overlaps(s, in.starts[2], in.starts[3])) << "audio at " << s.offset;
            }
        }
        EXPECT_EQ(videos, (std::vector<Sample> {video(in.starts[0], frames[0].size()),
                              video(in.starts[1], frames[1].size()), video(in.starts[3], frames[2].size())}));
        // Whole units up to the atom: PCM frames, the whole gap but its last bytes.
        const std::int64_t unit = gapAudioUnit(*scan.movie, chunk);
        EXPECT_NE(std::find(found.begin(), found.end(), audio(trailing, (2 * chunk + 10) / unit * unit)), found.end());
    }
}

// A frame that the end of the input cuts off right behind the last frame
// taken: no audio after the last frame, its half never becomes sound.
TEST(FrameAnalysers, AFrameCutOffRightBehindTheLastLeavesNoAudio)
{
    for (const FrameCase& c : frameCases()) {
        SCOPED_TRACE(c.fixture);
        Scan scan(c.fixture);
        const std::vector<Bytes> frames = c.frames();
        Layout in;
        in.gap(64);
        in.add(frames[0]);
        in.add(frames[1]);
        in.add(Bytes(frames[2].begin(), frames[2].begin() + static_cast<std::ptrdiff_t>(frames[2].size() / 2)));
        const std::unique_ptr<StreamAnalyser> analyser = c.make(scan.movie.get(), scan.info.view());
        EXPECT_EQ(scan.run(*analyser, in.bytes),
            (std::vector<Sample> {video(in.starts[0], frames[0].size()), video(in.starts[1], frames[1].size())}));
    }
}

// With option "nfd" a clip ends at the detected atom: the audio after its last
// frame is handed over then, in whole units (PCM frames) up to that end or to
// an atom before it; nothing when not one unit fits.
TEST(FrameAnalysers, ClipEndHandsOverTheAudioAfterTheLastFrame)
{
    for (const FrameCase& c : frameCases()) {
        SCOPED_TRACE(c.fixture);
        const std::vector<Bytes> frames = c.frames();
        const std::int64_t chunk = Scan(c.fixture).ref.getAudioChunksSizeAll();
        Layout in;
        in.gap(64);
        in.add(frames[0]);
        in.gap(static_cast<std::size_t>(2 * chunk + 10));
        in.add(recordingBoundary());
        const std::int64_t trailing = in.starts[0] + static_cast<std::int64_t>(frames[0].size());
        struct Row {
            std::int64_t end;
            std::int64_t handedOver;
        };
        const std::int64_t unit = gapAudioUnit(*Scan(c.fixture).movie, chunk);
        ASSERT_LT(unit, chunk);
        for (const Row& row : {Row {trailing + chunk + 5, (chunk + 5) / unit * unit},
                 Row {in.starts[1] + 100, (2 * chunk + 10) / unit * unit},
                 Row {trailing + chunk - 1, (chunk - 1) / unit * unit}, Row {trailing + unit - 1, 0}}) {
            Scan scan(c.fixture);
            const std::unique_ptr<StreamAnalyser> analyser = c.make(scan.movie.get(), scan.info.view());
            ScanBuffer input(scan.dir.write("input.bin", in.bytes), 0x800000);
            ScanLoop(input, scan.info, {analyser.get()}, [] { return std::int64_t {0}; }, nullptr).run();
            analyser->endClip(row.end, input);
            std::vector<Sample> wanted{video(in.starts[0], frames[0].size())};
            if (row.handedOver > 0) wanted.push_back(audio(trailing, row.handedOver));
            EXPECT_EQ(scan.movie->samples, wanted) << "clip end " << row.end;
        }
    }
}

} // namespace
