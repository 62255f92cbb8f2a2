// The H.265 analyser on damaged input: flipped bytes, units cut short, length
// fields of 0 and 0xFFFFFFFF, a damaged decoder configuration. Every run ends,
// hands over only samples that lie in the input, and finds the pictures the
// damage spared.

#include "analysers/video/HEVCAnalyser.h"
#include "analysers/scan_driver.h"
#include "analysers/ScanInfo.h"
#include "core/file_buffer.h"
#include "hevc_fixtures.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"
#include "support/file_bytes.h"
#include "support/found_samples.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

using namespace hevctest;

namespace {

using Bytes = std::vector<std::uint8_t>;
// Each test damages the broken fixture or its decoder configuration, passes it through scanBytes
// and checks the samples that come back. scanBytes writes the bytes to a scratch file, builds the
// movie from the intact reference and runs the H.265 analyser alone over it. Where damage must hit
// a certain picture, its offset comes from the recording, so the recording and the broken file
// must hold their pictures at the same offsets.
const char* const kName = "hevc/data/hevc_sei_aac.mov";

struct Scan {
    std::vector<Sample> samples;
    std::uint64_t inputSize = 0;
};

// An empty damageConfig leaves the configuration as the reference gave it. Each call builds a new
// movie, so damage from one run does not reach the next.
Scan scanBytes(const Bytes& bytes, const std::function<void(QTHevcConfig&)>& damageConfig = {})
{
    ScratchDirectory dir;
    const std::string path = dir.write("broken.mov", bytes);
    RefFile ref(testdata::fixture(kName, "ref"), false);
    ref.analyseChunks();
    auto movie = movieFromReference(ref);
    // This comes before the analyser is constructed, so the analyser meets only the damaged
    // configuration.
    if (damageConfig) damageConfig(movie->video.hvcC);
    ScanInfo info;
    info.settings.maxOffset = 0;
    HEVCAnalyser analyser(movie.get(), info.view());
    ScanBuffer input(path, 0x800000);
    scantest::scan(input, info, {&analyser});
    return {movie->samples, bytes.size()};
}

std::size_t videoCount(const Scan& scan)
{
    std::size_t count = 0;
    for (const Sample& sample : scan.samples) count += sample.type == 1 ? 1 : 0;
    return count;
}

// A sample may end exactly at the end of the input, but not one byte later.
void expectInsideInput(const Scan& scan)
{
    for (const Sample& sample : scan.samples) {
        EXPECT_GT(sample.size, 0u);
        EXPECT_LE(sample.offset + sample.size, scan.inputSize) << "sample at " << sample.offset;
    }
}

std::vector<Sample> recordingVideo()
{
    RefFile recording(testdata::fixture(kName, "rec"), false);
    recording.collectSamples();
    return recording.getVideoSamples();
}

// Shifts of 24, 16, 8 and 0 put the high byte first: 0x7FFFFFFF becomes 7F FF FF FF. The caller
// must leave four bytes from at onwards, as nothing is checked here.
void putBE32(Bytes& bytes, std::uint64_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

TEST(HevcHostile, LengthFieldsOfZeroAndAllOnesCostOnlyTheirPictures)
{
    const std::vector<Sample> video = recordingVideo();
    ASSERT_GT(video.size(), 20u);
    // Besides the two extremes, the values on either side of the signed 32-bit limit are tried.
    for (const std::uint32_t length : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}) {
        Bytes bytes = readFile(testdata::fixture(kName, "broken"));
        // The first unit of every fifth picture (after the first).
        std::size_t damaged = 0;
        for (std::size_t i = 5; i < video.size(); i += 5, ++damaged) putBE32(bytes, video[i].offset, length);
        const Scan scan = scanBytes(bytes);
        expectInsideInput(scan);
        // Each damaged length may cost two pictures, its own and one more. With 21 pictures,
        // numbers 5, 10, 15 and 20 are damaged, so at least 13 must be found.
        EXPECT_GE(videoCount(scan), video.size() - 2 * damaged) << "length " << length;
    }
}

TEST(HevcHostile, UnitsCutShortByTheEndOfTheInput)
{
    const std::vector<Sample> video = recordingVideo();
    const Bytes whole = readFile(testdata::fixture(kName, "broken"));
    for (const std::size_t picture : {std::size_t {1}, video.size() / 2, video.size() - 1}) {
        // Inside the picture's last unit, and right after its length field.
        for (const std::uint64_t cut : {video[picture].offset + video[picture].size - 3, video[picture].offset + 4}) {
            const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            const Scan scan = scanBytes(bytes);
            expectInsideInput(scan);
            // The pictures before the cut number exactly picture. The cut one may be counted too,
            // and one may be missing: a cut in picture 10 allows 9 to 11.
            EXPECT_LE(videoCount(scan), picture + 1);
            EXPECT_GE(videoCount(scan) + 1, picture);
        }
    }
}

TEST(HevcHostile, FlippedBytesEndTheRunCleanly)
{
    const Bytes whole = readFile(testdata::fixture(kName, "broken"));
    // The fixed seed makes every run flip the same bits, so a failure can be repeated.
    std::mt19937 random(17);
    for (const std::size_t every : {std::size_t {7}, std::size_t {97}, std::size_t {1009}}) {
        Bytes bytes = whole;
        // Starts at a random place within the first step, then flips one bit in every 7th, 97th or
        // 1009th byte. No picture count is expected, only samples that lie inside the input.
        for (std::size_t i = random() % every; i < bytes.size(); i += every)
            bytes[i] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        const Scan scan = scanBytes(bytes);
        expectInsideInput(scan);
    }
}

TEST(HevcHostile, DamagedDecoderConfiguration)
{
    const std::size_t pictures = recordingVideo().size();
    const std::function<void(QTHevcConfig&)> damages[] = {
        // Counts beyond what the record can hold.
        [](QTHevcConfig& c) {
            c.arrayCount = 0xFF;
            for (auto& count : c.nalCount) count = 0xFFFF;
            for (auto& lengths : c.nalLength)
                for (auto& length : lengths) length = 0xFFFF;
        },
        // Parameter sets of garbage.
        [](QTHevcConfig& c) {
            for (auto& array : c.nalUnit)
                for (auto& unit : array)
                    if (unit.size() > 2) std::fill(unit.begin() + 2, unit.end(), 0xFF);
        },
        // No parameter sets at all.
        [](QTHevcConfig& c) { c.arrayCount = 0; },
    };
    for (const auto& damage : damages) {
        const Scan scan = scanBytes(readFile(testdata::fixture(kName, "broken")), damage);
        expectInsideInput(scan);
        // Pictures may be lost with a damaged configuration, but no extra ones may appear.
        EXPECT_LE(videoCount(scan), pictures);
    }
}

} // namespace
