#pragma once
// The analyser of a made-up codec, "toyc", as a new codec's analyser is
// written: each frame is the magic "TOYFRAME" and its whole size (header
// included) as a 32-bit big-endian number, then its picture bytes. It finds
// frames only where the reference names its family, takes each one whole
// and resumes the scan after it. Header-only: the suite builds only its
// tests' sources.

#include "analysers/CandidateSearch.h"
#include "analysers/ScanInfo.h"
#include "analysers/StreamAnalyser.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "qt/codec_table.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// The family the codec-table row of "toyc" gives it.
CodecFamily toyFamily();

class ToyAnalyser : public StreamAnalyser {
public:
    static constexpr std::array<std::uint8_t, 8> magic = {'T', 'O', 'Y', 'F', 'R', 'A', 'M', 'E'};
    static constexpr std::uint32_t headerBytes = 12;
    // Larger sizes are no frame of this codec.
    static constexpr std::int64_t maxFrameBytes = 64 << 20;

    ToyAnalyser(OutputMovie* movie, ScanView scan)
        : StreamAnalyser(movie, scan)
    {
    }

    bool probe(std::int64_t, const std::uint8_t* window, std::uint32_t available) override
    {
        return hasMagic(window, available);
    }
    std::uint32_t nextCandidate(std::int64_t, const std::uint8_t* window, std::uint32_t count,
        std::uint32_t available) override
    {
        return searchCandidates(window, count, available, 0, magic[0], hasMagic);
    }
    bool analyse(std::int64_t offset, ScanBuffer& input) override
    {
        const ScanBlock header = input.readBlock(static_cast<std::uint64_t>(offset), headerBytes);
        if (header.size() < headerBytes) return false;
        const std::int64_t size = readBE32(header.data() + magic.size());
        const auto left = static_cast<std::int64_t>(input.fileSize()) - offset;
        if (size < headerBytes || size > left || size > maxFrameBytes) return false;
        m_state.frameStart = offset;
        m_state.frameEnd = offset + size - 1;
        m_movie->add_video_samples(input, static_cast<std::uint64_t>(offset), static_cast<std::int32_t>(size), 0);
        m_state.offset = offset + size;
        return true;
    }
    bool isActive() override { return m_movie->video.videoClass.family() == toyFamily(); }
    std::string name() override { return "ToyAnalyser"; }

private:
    static bool hasMagic(const std::uint8_t* bytes, std::uint32_t available)
    {
        return available >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
    }
};
