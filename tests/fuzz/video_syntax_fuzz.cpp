// libFuzzer target: arbitrary bytes read as MPEG-2 slices and pictures and as
// MPEG-4 Part 2 VOPs by the readers that find where a picture ends. The
// first byte picks the picture or VOP coding type and chroma format; the
// rest is read as a slice of a small picture, as a picture of the sequence
// its own headers give (when they read), and as the VOPs behind each VOP
// start code, under the layer its own header gives or a small one.

#include "mpeg2/PictureEnd.h"
#include "mpeg2/SliceReader.h"
#include "mpeg4/VideoObjectLayer.h"
#include "mpeg4/VopEnd.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {
using Bytes = std::span<const std::uint8_t>;

mpeg2::PictureLayout smallPicture(std::uint8_t choice)
{
    mpeg2::PictureLayout layout;
    layout.mb_width = 3;
    layout.mb_height = 2;
    layout.chroma_format = 1 + choice % 3;
    layout.picture.picture_coding_type = 1 + (choice >> 2) % 3;
    layout.coding.picture_structure = 1 + (choice >> 4) % 3;
    layout.coding.frame_pred_frame_dct = (choice & 0x40) != 0;
    layout.coding.intra_vlc_format = (choice & 0x80) != 0;
    for (auto& direction : layout.coding.f_code)
        for (unsigned& code : direction) code = 1 + choice % 9;
    return layout;
}

mpeg4::VideoObjectLayer smallLayer(std::uint8_t choice)
{
    mpeg4::VideoObjectLayer layer;
    layer.vop_time_increment_resolution = 1 + choice;
    layer.video_object_layer_width = 48;
    layer.video_object_layer_height = 32;
    layer.resync_marker_disable = (choice & 1) != 0;
    layer.sizeRead = true;
    layer.complete = true;
    return layer;
}

void readMpeg2(Bytes bytes, std::uint8_t choice)
{
    (void)mpeg2::readSlice(bytes, smallPicture(choice));
    mpeg2::SequenceHeaders sequence;
    if (!mpeg2::readSequenceHeaders(bytes, sequence)) return;
    for (std::size_t at = mpeg2::nextStartCode(bytes, 0); at < bytes.size(); at = mpeg2::nextStartCode(bytes, at + 4))
        if (mpeg2::startCodeAt(bytes, at) == mpeg2::kPictureStartCode) (void)mpeg2::pictureEnd(bytes.subspan(at), sequence);
}

void readMpeg4(Bytes bytes, std::uint8_t choice)
{
    mpeg4::VideoObjectLayer layer = mpeg4::findVideoObjectLayer(bytes);
    if (!layer.sizeRead) layer = smallLayer(choice);
    mpeg4::VopReader reader;
    if (reader.setLayer(layer) != nullptr) return;
    for (std::size_t at = mpeg2::nextStartCode(bytes, 0); at < bytes.size(); at = mpeg2::nextStartCode(bytes, at + 4))
        if (at + 3 < bytes.size() && bytes[at + 3] == 0xB6) (void)reader.read(bytes.subspan(at));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const Bytes bytes(data + 1, size - 1);
    readMpeg2(bytes, data[0]);
    readMpeg4(bytes, data[0]);
    return 0;
}
