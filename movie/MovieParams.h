#pragma once
// The movie-level values of a movie file.

#include "qt/records.h"

#include <cstdint>
#include <string>

struct MovieParams {
    static constexpr std::uint32_t defaultTimescale = 600;

    MovieParams() = default;
    ~MovieParams() = default;

    void setDefaults();
    // Nothing for a null file.
    void fromFile(const QTFile* file);
    // A movie time scale that the reference did not give becomes the default,
    // with a warning, so that the written movie has a duration.
    void fillPlayableDefaults();
    // The same without the warning; true when it filled something in.
    bool fillPlayableDefaultsSilently();
    void print(std::uint32_t level) const;

    std::uint32_t timescale = 0;
    std::int32_t trackCount = 0;
    std::string fileName;
    QTFtyp ftyp{};
};
