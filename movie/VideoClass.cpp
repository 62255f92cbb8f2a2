/*
 * Turns codec codes into text and picks the video class from the codec table, where the MPEG-2
 * flag can override the family the code itself gives.
 */
#include "movie/VideoClass.h"

std::string fourCharacters(const std::string& text)
{
    std::string code = text.substr(0, 4);
    // Pads a shorter text: "avc" becomes "avc" and one blank.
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

VideoClass videoClassOf(const std::string& codec, bool mpeg2Stream)
{
    const CodecRow* row = findCodec(codec);
    const bool video = row && isVideoFamily(row->family);
    // A DV code wins over the MPEG-2 decoder configuration, which wins over
    // the code's own family.
    if (video && row->family == CodecFamily::Dv) return {row->family, std::string(row->className)};
    if (mpeg2Stream) return videoClassOf(CodecFamily::Mpeg2);
    if (video) return {row->family, std::string(row->className)};
    // An empty code stays unknown, and an unknown class admits every family.
    if (codec.empty()) return {};
    return {CodecFamily::Other, codec};
}

VideoClass videoClassOf(CodecFamily family)
{
    return {family, std::string(familyRow(family).className)};
}
