/*
 * Repeatable pseudo-random content for scratch files: the same count and seed give the same bytes
 * on every run.
 */
#pragma once
// Scratch files and random bytes for the core tests.

#include "support/file_bytes.h"
#include "support/scratch_directory.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>


inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed = 12345)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    // Keeps the low 8 bits of each draw.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}
