#pragma once
// Names of the clip files of a run: the first under the output name as
// given, each later one as the base name, "_", its number and the extension.

#include <cstdint>
#include <string>

struct OutputNameParts {
    std::string baseName;
    std::string extension;  // without its dot; empty when the name has none
};

// Splits at the last '.' of the last path component; a dot that leads the
// component belongs to the name ("../out/movie" and ".mov" have no extension).
OutputNameParts splitOutputName(const std::string& name);

// The name of the clip that follows `closedClips` closed ones (1 for the second).
std::string clipFileName(const std::string& baseName, const std::string& extension, std::int32_t closedClips);

// The number of the later clip of the output `outputName` that would be
// written into the file `other`: by its name however spelt, or as the same
// file through a link either way. 0 when no clip's would.
std::int32_t clipReaching(const std::string& outputName, const std::string& other);
