#include "movie/VideoClass.h"

#include "qt/codec_table.h"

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
    const CodecRow* row = findCodec(codec);
    const std::string_view family = row && row->video ? row->videoClass : std::string_view(codec);
    // A DV code wins over the MPEG-2 decoder configuration, which wins over
    // the code's own family.
    if (family == "dvc ") return std::string(family);
    if (mpeg2Stream) return "MPG2";
    return std::string(family);
}
