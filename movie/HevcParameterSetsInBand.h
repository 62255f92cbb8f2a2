#pragma once
// The H.265 parameter sets a recording holds among its samples, as cameras
// that repeat them at key pictures write them: where the reference's do not
// read, a repair can stand on the recording's own.

#include <optional>

class ScanBuffer;
struct QTHevcConfig;

// A VPS, SPS and PPS one right behind the other, each behind a 4-byte
// length, in the first bytes of the recording, that pass the check the
// reference's sets pass; as an hvcC record of them. Empty when there are none.
std::optional<QTHevcConfig> hevcConfigInBand(ScanBuffer& input);
