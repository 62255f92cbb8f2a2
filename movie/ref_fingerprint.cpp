// The fingerprint: the reference's codec set-up in one line of the log. The
// configuration records are laid out field by field with explicit zero
// padding, so the text depends on the values only, never on how a compiler
// lays out a struct.

#include "movie/RefFile.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace {

constexpr std::size_t shownBytes = 512;

// One byte past the 512 shown, so that hexString ends every piece with a
// comma, as it does for a record longer than what it shows.
using ConfigBytes = std::array<std::uint8_t, shownBytes + 1>;

class ConfigLayout {
public:
    void byte(std::uint8_t value) { put(&value, 1); }
    void bytes(const std::uint8_t* values, std::size_t count) { put(values, count); }
    void zero() { byte(0); }
    void word(std::uint16_t value)
    {
        byte(static_cast<std::uint8_t>(value & 0xFF));
        byte(static_cast<std::uint8_t>(value >> 8));
    }
    // The rest of the 512 bytes from the start of a slot; what the slot does
    // not hold shows as zeros.
    void fill(const std::vector<std::uint8_t>& slot)
    {
        put(slot.data(), slot.size());
        m_used = shownBytes;
    }
    const ConfigBytes& result() const { return m_bytes; }

private:
    void put(const std::uint8_t* values, std::size_t count)
    {
        count = std::min(count, shownBytes - m_used);
        std::copy_n(values, count, m_bytes.data() + m_used);
        m_used += count;
    }

    ConfigBytes m_bytes{};
    std::size_t m_used = 0;
};

ConfigBytes avcLayout(const QTAvcConfig& c)
{
    ConfigLayout out;
    for (std::uint8_t value : {c.version, c.profile, c.profileCompatibility, c.level, c.lengthSizeMinusOne, c.spsCount})
        out.byte(value);
    for (std::uint16_t length : c.spsLength) out.word(length);
    out.fill(c.sps[0]);
    return out.result();
}

ConfigBytes hevcLayout(const QTHevcConfig& c)
{
    ConfigLayout out;
    out.byte(c.version);
    out.byte(c.profile);
    out.bytes(c.profileCompatibility, sizeof c.profileCompatibility);
    out.bytes(c.constraints, sizeof c.constraints);
    out.byte(c.level);
    out.bytes(c.spatialSegmentation, sizeof c.spatialSegmentation);
    for (std::uint8_t value : {c.parallelismType, c.chromaFormat, c.bitDepthLuma, c.bitDepthChroma}) out.byte(value);
    out.zero();
    out.word(c.avgFrameRate);
    out.byte(c.lengthSizeMinusOne);
    out.byte(c.arrayCount);
    out.bytes(c.nalType, sizeof c.nalType);
    out.zero();
    for (std::uint16_t count : c.nalCount) out.word(count);
    for (const auto& row : c.nalLength)
        for (std::uint16_t length : row) out.word(length);
    out.fill(c.nalUnit[0][0]);
    return out.result();
}

std::string hexOf(const ConfigBytes& bytes)
{
    return hexString(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace

void RefFile::composeFingerprint()
{
    std::ostringstream text;
    text << "v=1"
         << "&vcls=" << video.videoClass.name() << "&vcod=" << video.codec << "&acod=" << audio.codec
         << "&vdim=" << video.width << "," << video.height
         << "&esd=" << hexString(video.esds, video.esdsLength)
         << "&avcc=" << hexOf(avcLayout(video.avcC))
         << "&hvcc=" << hexOf(hevcLayout(video.hvcC));
    fingerprint = text.str();
}
