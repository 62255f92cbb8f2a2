// Every sample the queries locate in a real movie must be where ffprobe finds
// it: same offset, same size, same composition offset.

#include "atom_builder.h"
#include "qt/read.h"
#include "qt/sample_queries.h"
#include "support/ffprobe.h"
#include "support/fixture_files.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

using namespace qttest;

namespace {

struct Packet {
    std::int64_t pts = 0, dts = 0;
    std::uint64_t pos = 0, size = 0;
};


// Packets per stream, in file order of each stream, without edit lists
// applied so that they are the sample tables as stored.
std::map<int, std::vector<Packet>> probePackets(const std::string& path)
{
    ffprobe::Request request;
    request.packets = true;
    request.ignoreEditList = true;
    std::map<int, std::vector<Packet>> streams;
    for (const ffprobe::Packet& p : ffprobe::probe(path, request).packets)
        streams[p.stream].push_back({p.pts.value_or(0), p.dts.value_or(0), static_cast<std::uint64_t>(p.pos), p.size});
    return streams;
}

// The demuxer moves decode times back by the largest negative composition
// offset, so its pts - dts is the stored offset plus that shift.
std::int64_t decodeShift(const QTTrack& track)
{
    std::int64_t shift = 0;
    for (std::uint32_t i = 0; i < track.cttsCount; ++i)
        shift = std::max<std::int64_t>(shift, -static_cast<std::int32_t>(track.ctts[i].sampleOffset));
    return shift;
}

// One packet per sample, except uncompressed sound where a packet is a run
// of fixed-size samples of one chunk.
void compareTrack(const QTTrack& track, const std::vector<Packet>& packets, const std::string& where)
{
    std::int64_t shift = decodeShift(track);
    std::uint64_t sample = 1;
    for (const Packet& p : packets) {
        auto s = static_cast<std::uint32_t>(sample);
        ASSERT_EQ(QTGetSampleOffset(&track, s), p.pos) << where << " sample " << sample;
        std::uint64_t samples = 1;
        if (track.fixedSampleSize) {
            ASSERT_EQ(p.size % track.fixedSampleSize, 0u) << where << " sample " << sample;
            samples = p.size / track.fixedSampleSize;
        } else {
            ASSERT_EQ(QTGetSampleSize(&track, s), p.size) << where << " sample " << sample;
        }
        ASSERT_EQ(QTGetSampleCompositionOffset(&track, static_cast<std::int32_t>(s)) + shift, p.pts - p.dts)
            << where << " sample " << sample;
        sample += samples;
    }
    EXPECT_EQ(sample - 1, track.sampleCount) << where;
}

}  // namespace

class QtFfprobe : public testing::TestWithParam<std::string> {};

TEST_P(QtFfprobe, EverySampleIsWhereFfprobeFindsIt)
{
    const std::string& path = GetParam();
    ASSERT_EQ(runProgram({"ffprobe", "-version"}).exitCode, 0) << "ffprobe is needed (scripts/test installs it)";
    std::map<int, std::vector<Packet>> streams = probePackets(path);
    QTFilePtr file(QTOpen(path, 0, true));
    ASSERT_TRUE(file);
    ASSERT_EQ(streams.size(), file->trackCount);
    for (std::uint32_t i = 0; i < file->trackCount; ++i) {
        ASSERT_GT(streams[static_cast<int>(i)].size(), 0u);
        compareTrack(file->tracks[i], streams[static_cast<int>(i)], path + " track " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QtFfprobe, testing::ValuesIn(testdata::intactMovies()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).filename().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// The fixture set itself must be there: an empty folder would test nothing.
TEST(QtFfprobeFixtures, AreThere)
{
    EXPECT_FALSE(testdata::intactMovies().empty()) << "no movie fixtures in " << testdata::folder("data");
}
