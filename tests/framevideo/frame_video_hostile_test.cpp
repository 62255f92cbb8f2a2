// ProRes, DV and AIC recordings made hostile: flipped bytes, frame sizes
// that cannot be, a last frame cut short. The repair must end, quickly and
// cleanly (the tests run under the sanitizers), with or without a reference.

#include "frame_video_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <ostream>

using namespace framevideo;

namespace {

struct Family {
    const char* name;
    // Where a frame states its size, from the frame's first byte; -1: nowhere.
    int sizeFieldAt;
};

const Family kFamilies[] = {
    {"prores422hq_twos", 0},
    {"prores422i_sowt", 0},
    {"dv_pal_sowt", -1},
    {"dvcprohd_sowt", -1},
    {"aic_sowt", 2},
};

void PrintTo(const Family& f, std::ostream* out)
{
    *out << f.name;
}

void putBE32(Bytes& bytes, std::uint64_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

struct Variant {
    std::string label;
    Bytes bytes;
};

std::vector<Variant> hostileVariants(const Family& family)
{
    const Bytes broken = readFile(testdata::fixture(family.name, "broken"));
    const std::vector<Packet> frames = packets(testdata::fixture(family.name, "rec"), "v");
    std::vector<Variant> variants;

    Variant flipped{"flipped bytes", broken};
    for (std::uint64_t i = 40; i < flipped.bytes.size(); i += 331) flipped.bytes[i] ^= 0xFF;
    // Frame starts and the markers right behind them too.
    for (const Packet& p : frames)
        for (std::uint64_t k = 0; k < 8 && p.pos + k < flipped.bytes.size(); k += 3) flipped.bytes[p.pos + k] ^= 0x5A;
    variants.push_back(flipped);

    if (family.sizeFieldAt >= 0) {
        for (std::uint32_t size : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            Variant v{"every frame size " + std::to_string(size), broken};
            for (const Packet& p : frames) putBE32(v.bytes, p.pos + static_cast<std::uint64_t>(family.sizeFieldAt), size);
            variants.push_back(v);
        }
    }

    Variant cut{"last frame cut short", broken};
    cut.bytes.resize(frames.back().pos + frames.back().size / 2);
    variants.push_back(cut);
    return variants;
}

class FrameVideoHostile : public testing::TestWithParam<Family> {};

TEST_P(FrameVideoHostile, EveryVariantEndsCleanly)
{
    const Family& family = GetParam();
    ScratchDirectory dir;
    for (const Variant& v : hostileVariants(family)) {
        const std::string input = dir.write("hostile.mov", v.bytes);
        for (bool withReference : {true, false}) {
            const std::string out = dir.file(withReference ? "with_ref.mov" : "without_ref.mov");
            std::vector<std::string> args{"-i", input, "-o", out};
            if (withReference) args.insert(args.end(), {"-ref", testdata::fixture(family.name, "ref")});
            std::filesystem::remove(out);
            const VantrelResult run = runVantrel(args, dir.path().string());
            const std::string label = v.label + (withReference ? " with" : " without") + " reference";
            // A movie written is a success and one ffprobe reads (its damaged
            // frames may not decode); a run that cannot write one says so and fails.
            const bool written = std::filesystem::exists(out);
            EXPECT_EQ(run.exitCode, written ? 0 : 1) << label;
            EXPECT_NE(run.output.find("scan end"), std::string::npos) << label;
            if (written && haveFfmpeg()) { EXPECT_GT(packetCount(out), 0) << label; }
        }
    }
}

// The whole frames before a cut-off one all come back; the cut one does not,
// and neither does audio past its start.
TEST_P(FrameVideoHostile, AFrameCutShortIsLeftOutAndTheOthersKept)
{
    REQUIRE_FFMPEG();
    const Family& family = GetParam();
    ScratchDirectory dir;
    const Variant cut = hostileVariants(family).back();
    const std::string input = dir.write("cut.mov", cut.bytes);
    const std::string out = dir.file("repaired.mov");
    const VantrelResult run =
        runVantrel({"-i", input, "-ref", testdata::fixture(family.name, "ref"), "-o", out}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<Packet> frames = packets(testdata::fixture(family.name, "rec"), "v");
    const Bytes outFile = readFile(out);
    const std::vector<Packet> found = packets(out, "v");
    ASSERT_EQ(found.size(), frames.size() - 1);
    const Bytes recAudio = streamBytes(testdata::fixture(family.name, "rec"), "a");
    for (const Packet& p : packets(out, "a")) {
        const Bytes piece = bytesOf(outFile, p);
        EXPECT_NE(std::search(recAudio.begin(), recAudio.end(), piece.begin(), piece.end()), recAudio.end())
            << "audio at " << p.pos << " size " << p.size << " is not the recording's";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FrameVideoHostile, testing::ValuesIn(kFamilies),
    [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

} // namespace
