#include "qt/codec_table.h"

#include <algorithm>
#include <array>
#include <deque>

namespace {

using F = CodecFamily;
constexpr ByteOrder N = ByteOrder::None;

constexpr std::array<CodecRow, 28> codecTable{{
    // H.264 and its intra-only variant.
    {"avc1", F::Avc, "avc1"},
    {"aivx", F::Avc, "avc1"},
    {"hvc1", F::Hevc, "hvc1"},
    {"mp4v", F::Mpeg4, "mp4v"},
    // MPEG-2 and the XDCAM codes.
    {"MPG2", F::Mpeg2, "MPG2"},
    {"xdvc", F::Mpeg2, "MPG2"},
    {"xd5d", F::Mpeg2, "MPG2"},
    {"xd5e", F::Mpeg2, "MPG2"},
    // DV, DVCPRO and DVCPRO HD; of the codes of one frame size the marked
    // one is written for a bare size ('dv5p' only ever comes from a reference).
    {"dvc ", F::Dv, "dvc ", N, 0, 120000, true},
    {"dvcp", F::Dv, "dvc ", N, 0, 144000, false},
    {"dvpp", F::Dv, "dvc ", N, 0, 144000, true},
    {"dv5n", F::Dv, "dvc ", N, 0, 240000, false},
    {"dv5p", F::Dv, "dvc ", N, 0, 288000, false},
    {"dvhp", F::Dv, "dvc ", N, 0, 240000, true},
    // ProRes: each profile is a class of its own.
    {"apco", F::ProRes, "apco"},
    {"apcs", F::ProRes, "apcs"},
    {"apcn", F::ProRes, "apcn"},
    {"apch", F::ProRes, "apch"},
    {"ap4h", F::ProRes, "ap4h"},
    {"jpeg", F::Jpeg, "jpeg"},
    {"icod", F::Icod, "icod"},
    // Audio.
    {"mp4a", F::Aac, ""},
    {"ac-3", F::Ac3, ""},
    {"twos", F::Pcm, "", ByteOrder::Big},
    {"sowt", F::Pcm, "", ByteOrder::Little},
    {"in24", F::Pcm, "", ByteOrder::Stated, 24},
    {"lpcm", F::Pcm, "", ByteOrder::Stated},
    {"raw ", F::Pcm, "", ByteOrder::Stated, 8},
}};

// Families with no row of their own.
constexpr CodecRow kNoCodec{"", F::None, ""};
constexpr CodecRow kOtherCodec{"", F::Other, ""};

// A deque, so that the rows handed out stay where they are.
std::deque<CodecRow>& addedRows()
{
    static std::deque<CodecRow> rows;
    return rows;
}

// The first row that matches: the built-in table first, then the added rows.
template <class Match>
const CodecRow* firstRow(Match match)
{
    const auto row = std::find_if(codecTable.begin(), codecTable.end(), match);
    if (row != codecTable.end()) return &*row;
    const std::deque<CodecRow>& added = addedRows();
    const auto addedRow = std::find_if(added.begin(), added.end(), match);
    return addedRow == added.end() ? nullptr : &*addedRow;
}

}  // namespace

const CodecRow* findCodec(std::string_view code)
{
    return firstRow([&](const CodecRow& r) { return r.code == code; });
}

CodecFamily codecFamily(std::string_view code)
{
    if (code.empty()) return F::None;
    const CodecRow* row = findCodec(code);
    return row ? row->family : F::Other;
}

bool isVideoFamily(CodecFamily family)
{
    return !familyRow(family).className.empty();
}

bool isSoundFamily(CodecFamily family)
{
    return family != F::None && family != F::Other && !isVideoFamily(family);
}

const CodecRow& familyRow(CodecFamily family)
{
    if (const CodecRow* row = firstRow([&](const CodecRow& r) { return r.family == family; })) return *row;
    return family == F::None ? kNoCodec : kOtherCodec;
}

CodecFamily addCodecFamily(std::span<const CodecRow> rows)
{
    // Numbered after every built-in family, up to the last value the type holds.
    static std::uint8_t next = static_cast<std::uint8_t>(F::Pcm) + 1;
    const auto family = static_cast<F>(next);
    if (next < UINT8_MAX) ++next;
    for (CodecRow row : rows) {
        row.family = family;
        addedRows().push_back(row);
    }
    return family;
}

bool isPcmCodec(std::string_view code)
{
    return codecFamily(code) == F::Pcm;
}

const CodecRow* dvCodecOfFrameSize(std::int64_t frameBytes)
{
    return firstRow([&](const CodecRow& r) { return r.dvNamedBySize && r.dvFrameBytes == frameBytes; });
}
