/*
 * Searches the start of a recording for the two header bytes of a VPS and tries to build an hvcC
 * record at each hit. unitsFrom collects the run of length-prefixed sets from there, configOf
 * sorts them into the record's arrays, and fillHead derives the record's head from the SPS. The
 * first record that hevcParameterSetsFault finds nothing against is the result; a hit that fails
 * on the way just moves the search on.
 */
#include "movie/HevcParameterSetsInBand.h"

#include "core/file_buffer.h"
#include "h265/BitstreamReader.h"
#include "h265/HevcReader.h"
#include "h265/SPS.h"
#include "movie/HevcParameterSetsCheck.h"
#include "qt/records.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace {

// The sets stand in front of the first key picture, near the start.
constexpr std::uint64_t kSearchedBytes = 16 * 1024 * 1024;
constexpr std::uint32_t kLengthBytes = 4;
// The unit type stands in bits 1 to 6 of the first header byte, so VPS type 32 gives 0x40.
constexpr std::uint8_t kVpsHeader = 32 << 1;
// The second header byte holds the temporal id plus one, hence 1 for temporal id 0.
constexpr std::uint8_t kTemporalIdZero = 1;
constexpr std::uint32_t kPps = 34;
// array_completeness set: the record holds every set of its type.
constexpr std::uint8_t kCompleteArray = 0x80;

struct Unit {
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
};

// The parameter-set units right behind each other from `at`, VPS first.
std::vector<Unit> unitsFrom(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    std::vector<Unit> units;
    std::uint32_t lastType = 0;
    // The length check below keeps `at` from passing size, so this difference does not wrap.
    while (size - at > kLengthBytes + 2) {
        const std::uint32_t length = std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
                                     std::uint32_t{data[at + 2]} << 8 | data[at + 3];
        const std::uint32_t type = data[at + kLengthBytes] >> 1 & 0x3F;
        // A unit needs its two header bytes and at least one more, which fillHead relies on when
        // it steps over the header. Types may repeat but not fall: 32, 33, 34, 34 is one run, and
        // a VPS after a PPS ends it.
        if (length < 3 || length > QT_HEVC_UNIT_SLOT || length > size - at - kLengthBytes || type < lastType ||
            type > kPps)
            break;
        const std::uint8_t* unit = data + at + kLengthBytes;
        units.push_back({type, std::vector<std::uint8_t>(unit, unit + length)});
        lastType = type;
        at += kLengthBytes + length;
    }
    return units;
}

// The head of the record from the SPS: its profile, tier and level fields
// as they stand, its chroma format, bit depths and sub-layers.
bool fillHead(QTHevcConfig& config, const std::vector<std::uint8_t>& sps)
{
    // Starts behind the two-byte unit header. The SPS fields up to the level are byte-aligned, so
    // they are copied into the record byte by byte.
    BitstreamReader bytes(sps.data() + 2, sps.size() - 2);
    HEVC::SPS parsed;
    try {
        // Holds the VPS id in four bits, the sub-layers minus one in three and the temporal
        // nesting flag in the last.
        const std::uint32_t first = bytes.readBits(8);
        config.profile = static_cast<std::uint8_t>(bytes.readBits(8));
        for (std::uint8_t& byte : config.profileCompatibility) byte = static_cast<std::uint8_t>(bytes.readBits(8));
        for (std::uint8_t& byte : config.constraints) byte = static_cast<std::uint8_t>(bytes.readBits(8));
        config.level = static_cast<std::uint8_t>(bytes.readBits(8));
        // A second reader starts again at the first field, as the one above already stands behind
        // the level.
        BitstreamReader fields(sps.data() + 2, sps.size() - 2);
        // Violations are passed over at this point; configOf has the finished record checked as a
        // whole.
        class Ignore final : public HEVC::SyntaxChecks {
            bool violated(const HEVC::SyntaxViolation&) override { return false; }
        } checks;
        HevcReader::parseSps(parsed, fields, false, checks);
        const std::uint32_t subLayers = (first >> 1 & 7) + 1;
        const std::uint32_t nested = first & 1;
        // One sub-layer with nesting gives 1 << 3 | 1 << 2 | 3 = 0x0F; the low two bits tell of
        // the 4-byte lengths.
        config.lengthSizeMinusOne = static_cast<std::uint8_t>(subLayers << 3 | nested << 2 | (kLengthBytes - 1));
    } catch (const std::exception&) {
        return false;
    }
    config.version = 1;
    // The record's reserved bits are ones: 0xF0 leaves a segmentation of 0, and 0xFC below a
    // parallelism type of 0, which is unknown.
    config.spatialSegmentation[0] = 0xF0;
    config.parallelismType = 0xFC;
    // Six reserved ones stand over the two format bits, so 4:2:0 (1) becomes 0xFD.
    config.chromaFormat = static_cast<std::uint8_t>(0xFC | parsed.chroma_format_idc);
    config.bitDepthLuma = static_cast<std::uint8_t>(0xF8 | parsed.bit_depth_luma_minus8);
    config.bitDepthChroma = static_cast<std::uint8_t>(0xF8 | parsed.bit_depth_chroma_minus8);
    return true;
}

// Builds the record from a run of units, one array for each type in order of appearance. Empty
// when an array or unit slot runs out, no SPS is there or does not parse, or the check finds a
// fault.
std::optional<QTHevcConfig> configOf(const std::vector<Unit>& units)
{
    QTHevcConfig config{};
    for (const Unit& unit : units) {
        std::uint32_t array = 0;
        while (array < config.arrayCount && (config.nalType[array] & 0x3F) != unit.type) ++array;
        // Tested before anything is written, because array and count index fixed tables below.
        if (array == QT_MAX_HEVC_ARRAYS || (array < config.arrayCount && config.nalCount[array] == QT_MAX_HEVC_UNITS))
            return std::nullopt;
        if (array == config.arrayCount) {
            config.nalType[array] = static_cast<std::uint8_t>(kCompleteArray | unit.type);
            ++config.arrayCount;
        }
        const std::uint16_t index = config.nalCount[array]++;
        config.nalLength[array][index] = static_cast<std::uint16_t>(unit.bytes.size());
        config.nalUnit[array][index] = unit.bytes;
    }
    const auto sps = std::find_if(units.begin(), units.end(), [](const Unit& unit) { return unit.type == 33; });
    if (sps == units.end() || !fillHead(config, sps->bytes)) return std::nullopt;
    if (!hevcParameterSetsFault(config).empty()) return std::nullopt;
    return config;
}

}  // namespace

std::optional<QTHevcConfig> hevcConfigInBand(ScanBuffer& input)
{
    const ScanBlock block =
        input.readBlock(0, static_cast<std::int64_t>(std::min<std::uint64_t>(input.fileSize(), kSearchedBytes)));
    const std::uint8_t* data = block.data();
    const std::size_t size = block.size();
    const std::array<std::uint8_t, 2> vpsHeader{kVpsHeader, kTemporalIdZero};
    // The search starts one length field in, so that the four bytes in front of a hit lie inside
    // the block.
    for (const std::uint8_t* at = data + kLengthBytes; at < data + size;) {
        at = std::search(at, data + size, vpsHeader.begin(), vpsHeader.end());
        if (at == data + size) break;
        const std::vector<Unit> units = unitsFrom(data, size, static_cast<std::size_t>(at - data) - kLengthBytes);
        // Fewer than three units cannot be a VPS, an SPS and a PPS.
        if (std::optional<QTHevcConfig> config = units.size() >= 3 ? configOf(units) : std::nullopt) return config;
        // The two bytes also turn up by chance in media data, so the search resumes one byte
        // further on.
        ++at;
    }
    return std::nullopt;
}
