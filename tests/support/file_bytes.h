#pragma once
// The one file reader of the tests: a whole file as bytes (or as text, or
// any container of chars); empty when the file cannot be read.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

template <class Content = std::vector<std::uint8_t>>
Content readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Content(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the entries of a folder, sorted.
#include <set>
#include <string>

inline std::set<std::string> namesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}
