#pragma once
// Checks done before a scan job touches anything: inputs that can be read,
// output names that can be written, option values a movie can hold. Each
// failure is one ERROR line; the job then ends with exit code 1 at once,
// not after hours of scanning.

#include <string>

class Options;

// A regular file or a block device (a whole card) that can be opened for
// reading. `role` names it in the message ("input file", "reference file").
bool checkReadableFile(const std::string& path, const char* role);

// An output name whose folder exists and can be written, and that, if it
// exists, is a regular file that can be written. `role` names the option.
bool checkWritableName(const std::string& path, const char* role);

// Frame size, frame rate, sample rate, channel count, sample size and track
// count given on the command line lie within what the writer can write.
bool checkOptionValues(const Options& options);
