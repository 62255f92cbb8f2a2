/*
 * Checks start codes and picks fixed-position fields out of MPEG-2 headers. The four header
 * readers go through openHeader, which tests length and start code and leaves a SliceBits reader
 * just past the code. Fields are then read in stream order, so each read or skip decides where the
 * next one lands. The output struct is filled along the way and may hold rejected values when a
 * reader returns false.
 */
#include "mpeg2/Headers.h"

#include "mpeg2/SliceBits.h"

namespace mpeg2 {
namespace {
constexpr unsigned kStartCodeBits = 32;

// A reader past the start code of a header of at least `size` bytes, or none.
bool openHeader(std::span<const std::uint8_t> bytes, std::size_t size, int code, SliceBits& bits)
{
    // The whole fixed part is measured here, so the field reads that follow stay inside the bytes.
    if (bytes.size() < size || startCodeAt(bytes, 0) != code) return false;
    bits = SliceBits(bytes, kStartCodeBits);
    return true;
}
}

int startCodeAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Testing `at` first keeps the unsigned subtraction from wrapping. The result is an int so
    // that -1 stays distinct from the picture start code, which is 0.
    if (at > bytes.size() || bytes.size() - at < 4) return -1;
    if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) return -1;
    return bytes[at + 3];
}

unsigned extensionId(std::span<const std::uint8_t> bytes)
{
    if (startCodeAt(bytes, 0) != kExtensionStartCode || bytes.size() < 5) return 0;
    return bytes[4] >> 4;
}

bool readSequenceHeader(std::span<const std::uint8_t> bytes, SequenceHeader& header)
{
    SliceBits bits(bytes);
    if (!openHeader(bytes, 12, kSequenceHeaderCode, bits)) return false;
    // These are the low 12 bits only; pictureLayout adds the upper two from the sequence
    // extension.
    header.horizontal_size = bits.read(12);
    header.vertical_size = bits.read(12);
    return header.horizontal_size != 0 && header.vertical_size != 0;
}

bool readSequenceExtension(std::span<const std::uint8_t> bytes, SequenceExtension& extension)
{
    SliceBits bits(bytes);
    // All extensions share one start code, so the next 4 bits must tell them apart.
    if (!openHeader(bytes, 10, kExtensionStartCode, bits) || bits.read(4) != kSequenceExtensionId) return false;
    bits.skip(8); // profile_and_level_indication
    extension.progressive_sequence = bits.read(1) != 0;
    extension.chroma_format = bits.read(2);
    extension.horizontal_size_extension = bits.read(2);
    extension.vertical_size_extension = bits.read(2);
    return extension.chroma_format != 0;
}

bool readPictureHeader(std::span<const std::uint8_t> bytes, PictureHeader& header)
{
    SliceBits bits(bytes);
    if (!openHeader(bytes, 8, kPictureStartCode, bits)) return false;
    header.temporal_reference = bits.read(10);
    header.picture_coding_type = bits.read(3);
    // D pictures are MPEG-1 only.
    return header.picture_coding_type >= 1 && header.picture_coding_type <= 3;
}

bool readPictureCodingExtension(std::span<const std::uint8_t> bytes, PictureCodingExtension& extension)
{
    SliceBits bits(bytes);
    if (!openHeader(bytes, 9, kExtensionStartCode, bits) || bits.read(4) != kPictureCodingExtensionId) return false;
    // The stream order is forward horizontal, forward vertical, backward horizontal, backward
    // vertical.
    for (auto& direction : extension.f_code)
        for (unsigned& code : direction) code = bits.read(4);
    extension.intra_dc_precision = bits.read(2);
    extension.picture_structure = bits.read(2);
    extension.top_field_first = bits.read(1) != 0;
    extension.frame_pred_frame_dct = bits.read(1) != 0;
    extension.concealment_motion_vectors = bits.read(1) != 0;
    extension.q_scale_type = bits.read(1) != 0;
    extension.intra_vlc_format = bits.read(1) != 0;
    extension.alternate_scan = bits.read(1) != 0;
    return extension.picture_structure != 0;
}

} // namespace mpeg2
