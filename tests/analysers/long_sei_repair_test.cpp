// Cameras write user data of their own into SEI units, some into every
// picture: a picture is a picture whatever SEI it holds. The committed
// recordings get an 800-byte and a longer user data SEI after the access
// unit delimiter of some of their pictures, lose their index, and come back
// with every picture byte for byte, decoded without a complaint.

#include "support/decoder_check.h"
#include "support/ffprobe.h"
#include "support/file_bytes.h"
#include "support/fixture_path.h"
#include "support/recording_packets.h"
#include "support/run_vantrel.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A length-prefixed user data SEI (payload type 5) of `size` payload bytes.
Bytes userDataSei(std::uint32_t size)
{
    Bytes unit = {0, 0, 0, 0, 0x06, 0x05};
    for (std::uint32_t rest = size; ; rest -= 255) {
        unit.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(rest, 255)));
        if (rest < 255) break;
    }
    for (std::uint32_t i = 0; i < size; ++i) unit.push_back(static_cast<std::uint8_t>(0x20 + i % 90));
    unit.push_back(0x80);
    const auto length = static_cast<std::uint32_t>(unit.size() - 4);
    for (int i = 0; i < 4; ++i) unit[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return unit;
}

std::uint32_t be32(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

struct Recording {
    const char* name;  // under tests/, NAME.rec.mov and NAME.ref.mov
    std::vector<std::string> options;
    std::size_t every;  // an SEI in every so many pictures
};

class LongSei : public testing::TestWithParam<Recording> {};

TEST_P(LongSei, EveryPictureComesBackWithItsSei)
{
    REQUIRE_FFMPEG();
    const Recording& r = GetParam();
    const std::string recording = testdata::fixture(std::string(r.name) + ".mov", "rec");
    const Bytes whole = readFile(recording);
    Bytes broken = withoutIndex(whole);
    const std::vector<ffprobe::Packet> packets = ffprobe::packets(recording, "v:0");
    ASSERT_FALSE(packets.empty());
    // The pictures as they are to come back, and the broken file with the
    // SEI inserted, from the last picture back so that offsets hold.
    std::vector<Bytes> wanted;
    for (const ffprobe::Packet& packet : packets)
        wanted.emplace_back(whole.begin() + packet.pos, whole.begin() + packet.pos + static_cast<long>(packet.size));
    std::uint64_t inserted = 0;
    for (std::size_t i = packets.size(); i-- > 0;) {
        if (i % r.every != 0) continue;
        const Bytes sei = userDataSei(i % (2 * r.every) == 0 ? 800 : 3000);
        Bytes& picture = wanted[i];
        // Behind the access unit delimiter, where cameras put theirs.
        const std::size_t at = (picture[4] & 0x1F) == 9 ? 4 + be32(picture, 0) : 0;
        picture.insert(picture.begin() + static_cast<long>(at), sei.begin(), sei.end());
        broken.insert(broken.begin() + packets[i].pos + static_cast<long>(at), sei.begin(), sei.end());
        inserted += sei.size();
    }
    // The media data's size still covers it.
    const std::size_t mdat = std::search(broken.begin(), broken.end(), std::begin("mdat"), std::end("mdat") - 1)
        - broken.begin() - 4;
    const std::uint32_t mdatSize = be32(broken, mdat) + static_cast<std::uint32_t>(inserted);
    for (int i = 0; i < 4; ++i) broken[mdat + i] = static_cast<std::uint8_t>(mdatSize >> (24 - 8 * i));

    ScratchDirectory dir;
    const std::string out = dir.file("repaired.mov");
    std::vector<std::string> arguments{"-i", dir.write("broken.mov", broken), "-ref",
        testdata::fixture(std::string(r.name) + ".mov", "ref"), "-o", out};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    const VantrelResult run = runVantrel(arguments, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const Bytes repaired = readFile(out);
    std::vector<Bytes> found;
    for (const ffprobe::Packet& packet : ffprobe::packets(out, "v:0"))
        found.emplace_back(repaired.begin() + packet.pos, repaired.begin() + packet.pos + static_cast<long>(packet.size));
    EXPECT_EQ(found.size(), wanted.size());
    EXPECT_TRUE(found == wanted) << "the pictures differ from the recording's";
    EXPECT_EQ(decodeErrors(out), "");
    EXPECT_EQ(decodedFrames(out), static_cast<int>(wanted.size()));
}

INSTANTIATE_TEST_SUITE_P(Recordings, LongSei,
    testing::Values(Recording{"pcmnfd/data/camera_sowt", {"-pcm"}, 10}, Recording{"analysers/data/camera_aac", {}, 10},
        Recording{"datatracks/data/drone", {}, 1}, Recording{"data/h264_bframes_aac", {"-single", "-aac"}, 10}),
    [](const testing::TestParamInfo<Recording>& info) {
        std::string name = info.param.name;
        return name.substr(name.rfind('/') + 1);
    });

} // namespace
