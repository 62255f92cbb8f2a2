// Speed of the search for AAC frame heads over random bytes, the scan's
// work per byte on noise with "-aac": the time to make its prefix table (5.1
// takes mono's, made for the same rules), the whole heads it finds and the
// time per MiB, for stereo, mono and 5.1 configurations, with the widest
// vectors the CPU has and with each narrower kind; and over 188-byte packets
// of the noise, each repeated through the same size, where the scan's calls
// are short and the kept verdicts answer: the slowest of them. Usage:
// bench_aac_head_search [MiB] (default 64).

#include "analysers/audio/aac/AacFrameHead.h"
#include "analysers/audio/aac/AacHeadSearch.h"
#include "core/cpu_vectors.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
struct Configuration {
    const char* name;
    AacDecoder::Config config;
};

// The best of five rounds of search(at) from each position found to the
// next, in seconds, and the positions found.
template <class Search>
std::pair<double, std::size_t> bestTime(const std::vector<std::uint8_t>& bytes, Search search)
{
    const std::size_t size = bytes.size();
    double best = 1e9;
    std::size_t found = 0;
    for (int round = 0; round < 5; ++round) {
        const auto begin = std::chrono::steady_clock::now();
        found = 0;
        for (std::size_t at = search(0); at < size; at = search(at + 1)) ++found;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        best = std::min(best, took.count());
    }
    return {best, found};
}

double msPerMiB(double seconds, std::size_t size) { return seconds * 1000.0 / (static_cast<double>(size) / (1 << 20)); }

template <class Search>
void timeSearch(const char* name, const std::vector<std::uint8_t>& bytes, Search search)
{
    const auto [best, found] = bestTime(bytes, search);
    std::printf("%-28s %8zu heads  %7.3f ms/MiB\n", name, found, msPerMiB(best, bytes.size()));
}

// The slowest of packets of the noise, each repeated through its size, for
// a search that keeps its verdicts, as the scan's own.
void timeRepeatedPackets(const char* name, const AacFrameHead& rules, const std::vector<std::uint8_t>& noise)
{
    constexpr std::size_t kPacket = 188;
    constexpr std::size_t kPackets = 24;
    double worst = 0;
    std::size_t worstFound = 0;
    std::size_t worstPacket = 0;
    std::vector<std::uint8_t> bytes(noise.size());
    for (std::size_t p = 0; p < kPackets; ++p) {
        for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = noise[p * kPacket + at % kPacket];
        AacHeadSearch search(rules, rules.lead(0));
        const std::size_t size = bytes.size();
        const auto [best, found] = bestTime(
            bytes, [&](std::size_t from) { return search.firstKeepingVerdicts(bytes.data(), from, size, size); });
        if (best <= worst) continue;
        worst = best;
        worstFound = found;
        worstPacket = p;
    }
    std::printf("%-28s %8zu heads  %7.3f ms/MiB (packet %zu of %zu, the slowest)\n",
        (std::string(name) + ", repeated packets").c_str(), worstFound, msPerMiB(worst, noise.size()), worstPacket,
        kPackets);
}
}

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    std::vector<std::uint8_t> bytes(mib << 20);
    std::mt19937 random(52);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(random()); });
    const Configuration configurations[] = {
        {"stereo", {{0x11, 0x90, 0x56, 0xE5, 0x00}, 48000, 2}},
        {"mono", {{0x11, 0x88, 0x56, 0xE5, 0x00}, 48000, 1}},
        {"5.1", {{0x11, 0xB0, 0x56, 0xE5, 0x00}, 48000, 6}},
    };
    const std::size_t size = bytes.size();
    for (const Configuration& c : configurations) {
        const AacFrameHead rules(c.config);
        const auto begin = std::chrono::steady_clock::now();
        AacHeadSearch search(rules, rules.lead(0));
        const std::chrono::duration<double> made = std::chrono::steady_clock::now() - begin;
        const std::string name = c.name;
        std::printf("%-28s %7.3f ms to make\n", name.c_str(), made.count() * 1000.0);
        timeSearch((name + ", verdicts kept").c_str(), bytes,
            [&](std::size_t from) { return search.firstKeepingVerdicts(bytes.data(), from, size, size); });
        timeSearch(name.c_str(), bytes, [&](std::size_t from) { return search.first(bytes.data(), from, size, size); });
        // The narrower vector kinds this CPU has, as on CPUs without the widest.
        for (const auto& [vectors, kind] : {std::pair {cpu_vectors::Vectors::Plain, ", plain vectors"},
                 std::pair {cpu_vectors::Vectors::Wide, ", wide vectors"}}) {
            if (vectors >= cpu_vectors::vectorsAvailable()) continue;
            const AacHeadSearch narrower(rules, rules.lead(0), vectors);
            timeSearch((name + kind).c_str(), bytes,
                [&](std::size_t from) { return narrower.first(bytes.data(), from, size, size); });
        }
        timeRepeatedPackets(c.name, rules, bytes);
    }
    return 0;
}
