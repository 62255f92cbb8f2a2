// The H.264 analyser on small hand-built inputs: what a run is, how it is
// cut into pictures, the composition offsets and the audio between runs.

#include "analysers/video/AVC1Analyser.h"
#include "analysers/ScanInfo.h"
#include "core/cpu_vectors.h"
#include "core/file_buffer.h"
#include "h264_bits.h"
#include "movie/OutputMovie.h"
#include "scan_driver.h"
#include "support/fixture_path.h"
#include "support/noise_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace {

using namespace h264test;

TEST(Avc1Plausibility, LengthLimitsByType)
{
    struct Case {
        std::uint8_t header;
        std::uint32_t length;
        bool plausible;
    };
    struct InRunCase : Case {
        bool inRun;
    };
    const InRunCase cases[] = {
        {{0x65, 2, false}, false}, {{0x65, 3, true}, true}, {{0x41, 1499999, true}, true},
        {{0x41, 1500000, false}, false}, {{0x67, 799, true}, true}, {{0x67, 800, false}, false},
        {{0x67, 0, true}, true}, {{0x73, 799, true}, true}, // type 19
        // SEI and filler data as long as a picture where nal_ref_idc is 0, as the format has it.
        {{0x06, 5000, true}, true}, {{0x06, 1499999, true}, true}, {{0x06, 1500000, false}, false},
        {{0x26, 799, true}, true}, {{0x26, 800, false}, false}, {{0x0C, 5000, true}, true},
        // A prefix unit may carry its access unit.
        {{0x6E, 10, true}, true}, {{0x0E, 5000, true}, true},
        // The types the format reserves or leaves unspecified follow slices only.
        {{0x60, 10, false}, true}, {{0x72, 10, false}, true}, {{0x74, 5000, false}, true},
        {{0x7F, 10, false}, true}, {{0x7F, 1500000, false}, false},
        {{0xE5, 100, false}, false}, {{0xFF, 100, false}, false}, // forbidden bit
    };
    for (const InRunCase& c : cases) {
        EXPECT_EQ(isPlausibleNal(c.header, c.length), c.plausible) << int(c.header) << " " << c.length;
        EXPECT_EQ(isPlausibleInRun(c.header, c.length), c.inRun) << int(c.header) << " " << c.length;
    }
}

// A reference's largest picture raises the slice limits to twice its size,
// never lowers them and never past 16 MiB (a zero first length byte).
TEST(Avc1Plausibility, SliceLimitsFollowTheReferencesLargestPicture)
{
    struct Case {
        std::uint64_t largest;
        std::uint32_t limit;
        std::uint32_t checked;
    };
    const Case cases[] = {
        {0, 1500000, 0x80000}, {100000, 1500000, 0x80000}, {750000, 1500001, 1500000}, {864385, 1728771, 1728770},
        {0x7FFFFF, 0xFFFFFF, 0xFFFFFE}, {0x800000, 0x1000000, 0xFFFFFF}, {0xFFFFFFFF, 0x1000000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(avc1::sliceLengthLimit(c.largest), c.limit) << c.largest;
        EXPECT_EQ(avc1::checkedSliceLength(c.largest), c.checked) << c.largest;
        EXPECT_TRUE(isPlausibleNal(0x65, c.limit - 1, c.limit)) << c.largest;
        EXPECT_FALSE(isPlausibleNal(0x41, c.limit, c.limit)) << c.largest;
    }
    EXPECT_FALSE(isPlausibleNal(0x65, 0x1000000, 0xFFFFFFFF));
}

std::uint32_t firstByHand(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available, std::uint32_t limit)
{
    for (std::uint32_t i = 0; i < count && i + avc1::unitProbeBytes <= available; ++i)
        if (isPlausibleNal(bytes[i + 4], readBE32(bytes + i), limit)) return i;
    return count;
}

// The vector kinds this CPU can run.
std::vector<cpu_vectors::Vectors> runnableVectors()
{
    using cpu_vectors::Vectors;
    std::vector<Vectors> kinds;
    for (const Vectors kind : {Vectors::Plain, Vectors::Wide, Vectors::Widest})
        if (kind <= cpu_vectors::vectorsAvailable()) kinds.push_back(kind);
    return kinds;
}

// The candidate search passes over 64 positions at a time: it must stop at
// exactly the first position isPlausibleNal accepts, wherever the unit lies
// against those blocks and whatever the limit (whose lengths may reach past
// the second length byte or not), and read nothing past `available`.
TEST(Avc1Plausibility, TheSearchStopsAtTheFirstPlausibleUnit)
{
    // Noise with no zero byte, and units (length, header) planted on and
    // beside block edges; zeros that open no unit in between.
    Bytes bytes(200, 0xA7);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x81 + (i * 37) % 120);
    const auto plant = [&](std::size_t at, std::uint32_t length, std::uint8_t header) {
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
        bytes[at + 4] = header;
    };
    for (std::size_t at = 40; at < 60; ++at) bytes[at] = 0;
    plant(31, 0x12345, 0x41);  // a slice of 74565 bytes
    plant(63, 700, 0x67);      // a parameter set
    plant(64, 0x170000, 0x65); // past the default limit
    plant(96, 3, 0x65);        // the shortest slice
    plant(195, 0xF00, 0x41);   // its five bytes end the buffer
    const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    for (const std::uint32_t limit : {800u, 4782u, 0x10000u, 0x10001u, 1500000u, 0x1000000u})
        for (std::uint32_t from = 0; from < size; ++from)
            for (const std::uint32_t available : {size - from, std::min(size - from, 36u), std::min(size - from, 4u)}) {
                // Exactly the bytes available, so that a read past them shows.
                const Bytes tail(bytes.begin() + from, bytes.begin() + from + available);
                for (const std::uint32_t count : {available, available / 2})
                    for (const cpu_vectors::Vectors kind : runnableVectors())
                        EXPECT_EQ(avc1::firstPlausibleUnit(tail.data(), count, available, limit, kind),
                            firstByHand(tail.data(), count, available, limit))
                            << "limit " << limit << " from " << from << " available " << available << " count "
                            << count << " vectors " << static_cast<int>(kind);
            }
}

// Over noise, bytes thick with units and real recordings, searched
// from each unit found on in windows of changing size, as the scan loop
// searches: every vector kind finds exactly the units the byte rule finds.
TEST(Avc1Plausibility, EveryVectorKindFindsTheUnitsTheByteRuleFinds)
{
    const auto readFixture = [](const std::string& name) {
        std::ifstream in(testdata::fixture(name, "broken"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Bytes from a few that make lengths and headers: a unit near every position.
    Bytes unitRich = randomBytes(300000, 7);
    const std::uint8_t alphabet[] = {0, 0, 0, 1, 3, 0x41, 0x65, 0x67, 0x81, 0x17};
    for (std::uint8_t& b : unitRich) b = alphabet[b % std::size(alphabet)];
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t fewestUnits;
    };
    const Case cases[] = {
        {"noise", randomBytes(2000000, 52), 10},
        {"unit-rich bytes", unitRich, 1000},
        {"h264_bframes_twos", readFixture("h264_bframes_twos"), 50},
        {"h264_nobframes_aac", readFixture("h264_nobframes_aac"), 50},
    };
    const auto unitsFound = [](const Bytes& bytes, std::uint32_t limit, auto search) {
        std::vector<std::uint32_t> units;
        const auto size = static_cast<std::uint32_t>(bytes.size());
        for (std::uint32_t at = 0, round = 0; at < size; ++round) {
            const std::uint32_t available = std::min(size - at, 3000 + round % 211);
            const std::uint32_t count = std::min(available, 2000 + round % 97);
            const std::uint32_t found = search(bytes.data() + at, count, available, limit);
            if (found < count) units.push_back(at + found);
            at += found < count ? found + 1 : count;
        }
        return units;
    };
    for (const Case& c : cases)
        for (const std::uint32_t limit : {800u, 0x10001u, 1500000u, 0x1000000u}) {
            const std::vector<std::uint32_t> expected = unitsFound(c.bytes, limit, firstByHand);
            if (limit == avc1::defaultSliceLengthLimit) {
                EXPECT_GE(expected.size(), c.fewestUnits) << c.name;
            }
            for (const cpu_vectors::Vectors kind : runnableVectors()) {
                const auto search = [&](const std::uint8_t* bytes, std::uint32_t count, std::uint32_t available,
                                        std::uint32_t sliceLimit) {
                    return avc1::firstPlausibleUnit(bytes, count, available, sliceLimit, kind);
                };
                EXPECT_EQ(unitsFound(c.bytes, limit, search), expected)
                    << c.name << " limit " << limit << " vectors " << static_cast<int>(kind);
            }
        }
}

Bytes padded(Bytes nal, std::size_t size)
{
    while (nal.size() < size) nal.push_back(0x55);
    return nal;
}

Bytes prefixed(const Bytes& nal)
{
    const auto n = static_cast<std::uint32_t>(nal.size());
    // Sized once: g++ 12 warns, wrongly, on a push_back followed by an insert.
    Bytes out(4 + nal.size());
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    std::copy(nal.begin(), nal.end(), out.begin() + 4);
    return out;
}

Bytes slice(std::uint32_t type, std::uint32_t refIdc, std::uint32_t frameNum, std::uint32_t pocLsb,
    std::uint64_t sliceType = 5, std::uint64_t firstMb = 0)
{
    Slice s;
    s.type = type;
    s.refIdc = refIdc;
    s.frameNum = frameNum;
    s.pocLsb = pocLsb;
    s.sliceType = sliceType;
    s.firstMb = firstMb;
    return padded(makeSlice(s), 60);
}

class Input {
public:
    Input()
        : m_path(std::filesystem::temp_directory_path() / ("vantrel_avc1_" + std::to_string(::getpid()) + "_"
                     + testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
    }
    ~Input() { std::filesystem::remove(m_path); }
    Input& units(std::initializer_list<Bytes> nals)
    {
        for (const Bytes& nal : nals) add(prefixed(nal));
        return *this;
    }
    Input& gap(std::size_t bytes, std::uint8_t value = 0xA5)
    {
        add(Bytes(bytes, value));
        return *this;
    }
    Input& add(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(m_bytes.size()); }
    std::string write()
    {
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
        return m_path.string();
    }

private:
    std::filesystem::path m_path;
    Bytes m_bytes;
};

struct Scan {
    Scan()
    {
        movie->video.frameDuration = 1000;
        movie->audio.codec = "sowt";
        info.settings.maxOffset = 0;
    }
    void run(Input& input)
    {
        ScanBuffer buffer(input.write(), 0x800000);
        scantest::scan(buffer, info, {&analyser});
    }
    std::vector<Sample> samples(bool video) const
    {
        std::vector<Sample> selected;
        for (const Sample& s : movie->samples)
            if (s.isVideo() == video) selected.push_back(s);
        return selected;
    }
    std::unique_ptr<OutputMovie> movie = std::make_unique<OutputMovie>();
    ScanInfo info;
    AVC1Analyser analyser {movie.get(), info.view()};
};

const Bytes kSps = makeSps({});
const Bytes kPps = makePps(false);
// A run that ends with a slice: a unit of fewer than 5 bytes at the very end
// of the input is not read.
const std::initializer_list<Bytes> kThreePictures = {slice(1, 2, 1, 2), slice(1, 2, 2, 4), slice(1, 2, 3, 6)};

TEST(Avc1Runs, ARunIsCutIntoPicturesAtEachNewAccessUnit)
{
    Input input;
    input.gap(100).units({kSps, kPps, slice(5, 3, 0, 0, 7), slice(1, 2, 1, 2), slice(1, 2, 2, 4)});
    Scan scan;
    scan.run(input);
    const auto video = scan.samples(true);
    ASSERT_EQ(video.size(), 3u);
    const std::uint32_t first = static_cast<std::uint32_t>(kSps.size() + kPps.size() + 60 + 12);
    EXPECT_EQ(video[0].offset, 100u);
    EXPECT_EQ(video[0].size, first);
    EXPECT_EQ(video[1].offset, 100u + first);
    EXPECT_EQ(video[1].size, 64u);
    EXPECT_EQ(video[2].size, 64u);
    EXPECT_EQ(scan.info.state.frameStart, 100);
    EXPECT_EQ(scan.info.state.lastVideoEnd, input.size());
    EXPECT_EQ(scan.movie->video.videoClass.family(), CodecFamily::Avc);
    EXPECT_EQ(scan.movie->video.width, 640);
    EXPECT_TRUE(scan.samples(false).empty()) << "the first run has no audio before it";
}

TEST(Avc1Runs, OnlyTheUnitsOfItsPicturesAreTaken)
{
    // A stray unit (data partition C, as bytes of an index read) in front;
    // an SEI the muxer put before the delimiter of the first picture; a
    // delimiter of a picture the run does not hold behind.
    const Bytes stray = padded({0x64}, 20);
    const Bytes sei = padded({0x06}, 10);
    const Bytes delimiter = {0x09, 0x10};
    Input input;
    input.gap(100).units({stray, sei, delimiter, kSps, kPps, slice(5, 3, 0, 0, 7), slice(1, 2, 1, 2), delimiter});
    input.gap(40, 0xFF);
    Scan scan;
    scan.run(input);
    const auto video = scan.samples(true);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0].offset, 100u + 4 + stray.size());
    EXPECT_EQ(video[0].size, 4 + sei.size() + 4 + delimiter.size() + 4 + kSps.size() + 4 + kPps.size() + 64);
    EXPECT_EQ(video[1].offset + video[1].size, static_cast<std::uint64_t>(input.size() - 40 - 4 - 2));
}

TEST(Avc1Runs, ASequenceParameterSetThatDoesNotReadBelongsToNoPicture)
{
    // Bytes of another kind that look like a set (a sensor sample's end):
    // in front of a picture's own set, between two pictures, and alone.
    Sps unread;
    unread.reservedBits = 1;
    const Bytes bad = makeSps(unread);
    struct Case {
        const char* what;
        std::initializer_list<Bytes> units;
        std::vector<std::uint64_t> offsets; // of the pictures, after the 100 bytes in front
    };
    const std::uint64_t setBytes = 4 + bad.size();
    const std::uint64_t firstPicture = 4 + kSps.size() + 4 + kPps.size() + 64;
    const Case cases[] = {
        {"in front", {bad, kSps, kPps, slice(5, 3, 0, 0, 7), slice(1, 2, 1, 2), slice(1, 2, 2, 4)},
            {setBytes, setBytes + firstPicture, setBytes + firstPicture + 64}},
        {"between", {kSps, kPps, slice(5, 3, 0, 0, 7), slice(1, 2, 1, 2), bad, slice(1, 2, 2, 4), slice(1, 2, 3, 6),
                        slice(1, 2, 4, 8)},
            {0, firstPicture, firstPicture + 64 + setBytes, firstPicture + 128 + setBytes,
                firstPicture + 192 + setBytes}},
    };
    for (const Case& c : cases) {
        Input input;
        input.gap(100).units(c.units);
        Scan scan;
        scan.run(input);
        const auto video = scan.samples(true);
        ASSERT_EQ(video.size(), c.offsets.size()) << c.what;
        for (std::size_t i = 0; i < video.size(); ++i) EXPECT_EQ(video[i].offset, 100 + c.offsets[i]) << c.what << " " << i;
        EXPECT_EQ(video.back().offset + video.back().size, static_cast<std::uint64_t>(input.size())) << c.what;
    }
}

TEST(Avc1Runs, WithoutOptionSingleARunNeedsThreeUnits)
{
    for (const bool third : {false, true}) {
        Input input;
        input.units({kSps, kPps});
        if (third) input.units({slice(5, 3, 0, 0, 7)});
        input.gap(40, 0xFF);
        Scan scan;
        scan.run(input);
        EXPECT_EQ(scan.samples(true).size(), third ? 1u : 0u);
    }
}

// Order counts step by two a frame (x264) or by one (Apple's encoders):
// either way every picture is shown at its own time, a group at a time.
TEST(Avc1Runs, CompositionOffsetsFollowThePictureOrderCountWhateverItsStep)
{
    struct Picture {
        std::uint32_t type, refIdc, pocLsb;
        std::uint64_t sliceType;
    };
    const struct {
        const char* what;
        std::vector<Picture> pictures; // frame_num counts up from 0
        std::vector<std::int32_t> compofs;
    } cases[] = {
        {"x264: I P B", {{5, 3, 0, 7}, {1, 2, 4, 5}, {1, 0, 2, 6}}, {0, 1000, -1000}},
        {"one a frame: I P B P B", {{5, 3, 0, 7}, {1, 2, 2, 5}, {1, 0, 1, 6}, {1, 2, 4, 5}, {1, 0, 3, 6}},
            {0, 1000, -1000, 1000, -1000}},
        {"one a frame, two groups", {{5, 3, 0, 7}, {1, 2, 2, 5}, {1, 0, 1, 6}, {5, 3, 0, 7}, {1, 2, 2, 5}, {1, 0, 1, 6}},
            {0, 1000, -1000, 0, 1000, -1000}},
    };
    for (const auto& c : cases) {
        Input input;
        input.units({kSps, kPps});
        std::uint32_t frameNum = 0;
        for (const Picture& picture : c.pictures) {
            frameNum = picture.type == 5 ? 0 : frameNum + 1;
            input.units({slice(picture.type, picture.refIdc, frameNum, picture.pocLsb, picture.sliceType)});
        }
        Scan scan;
        scan.run(input);
        std::vector<std::int32_t> compofs;
        for (const Sample& sample : scan.samples(true)) compofs.push_back(static_cast<std::int32_t>(sample.compofs));
        EXPECT_EQ(compofs, c.compofs) << c.what;
    }
}

// A unit with a payload of `bytes` bytes of type `header`, whatever it holds.
Bytes unitOf(std::uint8_t header, std::size_t bytes, std::uint8_t fill = 0x5A)
{
    Bytes unit(bytes + 1, fill);
    unit[0] = header;
    return unit;
}

// A user data SEI of `size` payload bytes (cameras write their own in every picture).
Bytes userDataSei(std::uint32_t size)
{
    Bytes unit {0x06, 0x05};
    for (; size >= 255; size -= 255) unit.push_back(0xFF);
    unit.push_back(static_cast<std::uint8_t>(size));
    unit.resize(unit.size() + size, 0x41);
    unit.push_back(0x80);
    return unit;
}

// A prefix unit (type 14) that carries its access unit behind start codes.
Bytes carryingPrefix(const std::vector<Bytes>& units)
{
    Bytes prefix {0x6E, 0xC0, 0x80, 0x0F};
    for (const Bytes& unit : units) {
        prefix.insert(prefix.end(), {0x00, 0x00, 0x00, 0x01});
        prefix.insert(prefix.end(), unit.begin(), unit.end());
    }
    return prefix;
}

// A picture holds every unit of its access unit: a long SEI, a prefix unit
// that carries its slices, a unit of a type the format leaves open after
// its slice. A unit only the format's syntax can vouch for is no picture's
// when that syntax does not hold, nor at the end of a run.
TEST(Avc1Runs, APictureHoldsEveryUnitOfItsAccessUnit)
{
    const Bytes delimiter = {0x09, 0x10};
    const Bytes openType = unitOf(0x18, 40);  // type 24
    struct Case {
        const char* what;
        std::vector<Bytes> units;
        std::vector<std::size_t> unitsPerPicture;
        std::size_t unitsLeftOut; // of every picture
    };
    const Case cases[] = {
        {"an 800-byte SEI and a longer one",
            {delimiter, kSps, kPps, userDataSei(800), slice(5, 3, 0, 0, 7), delimiter, userDataSei(5000),
                slice(1, 2, 1, 2), delimiter, slice(1, 2, 2, 4)},
            {5, 3, 2}, 0},
        {"bytes that read as a long SEI and are none",
            {delimiter, kSps, kPps, slice(5, 3, 0, 0, 7), delimiter, unitOf(0x06, 3000), slice(1, 2, 1, 2)},
            {4}, 3},
        {"prefix units that carry their pictures",
            {kSps, kPps, carryingPrefix({userDataSei(20), slice(5, 3, 0, 0, 7)}), carryingPrefix({slice(1, 2, 1, 2)}),
                carryingPrefix({slice(1, 2, 2, 4)})},
            {3, 1, 1}, 0},
        {"a unit of an open type after a picture's slice",
            {delimiter, kSps, kPps, slice(5, 3, 0, 0, 7), openType, delimiter, slice(1, 2, 1, 2), openType},
            {5, 2}, 1},
    };
    for (const Case& c : cases) {
        Input input;
        input.gap(100);
        std::vector<std::uint64_t> sizes;
        for (const Bytes& unit : c.units) {
            input.units({unit});
            sizes.push_back(4 + unit.size());
        }
        input.gap(40, 0xFF);
        Scan scan;
        scan.run(input);
        const auto video = scan.samples(true);
        ASSERT_EQ(video.size(), c.unitsPerPicture.size()) << c.what;
        std::size_t unit = 0;
        std::uint64_t offset = 100;
        for (std::size_t i = 0; i < video.size(); ++i) {
            std::uint64_t size = 0;
            for (std::size_t k = 0; k < c.unitsPerPicture[i]; ++k) size += sizes[unit++];
            EXPECT_EQ(video[i].offset, offset) << c.what << " picture " << i;
            EXPECT_EQ(video[i].size, size) << c.what << " picture " << i;
            offset += size;
        }
        EXPECT_EQ(unit + c.unitsLeftOut, c.units.size()) << c.what;
    }
}

// Interlaced streams (frame_mbs_only_flag 0) with the bottom field's order
// count in the frame's slices, as x264 writes them.
Sps interlacedSps()
{
    Sps sps;
    sps.frameMbsOnly = false;
    return sps;
}

// A frame (MBAFF) with its top field's order count and the bottom's delta;
// with `field` 0 or 1 a top or bottom field picture.
Bytes interlacedSlice(std::uint32_t type, std::uint32_t refIdc, std::uint32_t frameNum, std::uint32_t pocLsb,
    std::int32_t deltaBottom, int field = -1)
{
    Slice s;
    s.type = type;
    s.refIdc = refIdc;
    s.frameNum = frameNum;
    s.pocLsb = pocLsb;
    s.sliceType = type == 5 ? 7 : 5;
    s.frameMbsOnly = false;
    s.bottomFieldPicOrder = true;
    s.deltaBottom = deltaBottom;
    s.fieldPic = field >= 0;
    s.bottomField = field == 1;
    s.idrPicId = 0;
    return padded(makeSlice(s), 60);
}

struct InterlacedRun {
    const char* what;
    std::vector<Bytes> units;
    bool parameterSetsInConfiguration;  // only in the movie's avcC, as MOV and MP4 store them
    std::vector<std::int32_t> compofs;
    std::vector<std::uint32_t> sizes;
};

// The frame order count is the smaller of its two fields'; an IDR frame
// whose bottom field comes first counts -1; two field pictures of a frame
// are one sample.
TEST(Avc1Runs, InterlacedPicturesAreTimedByTheirEarlierField)
{
    const Bytes sps = makeSps(interlacedSps());
    const Bytes pps = makePps(true);
    // I P B in decoding order, shown as I B P.
    const std::vector<Bytes> bottomFirst = {interlacedSlice(5, 3, 0, 1, -1), interlacedSlice(1, 2, 1, 7, -1),
        interlacedSlice(1, 0, 2, 3, -1)};
    const std::vector<Bytes> bottomFirstFromZero = {interlacedSlice(5, 3, 0, 0, -1), interlacedSlice(1, 2, 1, 6, -1),
        interlacedSlice(1, 0, 2, 2, -1)};
    const std::vector<Bytes> fieldPairs = {interlacedSlice(5, 3, 0, 0, 0, 0), interlacedSlice(1, 3, 0, 1, 0, 1),
        interlacedSlice(1, 2, 1, 6, 0, 0), interlacedSlice(1, 2, 1, 7, 0, 1), interlacedSlice(1, 0, 2, 2, 0, 0),
        interlacedSlice(1, 0, 2, 3, 0, 1)};
    const std::vector<std::int32_t> shownAsIBP = {0, 2000, -1000};
    const InterlacedRun runs[] = {
        {"MBAFF, parameter sets in the run", bottomFirst, false, shownAsIBP, {64, 64, 64}},
        {"MBAFF, parameter sets in the avcC", bottomFirst, true, shownAsIBP, {64, 64, 64}},
        {"MBAFF, IDR counting -1", bottomFirstFromZero, true, shownAsIBP, {64, 64, 64}},
        {"field pairs", fieldPairs, true, shownAsIBP, {128, 128, 128}},
    };
    for (const InterlacedRun& run : runs) {
        Input input;
        Scan scan;
        if (run.parameterSetsInConfiguration) {
            QTAvcConfig& avcC = scan.movie->video.avcC;
            avcC.spsCount = 1;
            avcC.spsLength[0] = static_cast<std::uint16_t>(sps.size());
            avcC.sps[0] = sps;
            avcC.ppsCount = 1;
            avcC.ppsLength[0] = static_cast<std::uint16_t>(pps.size());
            avcC.pps[0] = pps;
        } else {
            input.units({sps, pps});
        }
        for (const Bytes& unit : run.units) input.units({unit});
        scan.info.settings.single = true;
        scan.run(input);
        const auto video = scan.samples(true);
        ASSERT_EQ(video.size(), run.compofs.size()) << run.what;
        for (std::size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(static_cast<std::int32_t>(video[i].compofs), run.compofs[i]) << run.what << ", picture " << i;
            const std::uint32_t parameterSets = run.parameterSetsInConfiguration || i > 0 ? 0 : 8 + sps.size() + pps.size();
            EXPECT_EQ(video[i].size, run.sizes[i] + parameterSets) << run.what << ", picture " << i;
        }
    }
}

// A first field whose pair the end of the input cuts off is half a frame and
// stays out; one whose pair is simply missing (sound follows) is handed over.
TEST(Avc1Runs, AFieldWhosePairIsCutOffByTheEndStaysOut)
{
    const Bytes sps = makeSps(interlacedSps());
    const Bytes pps = makePps(true);
    for (const bool cutOff : {true, false}) {
        Input input;
        input.units({sps, pps, interlacedSlice(5, 3, 0, 0, 0, 0), interlacedSlice(1, 3, 0, 1, 0, 1),
            interlacedSlice(1, 2, 1, 6, 0, 0)});
        const Bytes second = prefixed(interlacedSlice(1, 2, 1, 7, 0, 1));
        if (cutOff) input.add(Bytes(second.begin(), second.begin() + 5));
        else input.gap(100, 0xFF);
        Scan scan;
        scan.info.settings.single = true;
        scan.run(input);
        const auto video = scan.samples(true);
        ASSERT_EQ(video.size(), cutOff ? 1u : 2u) << (cutOff ? "cut off" : "sound after it");
        EXPECT_EQ(video[0].size, 8 + sps.size() + pps.size() + 128);
    }
}

TEST(Avc1Runs, AUnitCutOffByTheEndOfTheInputStaysOut)
{
    Input input;
    input.units({kSps, kPps, slice(5, 3, 0, 0, 7)});
    const Bytes last = prefixed(slice(1, 2, 1, 2));
    input.add(Bytes(last.begin(), last.begin() + 30));
    Scan scan;
    scan.run(input);
    const auto video = scan.samples(true);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_LE(static_cast<std::int64_t>(video[0].offset + video[0].size), input.size());
}

TEST(Avc1Gaps, AudioBetweenRunsIsHandedOverFrom32Bytes)
{
    for (const std::size_t gap : {31u, 32u}) {
        Input input;
        input.units({kSps, kPps, slice(5, 3, 0, 0, 7)}).gap(gap).units(kThreePictures);
        Scan scan;
        scan.run(input);
        const auto audio = scan.samples(false);
        ASSERT_EQ(audio.size(), gap == 32 ? 1u : 0u) << gap;
        if (gap == 32) {
            EXPECT_EQ(audio[0].size, 32u);
            EXPECT_EQ(audio[0].compofs, 0xFFFFFFFFu);
        }
    }
}

TEST(Avc1Gaps, OptionsPcmAndAacLeaveTheGapsToTheirAnalysers)
{
    for (const bool pcm : {false, true}) {
        Input input;
        input.units({kSps, kPps, slice(5, 3, 0, 0, 7)}).gap(500).units(kThreePictures).gap(500);
        Scan scan;
        scan.info.settings.pcm = pcm;
        scan.info.settings.aac = !pcm;
        scan.run(input);
        EXPECT_TRUE(scan.samples(false).empty());
    }
}

TEST(Avc1Gaps, TheAudioAfterTheLastRunIsHandedOverAtTheEnd)
{
    Input input;
    input.units({kSps, kPps, slice(5, 3, 0, 0, 7)}).gap(700);
    Scan scan;
    scan.run(input);
    const auto audio = scan.samples(false);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(static_cast<std::int64_t>(audio[0].offset + audio[0].size), input.size());
    EXPECT_EQ(audio[0].size, 700u);
}

TEST(Avc1Gaps, AnAacGapWithoutDecoderConfigurationGivesNoAudio)
{
    Input input;
    input.units({kSps, kPps, slice(5, 3, 0, 0, 7)}).gap(300, 0).gap(200).units(kThreePictures);
    Scan scan;
    scan.movie->audio.codec = "mp4a";
    scan.run(input);
    EXPECT_TRUE(scan.samples(false).empty());
    // The zeros before the audio were stepped over: the scanner started after them.
    EXPECT_EQ(scan.samples(true).size(), 4u);
}

// Option "single" with the reference's sequence parameter set.
void checkSlicesWithRefSps(Scan& scan)
{
    scan.info.settings.single = true;
    scan.movie->video.avcC.spsLength[0] = static_cast<std::uint16_t>(kSps.size());
    scan.movie->video.avcC.sps[0].assign(kSps.begin(), kSps.end());
}

TEST(Avc1Single, OnePassingSliceAcceptsARunAndABadStartRefusesIt)
{
    for (const std::uint64_t firstMb : {0u, 1u}) {
        Input input;
        input.gap(50, 0xFF).units({slice(5, 3, 0, 0, 7, firstMb)}).gap(50, 0xFF);
        Scan scan;
        checkSlicesWithRefSps(scan);
        scan.run(input);
        EXPECT_EQ(scan.samples(true).size(), firstMb == 0 ? 1u : 0u) << firstMb;
    }
}

// Under option "single" a slice that does not read, in front of one that
// does, is bytes of another kind (a sensor sample) whose length leads to a
// picture: the run is not taken there, and the pictures it spans are found
// as they are, their frame numbers judged without the slice it led to.
TEST(Avc1Single, ARunOpeningWithASliceThatDoesNotReadIsNotTaken)
{
    Slice unread;
    unread.sliceType = 12;  // no slice type
    Bytes spanning = padded(makeSlice(unread), 60);
    std::vector<std::uint64_t> hidden;
    for (const std::uint32_t frameNum : {2u, 3u}) {
        spanning.insert(spanning.end(), 50, 0xFF);
        hidden.push_back(spanning.size());
        const Bytes unit = prefixed(slice(1, 2, frameNum, 2 * frameNum));
        spanning.insert(spanning.end(), unit.begin(), unit.end());
    }
    spanning.insert(spanning.end(), 50, 0xFF);
    Input input;
    input.gap(50, 0xFF).units({slice(5, 3, 0, 0, 7)});
    const auto spanningAt = static_cast<std::uint64_t>(input.size()) + 4;
    input.units({spanning, slice(1, 2, 5, 10)}).gap(50, 0xFF);
    Scan scan;
    checkSlicesWithRefSps(scan);
    scan.run(input);
    std::vector<std::uint64_t> offsets;
    for (const Sample& sample : scan.samples(true)) offsets.push_back(sample.offset);
    const std::vector<std::uint64_t> expected = {50, spanningAt + hidden[0], spanningAt + hidden[1],
        spanningAt + spanning.size()};
    EXPECT_EQ(offsets, expected);
}

// The loop keeps the other analysers' candidates after a refused run: such
// a run must leave the movie and the scan state as they were.
TEST(Avc1Single, ARefusedRunChangesNothingOthersRead)
{
    for (const std::uint64_t firstMb : {0u, 1u}) {
        Input input;
        input.gap(50, 0xFF).units({slice(5, 3, 0, 0, 7, firstMb)}).gap(50, 0xFF);
        Scan scan;
        checkSlicesWithRefSps(scan);
        scan.info.state.offset = 60;
        ScanBuffer buffer(input.write(), 0x800000);
        const bool taken = scan.analyser.analyse(50, buffer);
        EXPECT_EQ(taken, firstMb == 0) << firstMb;
        EXPECT_EQ(scan.analyser.changedOthers(), taken) << firstMb;
        if (taken) continue;
        EXPECT_TRUE(scan.movie->samples.empty());
        EXPECT_EQ(scan.movie->video.videoClass.family(), CodecFamily::None);
        EXPECT_EQ(scan.movie->audio.codec, "sowt");
        EXPECT_EQ(scan.info.state.offset, 60);
        EXPECT_EQ(scan.info.state.lastVideoEnd, 0);
        EXPECT_EQ(scan.info.state.frameStart, 0);
    }
}

TEST(Avc1Probe, NeedsFiveBytesAndAMatchingClass)
{
    auto movie = std::make_unique<OutputMovie>();
    ScanInfo info;
    AVC1Analyser analyser(movie.get(), info.view());
    const Bytes unit = prefixed(slice(5, 3, 0, 0, 7));
    EXPECT_TRUE(analyser.probe(0, unit.data(), 5));
    EXPECT_FALSE(analyser.probe(0, unit.data(), 4));
    movie->video.videoClass = videoClassOf("hvc1");
    EXPECT_FALSE(analyser.probe(0, unit.data(), 5));
    EXPECT_FALSE(analyser.isActive());
    movie->video.videoClass = videoClassOf("avc1");
    EXPECT_TRUE(analyser.isActive());
    EXPECT_EQ(analyser.name(), "AVC1Analyser");
}

} // namespace
