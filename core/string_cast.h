#pragma once
// Text to number by one formatted extraction: leading blanks are skipped,
// trailing characters ignored ("1920px" gives 1920). A text that holds no
// number, or one outside the target type's range, throws "bad cast"; the
// stream refuses out-of-range values instead of wrapping them.

#include <sstream>
#include <stdexcept>
#include <string>

template <typename T>
T string_cast(const std::string& text)
{
    std::istringstream stream(text);
    T value{};
    if (!(stream >> value))
        throw std::runtime_error("bad cast");
    return value;
}
