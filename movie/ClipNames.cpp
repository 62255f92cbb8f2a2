#include "movie/ClipNames.h"

#include "core/text_conversion.h"

OutputNameParts splitOutputName(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= componentStart) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string clipFileName(const std::string& baseName, const std::string& extension, std::int32_t closedClips)
{
    std::string name = baseName + "_" + to_string(closedClips);
    if (!extension.empty()) name += "." + extension;
    return name;
}
