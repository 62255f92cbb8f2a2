#include "qt/codec_table.h"

#include <algorithm>
#include <array>

namespace {

constexpr ByteOrder N = ByteOrder::None;

constexpr std::array<CodecRow, 27> codecTable{{
    // H.264 and its intra-only variant.
    {"avc1", true, "avc1", false, N, 0},
    {"aivx", true, "avc1", false, N, 0},
    {"hvc1", true, "hvc1", false, N, 0},
    {"mp4v", true, "mp4v", false, N, 0},
    // MPEG-2 and the XDCAM codes.
    {"MPG2", true, "MPG2", false, N, 0},
    {"xdvc", true, "MPG2", false, N, 0},
    {"xd5d", true, "MPG2", false, N, 0},
    {"xd5e", true, "MPG2", false, N, 0},
    // DV, DVCPRO and DVCPRO HD.
    {"dvc ", true, "dvc ", false, N, 0},
    {"dvcp", true, "dvc ", false, N, 0},
    {"dvpp", true, "dvc ", false, N, 0},
    {"dv5n", true, "dvc ", false, N, 0},
    {"dv5p", true, "dvc ", false, N, 0},
    {"dvhp", true, "dvc ", false, N, 0},
    // ProRes.
    {"apco", true, "apco", false, N, 0},
    {"apcs", true, "apcs", false, N, 0},
    {"apcn", true, "apcn", false, N, 0},
    {"apch", true, "apch", false, N, 0},
    {"ap4h", true, "ap4h", false, N, 0},
    {"jpeg", true, "jpeg", false, N, 0},
    {"icod", true, "icod", false, N, 0},
    // Audio.
    {"mp4a", false, "", false, N, 0},
    {"twos", false, "", true, ByteOrder::Big, 0},
    {"sowt", false, "", true, ByteOrder::Little, 0},
    {"in24", false, "", true, ByteOrder::Stated, 24},
    {"lpcm", false, "", true, ByteOrder::Stated, 0},
    {"raw ", false, "", true, ByteOrder::Stated, 8},
}};

}  // namespace

const CodecRow* findCodec(std::string_view code)
{
    const auto row = std::find_if(codecTable.begin(), codecTable.end(), [&](const CodecRow& r) { return r.code == code; });
    return row == codecTable.end() ? nullptr : &*row;
}

bool isPcmCodec(std::string_view code)
{
    const CodecRow* row = findCodec(code);
    return row && row->pcm;
}
