#pragma once
// The tool's command-line vocabulary and its usage text.

#include "core/Options.h"

// Registers every option of the tool, in the order of the help and the echo.
void registerOptionTable(Options& options);

// Prints the usage text, with the registry's help section, on standard output.
void printUsageText(const Options& options);
