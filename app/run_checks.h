#pragma once
// Checks done before a scan job touches anything: inputs that can be read,
// output names that can be written, option values a movie can hold. Each
// failure is one ERROR line; the job then ends with exit code 1 at once,
// not after hours of scanning.

#include <string>
#include <vector>

class Options;

// An output and what names it in messages ("option -o", "log file").
struct NamedOutput {
    std::string role;
    std::string name;
};

// A regular file or a block device (a whole card) that can be opened for
// reading. `role` names it in the message ("input file", "reference file").
bool checkReadableFile(const std::string& path, const char* role);

// An output name whose folder exists and can be written, and that, if it
// exists, is a regular file that can be written. `role` names the option.
bool checkWritableName(const std::string& path, const char* role);

// No two outputs are one file, however spelt: two streams written into one
// file would lie over each other.
bool checkOutputsApart(const std::vector<NamedOutput>& outputs);

// With new-clip detection each recording after the first is written as
// the movie's base name, "_", its number and the extension: no such name may
// be another output or one of `protectedFiles` (the input, the reference).
bool checkClipNamesApart(const std::string& movieName, const std::vector<NamedOutput>& outputs,
    const std::vector<std::string>& protectedFiles);

// Frame size, frame rate, sample rate, channel count, sample size and track
// count given on the command line lie within what the writer can write.
bool checkOptionValues(const Options& options);
