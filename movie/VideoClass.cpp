#include "movie/VideoClass.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

struct ClassRow {
    std::string_view codec;
    std::string_view videoClass;
};

// Rows are tried in order and a later match wins, so 'MPG2' by decoder
// configuration sits between the H.264 and the DV aliases.
constexpr std::array<ClassRow, 1> h264Aliases{{{"aivx", "avc1"}}};
constexpr std::array<ClassRow, 3> mpeg2Aliases{{{"xdvc", "MPG2"}, {"xd5d", "MPG2"}, {"xd5e", "MPG2"}}};
constexpr std::array<ClassRow, 6> dvAliases{
    {{"dvc ", "dvc "}, {"dvcp", "dvc "}, {"dvpp", "dvc "}, {"dv5n", "dvc "}, {"dv5p", "dvc "}, {"dvhp", "dvc "}}};

template <std::size_t N>
bool findAlias(const std::array<ClassRow, N>& rows, const std::string& codec, std::string& videoClass)
{
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ClassRow& r) { return r.codec == codec; });
    if (row == rows.end()) return false;
    videoClass = row->videoClass;
    return true;
}

}  // namespace

std::string fourCharacters(const std::string& text)
{
    std::string code = text.substr(0, 4);
    code.resize(4, ' ');
    return code;
}

std::string codecText(QTFOURCHAR code)
{
    std::string text;
    for (std::uint8_t byte : code.bytes) {
        if (byte == 0) break;
        text += static_cast<char>(byte);
    }
    return text;
}

std::string videoClassOf(const std::string& codec, bool mpeg2Stream)
{
    std::string videoClass = codec;
    findAlias(h264Aliases, codec, videoClass);
    if (!findAlias(mpeg2Aliases, codec, videoClass) && mpeg2Stream) videoClass = "MPG2";
    findAlias(dvAliases, codec, videoClass);
    return videoClass;
}
