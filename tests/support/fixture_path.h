#pragma once
// The path of a committed fixture. `name`: a file of tests/data
// ("mpeg2_aac.mp4") or a path under tests/ ("hevc/data/hevc_aac.mov"); a
// name without an extension is a .mov. `part` ("rec", "ref", "broken") goes
// in front of the extension; without one the file is taken as named.

#include <string>

namespace testdata {

// A folder under tests/ ("pcmnfd/data"); without a name, tests/ itself.
inline std::string folder(const std::string& name = "")
{
    return name.empty() ? std::string(VANTREL_TESTS_ROOT) : std::string(VANTREL_TESTS_ROOT) + "/" + name;
}

inline std::string fixture(const std::string& name, const std::string& part = "")
{
    const std::string path = folder((name.find('/') == std::string::npos ? "data/" : "") + name);
    if (part.empty()) return path;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < slash) return path + "." + part + ".mov";
    return path.substr(0, dot) + "." + part + path.substr(dot);
}

}  // namespace testdata
