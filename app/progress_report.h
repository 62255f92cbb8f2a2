#pragma once
// The progress line shared by the scan loop and the entropy listing, and the
// clock of whole seconds that paces it (replaceable, so tests need no sleep).

#include <cstdint>
#include <functional>

using SecondsClock = std::function<std::int64_t()>;

// Wall-clock time in whole seconds.
std::int64_t wallClockSeconds();

// position ÷ file size × 100, in double precision, within 0 to 100.
double progressPercent(std::int64_t position, std::uint64_t fileSize);

// INFO "progress ofs=", the position in 12 columns, " - ", the percentage, "%".
void logProgress(std::int64_t position, double percent);

// Runs after every progress line with the percentage; answers true when the
// user asked to stop.
using ProgressHook = std::function<bool(double percent)>;
