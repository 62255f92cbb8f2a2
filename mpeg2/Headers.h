#pragma once
// The header fields of an MPEG-2 video stream that the slice layer depends
// on: the sequence header with its sequence extension, and the picture
// header with its picture coding extension (ISO/IEC 13818-2, 6.2.2 and 6.2.3).
// Each reader takes the bytes from its start code on and answers false when
// they do not hold a whole, valid header.

#include <cstdint>
#include <span>

namespace mpeg2 {

inline constexpr std::uint8_t kPictureStartCode = 0x00;
inline constexpr std::uint8_t kLastSliceStartCode = 0xAF;
inline constexpr std::uint8_t kUserDataStartCode = 0xB2;
inline constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr std::uint8_t kExtensionStartCode = 0xB5;
inline constexpr std::uint8_t kSequenceEndCode = 0xB7;
inline constexpr std::uint8_t kGroupStartCode = 0xB8;

// extension_start_code_identifier values.
inline constexpr unsigned kSequenceExtensionId = 1;
inline constexpr unsigned kSequenceScalableExtensionId = 5;
inline constexpr unsigned kPictureCodingExtensionId = 8;

// picture_structure values.
inline constexpr unsigned kTopField = 1;
inline constexpr unsigned kBottomField = 2;
inline constexpr unsigned kFramePicture = 3;

// chroma_format values.
inline constexpr unsigned kChroma420 = 1;
inline constexpr unsigned kChroma422 = 2;
inline constexpr unsigned kChroma444 = 3;

struct SequenceHeader {
    std::uint32_t horizontal_size = 0;
    std::uint32_t vertical_size = 0;
};

struct SequenceExtension {
    bool progressive_sequence = false;
    unsigned chroma_format = 0;
    unsigned horizontal_size_extension = 0;
    unsigned vertical_size_extension = 0;
};

struct PictureHeader {
    unsigned temporal_reference = 0;
    unsigned picture_coding_type = 0;
};

struct PictureCodingExtension {
    // [forward/backward][horizontal/vertical]
    unsigned f_code[2][2] = {};
    unsigned intra_dc_precision = 0;
    unsigned picture_structure = 0;
    bool top_field_first = false;
    bool frame_pred_frame_dct = false;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    // Only reorders the coefficients of a block: their codes stay the same.
    bool alternate_scan = false;
};

// The value of the byte after 00 00 01 at `at`, or -1 when no start code
// stands there.
int startCodeAt(std::span<const std::uint8_t> bytes, std::size_t at);

// The extension_start_code_identifier of an extension at the start of
// `bytes`; 0 when they hold none.
unsigned extensionId(std::span<const std::uint8_t> bytes);

bool readSequenceHeader(std::span<const std::uint8_t> bytes, SequenceHeader& header);
bool readSequenceExtension(std::span<const std::uint8_t> bytes, SequenceExtension& extension);
bool readPictureHeader(std::span<const std::uint8_t> bytes, PictureHeader& header);
bool readPictureCodingExtension(std::span<const std::uint8_t> bytes, PictureCodingExtension& extension);

} // namespace mpeg2
