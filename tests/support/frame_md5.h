#pragma once
// ffmpeg's framemd5 of a movie, row by row: one per packet when copied
// ("-c copy"), one per decoded frame otherwise.

#include "support/run_program.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

struct FrameMd5Row {
    int stream = 0;
    long long dts = 0, pts = 0, duration = 0;
    std::uint64_t size = 0;
    std::string hash;
};

// `arguments` go between ffmpeg's "-v error" and "-f framemd5 -":
// {"-i", movie, "-map", "0:v:0", "-c", "copy"}.
inline std::vector<FrameMd5Row> frameMd5(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{"ffmpeg", "-nostdin", "-v", "error"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"-f", "framemd5", "-"});
    std::vector<FrameMd5Row> rows;
    std::istringstream in(runProgram(words).output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
        if (fields.size() < 6) continue;
        const std::size_t hashAt = fields[5].find_first_not_of(' ');
        rows.push_back({std::stoi(fields[0]), std::stoll(fields[1]), std::stoll(fields[2]), std::stoll(fields[3]),
            std::stoull(fields[4]), hashAt == std::string::npos ? "" : fields[5].substr(hashAt)});
    }
    return rows;
}
