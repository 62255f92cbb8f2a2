#pragma once
// ffprobe's view of a movie, read from its JSON output: the streams with
// every entry ffprobe reports, the packets, frames decoded or packets read
// when counted, and what ffprobe complained about.

#include "support/json_value.h"
#include "support/run_program.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ffprobe {

struct Stream {
    // Every scalar entry as ffprobe prints it ("codec_type", "width",
    // "time_base", "nb_read_frames" ...); tags and disposition left out.
    std::map<std::string, std::string> entries;

    std::string text(const std::string& key) const
    {
        const auto found = entries.find(key);
        return found == entries.end() ? "" : found->second;
    }
    // The entry as a number; `absent` when missing or not a number.
    long long integer(const std::string& key, long long absent = -1) const;
    double real(const std::string& key, double absent = -1.0) const;
    // "30000/1001" as 29.97; 0 when not a ratio.
    double ratio(const std::string& key) const;
};

struct Packet {
    int stream = -1;
    std::string codecType;  // "video", "audio"
    std::optional<std::int64_t> pts, dts, duration;
    std::uint64_t size = 0;
    std::int64_t pos = -1;  // -1 when ffprobe knows no position
    std::string flags;      // "K_", "__", "KD" ...
    bool key() const { return flags.find('K') != std::string::npos; }
};

enum class Count { Nothing, Frames, Packets };

struct Request {
    std::string streams;  // -select_streams ("v:0", "a"); empty: every stream
    bool packets = false;
    // Frames decodes every one: a decoder's complaints land in the errors.
    Count count = Count::Nothing;
    bool ignoreEditList = false;
};

struct Probe {
    int exitCode = -1;
    std::string errors;  // ffprobe's standard error, at level "error"
    bool parsed = false;  // standard output was whole JSON
    std::vector<Stream> streams;
    std::vector<Packet> packets;

    bool clean() const { return exitCode == 0 && errors.empty() && parsed; }
    // The stream ffprobe counted (the first selected), frames decoded or
    // packets read; -1 when it counted nothing.
    long long counted() const;
};

inline Probe probe(const std::string& movie, const Request& request = {});

// The packets of the selected streams ("v:0", "a"), in demuxing order.
inline std::vector<Packet> packets(const std::string& movie, const std::string& streams = "")
{
    return probe(movie, {streams, true}).packets;
}

// The first selected stream ("v:0", "a:1"); empty entries when there is none.
inline Stream stream(const std::string& movie, const std::string& selected)
{
    Probe found = probe(movie, {selected});
    return found.streams.empty() ? Stream{} : found.streams.front();
}

// Frames decoded (or packets read) of one stream; -1 when ffprobe cannot.
inline long long count(const std::string& movie, const std::string& selected, Count what)
{
    const Probe found = probe(movie, {selected, false, what});
    return found.exitCode == 0 ? found.counted() : -1;
}

namespace detail {

// The whole text as a number; nothing when it is not one ("N/A").
inline std::optional<std::int64_t> integerOf(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    if (text.empty() || fault != std::errc() || stop != end) return std::nullopt;
    return value;
}

inline std::optional<double> realOf(const std::string& text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) return value;
    } catch (...) {
    }
    return std::nullopt;
}

inline std::optional<std::int64_t> number(const JsonValue* value)
{
    if (!value || (value->kind != JsonValue::Kind::Number && value->kind != JsonValue::Kind::String)) return std::nullopt;
    return integerOf(value->text);
}

inline Stream streamOf(const JsonValue& entry)
{
    Stream stream;
    for (const auto& [key, value] : entry.members)
        if (value.kind != JsonValue::Kind::Object && value.kind != JsonValue::Kind::Array) stream.entries[key] = value.text;
    return stream;
}

inline Packet packetOf(const JsonValue& entry)
{
    Packet packet;
    packet.stream = static_cast<int>(number(entry.find("stream_index")).value_or(-1));
    if (const JsonValue* type = entry.find("codec_type")) packet.codecType = type->text;
    packet.pts = number(entry.find("pts"));
    packet.dts = number(entry.find("dts"));
    packet.duration = number(entry.find("duration"));
    packet.size = static_cast<std::uint64_t>(number(entry.find("size")).value_or(0));
    packet.pos = number(entry.find("pos")).value_or(-1);
    if (const JsonValue* flags = entry.find("flags")) packet.flags = flags->text;
    return packet;
}

inline std::vector<std::string> arguments(const std::string& movie, const Request& request)
{
    std::vector<std::string> words{"ffprobe", "-v", "error"};
    if (request.ignoreEditList) words.insert(words.end(), {"-ignore_editlist", "1"});
    if (request.count == Count::Frames) words.push_back("-count_frames");
    if (request.count == Count::Packets) words.push_back("-count_packets");
    if (!request.streams.empty()) words.insert(words.end(), {"-select_streams", request.streams});
    words.push_back("-show_streams");
    if (request.packets)
        words.insert(words.end(), {"-show_entries", "packet=stream_index,codec_type,pts,dts,duration,size,pos,flags"});
    words.insert(words.end(), {"-of", "json", "-i", movie});
    return words;
}

}  // namespace detail

inline long long Stream::integer(const std::string& key, long long absent) const
{
    return detail::integerOf(text(key)).value_or(absent);
}

inline double Stream::real(const std::string& key, double absent) const
{
    return detail::realOf(text(key)).value_or(absent);
}

inline double Stream::ratio(const std::string& key) const
{
    const std::string value = text(key);
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos) return 0.0;
    const double den = detail::realOf(value.substr(slash + 1)).value_or(0.0);
    return den == 0.0 ? 0.0 : detail::realOf(value.substr(0, slash)).value_or(0.0) / den;
}

inline long long Probe::counted() const
{
    if (streams.empty()) return -1;
    const long long frames = streams.front().integer("nb_read_frames");
    return frames >= 0 ? frames : streams.front().integer("nb_read_packets");
}

inline Probe probe(const std::string& movie, const Request& request)
{
    const ProgramResult run = runProgram(detail::arguments(movie, request));
    Probe result;
    result.exitCode = run.exitCode;
    result.errors = run.errors;
    const std::optional<JsonValue> document = parseJson(run.output);
    result.parsed = document && document->kind == JsonValue::Kind::Object;
    if (!result.parsed) return result;
    if (const JsonValue* streams = document->find("streams"))
        for (const JsonValue& entry : streams->items) result.streams.push_back(detail::streamOf(entry));
    if (const JsonValue* packets = document->find("packets"))
        for (const JsonValue& entry : packets->items) result.packets.push_back(detail::packetOf(entry));
    return result;
}

}  // namespace ffprobe
