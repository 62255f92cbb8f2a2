#include "h264/RecoveryPoint.h"

#include "core/bit_reader.h"
#include "h264/NalDecoder.h"

#include <vector>

namespace {

constexpr std::uint32_t kRecoveryPointPayload = 6;

// A payload type or size: a run of 0xFF bytes, each adding 255, and the
// byte ending it; false when the bytes end first.
bool readSeiNumber(std::span<const std::uint8_t> rbsp, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    while (at < rbsp.size() && rbsp[at] == 0xFF) {
        value += 255;
        ++at;
    }
    if (at >= rbsp.size()) return false;
    value += rbsp[at++];
    return true;
}

}  // namespace

bool recoversAtOnce(std::span<const std::uint8_t> unit)
{
    if (unit.size() < 2) return false;
    std::vector<std::uint8_t> rbsp(unit.size() - 1);
    rbsp.resize(static_cast<std::size_t>(
        removeEmulationPrevention(rbsp.data(), unit.data() + 1, static_cast<std::int32_t>(rbsp.size()))));
    std::size_t at = 0;
    // Messages follow one another up to the trailing bits (0x80).
    while (at < rbsp.size() && rbsp[at] != 0x80) {
        std::uint64_t type = 0;
        std::uint64_t size = 0;
        if (!readSeiNumber(rbsp, at, type) || !readSeiNumber(rbsp, at, size)) return false;
        if (size > rbsp.size() - at) return false;
        if (type == kRecoveryPointPayload) {
            BitReader bits(rbsp.data() + at, static_cast<std::uint32_t>(size * 8));
            const std::uint32_t recoveryFrameCount = bits.readUE();
            return bits.ok() && recoveryFrameCount == 0;
        }
        at += static_cast<std::size_t>(size);
    }
    return false;
}
