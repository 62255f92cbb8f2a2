#pragma once
// Test names for parameterised suites from what PrintTo prints of each case
// (or the value itself), reduced to the characters gtest accepts and followed
// by the case index, so names are readable, stable from run to run and unique.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

struct ReadableParamName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const
    {
        constexpr std::size_t maxLength = 48;
        std::string name;
        for (char c : testing::PrintToString(info.param)) {
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
            else if (!name.empty() && name.back() != '_') name += '_';
            if (name.size() >= maxLength) break;
        }
        if (!name.empty() && name.back() != '_') name += '_';
        return name + std::to_string(info.index);
    }
};
