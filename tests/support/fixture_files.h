#pragma once
// The committed fixture files as their folders list them, for the suites
// that must cover every one.

#include "support/fixture_path.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testdata {

// Every file of tests/data and of each suite's data folder, named as
// fixture() takes it ("data/mpeg2_aac.broken.mp4", "hevc/data/hevc_aac.ref.mov"),
// sorted.
inline std::vector<std::string> everyFixtureName()
{
    namespace fs = std::filesystem;
    const fs::path root = folder();
    std::vector<std::string> names;
    for (const fs::directory_entry& suite : fs::directory_iterator(root)) {
        const fs::path data = suite.path().filename() == "data" ? suite.path() : suite.path() / "data";
        if (!fs::is_directory(data)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(data))
            names.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The path of every movie of tests/data that is not a broken one, sorted.
inline std::vector<std::string> intactMovies()
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder("data"))) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if ((ext == ".mov" || ext == ".mp4") && name.find(".broken.") == std::string::npos)
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace testdata
