#pragma once
// Helpers of the movie tests: a logger that records its lines, and ffprobe's
// view of the fixture movies.

#include "support/run_program.h"
#include "support/ffprobe.h"
#include "core/Options.h"
#include "core/logging.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The parameter options of the command line (as the tool registers them),
// parsed from the given arguments.
inline Options parsedParameterOptions(std::vector<const char*> arguments)
{
    Options options;
    for (const char* name : {"vf", "af"}) options.addOption("parameters", name, "codec", "", Options::Text);
    for (const char* name : {"fw", "fh", "ac", "ar", "ab", "at"}) options.addOption("parameters", name, "number", "", Options::Int);
    options.addOption("parameters", "fps", "number", "", Options::Float);
    options.addFlag("parameters", "refprio", "");
    arguments.insert(arguments.begin(), "vantrel");
    EXPECT_TRUE(options.parse(static_cast<int>(arguments.size()), arguments.data()));
    return options;
}

inline bool haveFfprobe()
{
    return onPath("ffprobe");
}

#define REQUIRE_FFPROBE() \
    if (!haveFfprobe()) GTEST_SKIP() << "ffprobe is not installed"

struct ProbePacket {
    std::uint32_t stream;
    std::uint64_t pos;
    std::uint32_t size;
    bool operator==(const ProbePacket&) const = default;
};

// ffprobe's packets of a movie in demuxing order.
inline std::vector<ProbePacket> probePackets(const std::string& path)
{
    std::vector<ProbePacket> packets;
    for (const ffprobe::Packet& packet : ffprobe::packets(path))
        packets.push_back({static_cast<std::uint32_t>(packet.stream), static_cast<std::uint64_t>(packet.pos),
            static_cast<std::uint32_t>(packet.size)});
    return packets;
}

// One stream's entry as ffprobe reports it ("width", "time_base" ...).
inline std::map<std::string, std::string> probeStream(const std::string& path, const std::string& selector)
{
    return ffprobe::stream(path, selector).entries;
}
