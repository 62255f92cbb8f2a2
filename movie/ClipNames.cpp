/*
 * Splits output names, forms the names of later clips and finds out whether such a clip would land
 * on a given file. clipReaching() first compares names within the resolved folder, which also
 * works for clips that don't exist yet, and then looks through the folder for existing clip names
 * that lead to the same file. clipNumberOf() reads back what clipFileName() writes, so a change to
 * the name format concerns both.
 */
#include "movie/ClipNames.h"

#include "core/text_conversion.h"
#include "movie/ProtectedFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

namespace {

namespace fs = std::filesystem;

// The clip number `fileName` spells after `stem` and `extension`, as
// clipFileName writes it (decimal, no leading zero); 0 for none.
std::int32_t clipNumberOf(const std::string& fileName, const std::string& stem, const std::string& extension)
{
    const std::string head = stem + "_";
    const std::string tail = extension.empty() ? "" : "." + extension;
    // The length test leaves at least one character for the number, and keeps head and tail from
    // overlapping.
    if (fileName.size() <= head.size() + tail.size() || !fileName.starts_with(head) || !fileName.ends_with(tail))
        return 0;
    const std::string digits = fileName.substr(head.size(), fileName.size() - head.size() - tail.size());
    const bool decimal = std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); });
    // Ten digits hold the largest 32-bit number and can't overflow stoll(). "movie_12.mov" gives
    // 12, "movie_012.mov" gives 0.
    if (!decimal || digits[0] == '0' || digits.size() > 10) return 0;
    const long long number = std::stoll(digits);
    return number <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(number) : 0;
}

fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path;
    // Accepts a path whose last parts don't exist yet, as is usual for an output. On an error the
    // less resolved form is used.
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute : canonical;
}

}  // namespace

OutputNameParts splitOutputName(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // Also catches a dot in a folder name: in "v1.2/movie" the last dot lies before the component.
    if (dot == std::string::npos || dot <= componentStart) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string clipFileName(const std::string& baseName, const std::string& extension, std::int32_t closedClips)
{
    std::string name = baseName + "_" + to_string(closedClips);
    if (!extension.empty()) name += "." + extension;
    return name;
}

std::int32_t clipReaching(const std::string& outputName, const std::string& other)
{
    const OutputNameParts parts = splitOutputName(outputName);
    const fs::path base(parts.baseName);
    const std::string stem = base.filename().string();
    // A bare file name has no parent, and an empty path could not be listed.
    const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
    // By name: the other file, its links followed, in the clips' folder.
    const fs::path otherPath = resolved(other);
    if (otherPath.parent_path() == resolved(folder)) {
        if (const std::int32_t number = clipNumberOf(otherPath.filename().string(), stem, parts.extension))
            return number;
    }
    // As a file: a clip name that exists already and reaches the other file.
    std::error_code error;
    // An error, such as a missing folder, ends the search without throwing, and the result is then
    // 0.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::int32_t number = clipNumberOf(entry->path().filename().string(), stem, parts.extension);
        // The number is tested first, so only files named like a clip are compared.
        if (number > 0 && ProtectedFiles::sameFile(entry->path().string(), other)) return number;
    }
    return 0;
}
