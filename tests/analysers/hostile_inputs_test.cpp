// The analysers of a fixture's video (H.264, or the start-code analysers)
// and the AAC analyser, with the fixture's reference, over damaged copies of
// its broken movie: bytes flipped at random and the file cut at a random
// point. The sanitizers judge the reads; every sample found must lie in the
// input.

#include "analysers/audio/aac/AACAnalyser.h"
#include "analysers/video/AVC1Analyser.h"
#include "analysers/video/JPEGAnalyser.h"
#include "analysers/video/MP4VAnalyser.h"
#include "analysers/video/MPEG2Analyser.h"
#include "analysers/ScanInfo.h"
#include "app/analyser_lineup.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "scan_driver.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>
#include <unistd.h>

namespace {

using testdata::fixture;

// Draws everything from the caller's generator, so one seed repeats the whole series of damaged
// copies. An empty file comes back as it is, since the positions below are taken modulo its size.
std::vector<char> damaged(const std::string& path, std::mt19937& random)
{
    std::vector<char> bytes = readFile<std::vector<char>>(path);
    if (bytes.empty()) return bytes;
    const std::size_t flips = random() % 400;
    // The XOR value is 1 to 255, never 0, so each flip changes the byte it hits.
    for (std::size_t i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
    // Lengths and sizes are where the trouble lies: overwrite some prefixes too.
    for (std::size_t i = 0; i < flips / 20; ++i) {
        // At most 19 places (399 / 20), four bytes each or fewer at the end of the file. Bytes of
        // 0xFF and 0 turn a length prefix into one far too large or too small.
        const std::size_t at = random() % bytes.size();
        for (std::size_t k = at; k < bytes.size() && k < at + 4; ++k)
            bytes[k] = static_cast<char>(random() % 3 == 0 ? 0xFF : 0);
    }
    // The new length is anything from 0 to the full size, so the analysers may also meet an empty
    // file.
    bytes.resize(random() % (bytes.size() + 1));
    return bytes;
}

class HostileInputs : public testing::TestWithParam<const char*> {};

TEST_P(HostileInputs, DamagedRecordingsAreScannedSafely)
{
    const std::string name = GetParam();
    RefFile ref(fixture(name, "ref"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    // Process id and fixture name keep test processes running side by side out of each other's
    // file.
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("vantrel_hostile_" + std::to_string(::getpid()) + "_" + name);
    // Seeded from the name, not the clock, so a failing round comes up again as long as std::hash
    // gives the same value. A round depends on the draws of those before it and can't be run
    // alone.
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>()(name)));
    for (int round = 0; round < 8; ++round) {
        const std::vector<char> bytes = damaged(fixture(name, "broken"), random);
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before ScanBuffer opens the path. Opening it also truncates what a longer round left.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        auto movie = std::make_unique<OutputMovie>();
        movie->refFile = &ref;
        movie->audio.complete(ref.audio);
        movie->video.complete(ref.video);
        ScanInfo info;
        info.settings.maxOffset = 0;
        // Odd rounds set single, rounds 2 and 6 set aac, and 0 and 4 set neither; the two are
        // never on together.
        info.settings.single = round % 2 == 1;
        info.settings.aac = round % 4 == 2;
        followFamilies(info, *movie);
        // In the order of the tool's line-up.
        std::vector<std::unique_ptr<StreamAnalyser>> analysers;
        if (ref.video.videoClass.family() == CodecFamily::Avc) {
            analysers.push_back(std::make_unique<AVC1Analyser>(movie.get(), info.view()));
            analysers.push_back(std::make_unique<AACAnalyser>(movie.get(), info.view()));
        } else {
            analysers.push_back(std::make_unique<MPEG2Analyser>(movie.get(), info.view()));
            analysers.push_back(std::make_unique<MP4VAnalyser>(movie.get(), info.view()));
            analysers.push_back(std::make_unique<AACAnalyser>(movie.get(), info.view()));
            analysers.push_back(std::make_unique<JPEGAnalyser>(movie.get(), info.view()));
        }
        // Borrowed pointers: `analysers` owns the objects and outlives the scan.
        std::vector<StreamAnalyser*> active;
        for (const auto& analyser : analysers)
            if (analyser->isActive()) active.push_back(analyser.get());
        ScanBuffer input(path.string(), 0x800000);
        scantest::scan(input, info, active);
        for (const Sample& sample : movie->samples)
            EXPECT_LE(sample.offset + sample.size, bytes.size()) << name << " round " << round;
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileInputs,
    testing::Values("h264_bframes_aac.mov", "h264_nobframes_aac.mp4", "h264_bframes_twos.mov",
        "h264_nobframes_lpcm.mov", "xdcam_1080p25_twos.mov", "mpeg2_aac.mp4", "mpeg2_in24.mov",
        "mpeg4_bframes_aac.mov", "mpeg4_aac.mp4", "mjpeg_twos.mov", "mjpeg_raw.mov"),
    ReadableParamName());

} // namespace
