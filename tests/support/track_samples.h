#pragma once
// Every track of a movie as its index lists it, data tracks too, and how a
// repaired movie's track stands against the recording's, byte for byte:
// which samples of the recording it lacks, which of its samples are none of
// the recording's, and whether those it holds keep the recording's order.

#include "support/ffprobe.h"
#include "support/sample_bytes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tracksamples {

using samplebytes::Bytes;
using samplebytes::Packet;

struct Track {
    // The sample entry's code, with ".K" for the K-th track of that code
    // from the second on: "avc1", "mebx", "mebx.2".
    std::string name;
    int stream = -1;  // ffmpeg's stream index
    std::string kind;  // "video", "audio", "data"
    std::vector<Packet> samples;  // in decoding order
};

// Every track of the movie with every sample its index lists (edit lists
// ignored: sound the edit skips is a sample all the same).
inline std::vector<Track> tracks(const std::string& movie)
{
    ffprobe::Request request;
    request.packets = true;
    request.ignoreEditList = true;
    const ffprobe::Probe found = ffprobe::probe(movie, request);
    std::vector<Track> all;
    std::map<std::string, int> seen;
    for (const ffprobe::Stream& s : found.streams) {
        const std::string code = s.text("codec_tag_string");
        const int nth = ++seen[code];
        all.push_back({nth == 1 ? code : code + "." + std::to_string(nth), static_cast<int>(s.integer("index")),
            s.text("codec_type"), {}});
    }
    for (const ffprobe::Packet& p : found.packets)
        for (Track& t : all)
            if (t.stream == p.stream && p.pos >= 0) t.samples.push_back({static_cast<std::uint64_t>(p.pos), p.size});
    return all;
}

inline const Track* named(const std::vector<Track>& all, const std::string& name)
{
    for (const Track& t : all)
        if (t.name == name) return &t;
    return nullptr;
}

struct Comparison {
    std::size_t wanted = 0;             // the recording's samples the broken file holds whole
    std::vector<std::size_t> missing;   // of those, the ones the repair lacks
    std::vector<std::size_t> foreign;   // the repair's samples that are none of the recording's
    bool inOrder = true;                // those it holds stand in the recording's order

    bool whole() const { return missing.empty() && foreign.empty() && inOrder; }
};

// The repair's track against the recording's, over the recording's samples
// that lie wholly before `limit` (the broken file's size). The repair may end
// with the start of the sample the cut goes through.
inline Comparison compare(const Track& rec, const Bytes& recFile, const Track& out, const Bytes& outFile,
    std::uint64_t limit)
{
    Comparison result;
    std::map<Bytes, std::vector<std::size_t>> unused;  // bytes -> the recording's samples holding them, last first
    const Packet* cut = nullptr;
    std::vector<bool> found;
    for (std::size_t i = rec.samples.size(); i-- > 0;) {
        const Packet& p = rec.samples[i];
        if (p.pos + p.size <= limit)
            unused[samplebytes::bytesOf(recFile, p)].push_back(i);
        else if (p.pos < limit)
            cut = &p;
    }
    found.resize(rec.samples.size());
    std::size_t last = 0;
    for (std::size_t k = 0; k < out.samples.size(); ++k) {
        const Bytes bytes = samplebytes::bytesOf(outFile, out.samples[k]);
        auto match = unused.find(bytes);
        if (match != unused.end() && !match->second.empty()) {
            const std::size_t i = match->second.back();
            match->second.pop_back();
            if (i < last) result.inOrder = false;
            last = i;
            found[i] = true;
            continue;
        }
        const bool startOfCut = cut && k + 1 == out.samples.size() && bytes.size() <= cut->size
            && std::equal(bytes.begin(), bytes.end(), recFile.begin() + static_cast<std::ptrdiff_t>(cut->pos));
        if (!startOfCut) result.foreign.push_back(k);
    }
    for (std::size_t i = 0; i < rec.samples.size(); ++i) {
        if (rec.samples[i].pos + rec.samples[i].size > limit) continue;
        ++result.wanted;
        if (!found[i]) result.missing.push_back(i);
    }
    return result;
}

// "recording 120 (of them 60 in the broken file), repair 58; missing #3@1200+400 ...;
// not of the recording out#7 (18 bytes, head at 5000) ...": as sample-diff says it.
inline std::string describe(const Comparison& c, const Track& rec, const Track& out, const Bytes& recFile,
    const Bytes& outFile)
{
    std::ostringstream text;
    text << rec.name << ": recording " << rec.samples.size() << " (" << c.wanted << " in the broken file), repair "
         << out.samples.size() << "; missing " << c.missing.size();
    for (std::size_t n = 0; n < c.missing.size() && n < 12; ++n) {
        const Packet& p = rec.samples[c.missing[n]];
        text << " #" << c.missing[n] << "@" << p.pos << "+" << p.size;
    }
    text << "; not of the recording " << c.foreign.size();
    for (std::size_t n = 0; n < c.foreign.size() && n < 8; ++n) {
        const Bytes bytes = samplebytes::bytesOf(outFile, out.samples[c.foreign[n]]);
        const Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, bytes.size())));
        const auto at = std::search(recFile.begin(), recFile.end(), head.begin(), head.end());
        text << " out#" << c.foreign[n] << " (" << bytes.size() << " bytes, head at "
             << (head.empty() || at == recFile.end() ? -1 : at - recFile.begin()) << ")";
    }
    if (!c.inOrder) text << "; out of the recording's order";
    return text.str();
}

}  // namespace tracksamples
