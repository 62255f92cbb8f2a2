// Whole repairs of recordings of every video family with audio between the
// pictures, in ffmpeg's interleave and in a camera's (half a second of
// video, then that half second's audio): every picture comes back, the
// movie decodes, and the audio of the gaps comes back byte for byte, in the
// recording's own frames.

#include "framevideo/frame_video_support.h"
#include "support/fixture_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>

using namespace framevideo;

namespace {

struct GapAudioCase {
    const char* name;
    // The folder under tests/ that holds NAME.ref.mov and NAME.rec.mov.
    const char* folder;
    const char* options;
    // Bytes of one PCM frame; 0 for compressed audio, scored packet by packet.
    std::uint32_t pcmFrame;
    // The share of the recording's audio frames that must come back, in
    // percent: 99 where the gaps come back whole.
    int audioPercent;
    // MPEG-2 and MPEG-4 Part 2 with PCM: pictures still take in the sound
    // beside them, so neither every picture nor only audio is asked yet.
    bool exact = true;
};

void PrintTo(const GapAudioCase& c, std::ostream* out)
{
    *out << c.name << " " << c.options;
}

// clang-format off
const GapAudioCase kCases[] = {
    // name             folder            options        pcm  audio %
    {"h264_twos",       "gapaudio/data",  "-single -pcm",  2, 99},
    {"h264_aac48",      "gapaudio/data",  "",              0, 99},
    {"hevc50p_sowt",    "gapaudio/data",  "-pcm",          2, 99},
    {"hevc_aac44",      "gapaudio/data",  "",              0, 99},
    {"prores_in24",     "gapaudio/data",  "",              3, 99},
    {"proreslt_twos",   "gapaudio/data",  "",              2, 99},
    {"prores_sowt",     "gapaudio/data",  "",              4, 99},
    {"mjpeg_pcm22",     "gapaudio/data",  "",              2, 99},
    {"mpeg2_sowt",      "gapaudio/data",  "-pcm",          2, 80, false},
    {"mpeg2_twos",      "gapaudio/data",  "-pcm",          2, 60, false},
    {"mpeg4_aac48",     "gapaudio/data",  "",              0, 99},
    {"mpeg4_twos",      "gapaudio/data",  "-pcm",          2, 60, false},
    {"aic_pcm22",       "gapaudio/data",  "",              2, 99},
    {"aic_twos",        "gapaudio/data",  "",              2, 99},
    {"dv_ntsc_twos",    "data",           "",              4, 99},
    {"dvcprohd_sowt",   "data",           "",              4, 99},
};
// clang-format on

std::string moviePath(const GapAudioCase& c, const char* kind)
{
    return testdata::fixture(std::string(c.folder) + "/" + c.name, kind);
}

// The recording up to its index, as a camera leaves it when it stops.
Bytes cutAtMoov(const Bytes& recording)
{
    std::size_t pos = 0;
    while (recording.size() - pos >= 8) {
        const std::uint64_t size = std::uint64_t {recording[pos]} << 24 | recording[pos + 1] << 16
                                   | recording[pos + 2] << 8 | recording[pos + 3];
        if (std::memcmp(&recording[pos + 4], "moov", 4) == 0) return Bytes(recording.begin(), recording.begin() + pos);
        if (size < 8 || size > recording.size() - pos) break;
        pos += size;
    }
    return {};
}

// Frames of the output's audio equal, frame-aligned, to frames of the
// recording's audio; each recording frame counted once.
std::uint64_t identicalPcmFrames(const Bytes& recAudio, const Bytes& outFile, const std::vector<Packet>& outAudio,
    std::uint32_t frame)
{
    std::vector<bool> used(recAudio.size() / frame);
    std::uint64_t hits = 0;
    for (const Packet& p : outAudio) {
        const Bytes chunk = bytesOf(outFile, p);
        for (std::size_t s = 0; s + frame <= chunk.size(); s += 512 * frame) {
            const std::size_t n = std::min<std::size_t>(512 * frame, chunk.size() - s) / frame * frame;
            auto from = recAudio.begin();
            for (;;) {
                const auto at = std::search(from, recAudio.end(), chunk.begin() + s, chunk.begin() + s + n);
                if (at == recAudio.end()) break;
                const auto index = static_cast<std::size_t>(at - recAudio.begin());
                if (index % frame == 0) {
                    for (std::size_t f = index / frame; f < (index + n) / frame; ++f)
                        if (!used[f]) used[f] = true, ++hits;
                    break;
                }
                from = at + 1;
            }
        }
    }
    return hits;
}

// Output packets equal to a packet of the recording; each counted once.
std::uint64_t identicalPackets(const std::string& recording, const Bytes& outFile, const std::vector<Packet>& outAudio)
{
    const Bytes recFile = readFile(recording);
    const auto key = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    std::map<std::string, int> wanted;
    for (const Packet& p : packets(recording, "a")) ++wanted[key(bytesOf(recFile, p))];
    std::uint64_t hits = 0;
    for (const Packet& p : outAudio) {
        auto it = wanted.find(key(bytesOf(outFile, p)));
        if (it != wanted.end() && it->second > 0) --it->second, ++hits;
    }
    return hits;
}

class GapAudioRepair : public testing::TestWithParam<GapAudioCase> {};

TEST_P(GapAudioRepair, EveryPictureAndTheAudioOfEveryGapComeBack)
{
    REQUIRE_FFMPEG();
    const GapAudioCase& c = GetParam();
    const std::string recording = moviePath(c, "rec");
    ScratchDirectory dir;
    const Bytes recFile = readFile(recording);
    const std::string broken = dir.write("broken.mov", cutAtMoov(recFile));
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> args{"-i", broken, "-ref", moviePath(c, "ref"), "-o", out};
    std::istringstream words(c.options);
    for (std::string word; words >> word;) args.push_back(word);
    const VantrelResult run = runVantrel(args, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const Bytes outFile = readFile(out);
    if (c.exact) {
        expectRecordingsVideo(recording, recFile, out, outFile);
        if (HasFatalFailure()) return;
    }
    // The synthetic AIC frames have no decoder: only their audio is decoded.
    const bool aic = std::string(c.name).rfind("aic", 0) == 0;
    if (aic) {
        EXPECT_EQ(decodeErrors(out, {"-vn"}), "");
    } else if (c.exact) {
        EXPECT_EQ(decodeErrors(out), "");
    }

    const std::vector<Packet> outAudio = packets(out, "a");
    std::uint64_t expected = 0;
    std::uint64_t identical = 0;
    if (c.pcmFrame > 0) {
        const Bytes recAudio = streamBytes(recording, "a");
        expected = recAudio.size() / c.pcmFrame;
        identical = identicalPcmFrames(recAudio, outFile, outAudio, c.pcmFrame);
    } else {
        expected = packets(recording, "a").size();
        identical = identicalPackets(recording, outFile, outAudio);
    }
    ASSERT_GT(expected, 0u);
    const double percent = 100.0 * static_cast<double>(identical) / static_cast<double>(expected);
    std::printf("%s %s: audio %llu of %llu frames (%.1f%%)\n", c.name, c.options,
        static_cast<unsigned long long>(identical), static_cast<unsigned long long>(expected), percent);
    EXPECT_GE(percent, c.audioPercent);
    // Nothing but the recording's audio is audio.
    std::uint64_t outBytes = 0;
    for (const Packet& p : outAudio) outBytes += p.size;
    if (c.pcmFrame > 0 && c.exact) {
        EXPECT_EQ(outBytes / c.pcmFrame, identical);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, GapAudioRepair, testing::ValuesIn(kCases));

} // namespace
