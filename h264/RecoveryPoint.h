#pragma once
// The recovery point of an H.264 SEI unit: encoders mark with one of count 0
// an I picture of an open group, where decoding can start though it is no
// IDR picture.

#include <cstdint>
#include <span>

// Whether the SEI unit (its bytes from the NAL header on, as far as they
// were read) holds a recovery point message whose recovery_frame_cnt is 0.
bool recoversAtOnce(std::span<const std::uint8_t> unit);
