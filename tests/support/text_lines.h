#pragma once
// The lines of a console text (the tool's output, a log) that start with a
// prefix, in order.

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}
