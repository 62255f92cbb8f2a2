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
    // DV, DVCPRO and DVCPRO HD; of the codes of one frame size the marked
    // one is written for a bare size ('dv5p' only ever comes from a reference).
    {"dvc ", true, "dvc ", false, N, 0, false, 120000, true},
    {"dvcp", true, "dvc ", false, N, 0, false, 144000, false},
    {"dvpp", true, "dvc ", false, N, 0, false, 144000, true},
    {"dv5n", true, "dvc ", false, N, 0, false, 240000, false},
    {"dv5p", true, "dvc ", false, N, 0, false, 288000, false},
    {"dvhp", true, "dvc ", false, N, 0, false, 240000, true},
    // ProRes.
    {"apco", true, "apco", false, N, 0, true},
    {"apcs", true, "apcs", false, N, 0, true},
    {"apcn", true, "apcn", false, N, 0, true},
    {"apch", true, "apch", false, N, 0, true},
    {"ap4h", true, "ap4h", false, N, 0, true},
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

bool isProResCodec(std::string_view code)
{
    const CodecRow* row = findCodec(code);
    return row && row->prores;
}

const CodecRow* dvCodecOfFrameSize(std::int64_t frameBytes)
{
    const auto row = std::find_if(codecTable.begin(), codecTable.end(),
        [&](const CodecRow& r) { return r.dvNamedBySize && r.dvFrameBytes == frameBytes; });
    return row == codecTable.end() ? nullptr : &*row;
}
