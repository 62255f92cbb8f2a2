#pragma once
// Whether a repaired picture track presents every picture at the time the
// recording presents it, as players read both (edit lists applied): the
// repair's pictures are matched to the recording's by their bytes, and the
// times may differ by one shift of the whole track. Two pictures the
// recording shows apart never share a time in a repair that passes.

#include "support/ffprobe.h"
#include "support/sample_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace picturetimes {

using samplebytes::Bytes;

struct Shown {
    Bytes bytes;
    std::optional<double> seconds;  // when it is presented; none when the index gives no time
};

inline std::vector<Shown> shown(const std::string& movie, const Bytes& file, int stream)
{
    const std::string selected = std::to_string(stream);
    const ffprobe::Probe found = ffprobe::probe(movie, {selected, true});
    const double base = found.streams.empty() ? 0.0 : found.streams.front().ratio("time_base");
    std::vector<Shown> pictures;
    for (const ffprobe::Packet& p : found.packets) {
        if (p.pos < 0) continue;
        Shown picture{samplebytes::bytesOf(file, {static_cast<std::uint64_t>(p.pos), p.size}), std::nullopt};
        if (p.pts && base > 0) picture.seconds = static_cast<double>(*p.pts) * base;
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The repair's pictures shown at another time than the recording's, one line
// each; empty when every picture the repair holds is on time.
inline std::vector<std::string> offTime(const std::string& recording, const Bytes& recFile, int recStream,
    const std::string& repaired, const Bytes& outFile, int outStream)
{
    const std::vector<Shown> wanted = shown(recording, recFile, recStream);
    std::map<Bytes, std::vector<std::size_t>> unused;
    std::vector<double> times;
    for (std::size_t i = wanted.size(); i-- > 0;) {
        unused[wanted[i].bytes].push_back(i);
        if (wanted[i].seconds) times.push_back(*wanted[i].seconds);
    }
    // A quarter of the shortest step between two of the recording's times.
    std::sort(times.begin(), times.end());
    double step = 1.0;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1]) step = std::min(step, times[i] - times[i - 1]);
    std::vector<std::string> faults;
    std::optional<double> shift;
    const std::vector<Shown> found = shown(repaired, outFile, outStream);
    for (std::size_t k = 0; k < found.size(); ++k) {
        auto match = unused.find(found[k].bytes);
        if (match == unused.end() || match->second.empty()) continue;
        const std::size_t i = match->second.back();
        match->second.pop_back();
        if (!wanted[i].seconds) continue;
        std::ostringstream line;
        line << "picture " << i << " of the recording (repair's " << k << ")";
        if (!found[k].seconds) {
            faults.push_back(line.str() + " has no presentation time");
            continue;
        }
        if (!shift) shift = *found[k].seconds - *wanted[i].seconds;
        const double late = *found[k].seconds - *wanted[i].seconds - *shift;
        if (std::abs(late) > step / 4) {
            line << " shown at " << *found[k].seconds - *shift << " s, the recording at " << *wanted[i].seconds << " s";
            faults.push_back(line.str());
        }
    }
    return faults;
}

}  // namespace picturetimes
