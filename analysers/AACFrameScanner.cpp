#include "analysers/AACAnalyser.h"

#include "core/file_buffer.h"
#include "core/logging.h"
#include "movie/OutputMovie.h"

#include <neaacdec.h>

#include <algorithm>

namespace {
// One FAAD2 decoder, closed on every path.
class AacDecoder {
public:
    AacDecoder()
        : m_handle(NeAACDecOpen())
    {
        NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_handle);
        config->outputFormat = FAAD_FMT_16BIT;
        config->downMatrix = 0;
        NeAACDecSetConfiguration(m_handle, config);
    }
    ~AacDecoder() { NeAACDecClose(m_handle); }
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    bool init(const AudioParams& audio)
    {
        const QTEsDescriptor& es = audio.esDescriptor;
        std::uint8_t config[sizeof(es.decSpecificInfo)];
        const unsigned long length = std::min<unsigned long>(es.decSpecificInfoLength, sizeof(config));
        std::copy(es.decSpecificInfo, es.decSpecificInfo + length, config);
        unsigned long sampleRate = static_cast<unsigned long>(audio.sampleRate);
        unsigned char channels = static_cast<unsigned char>(audio.channels);
        return NeAACDecInit2(m_handle, config, length, &sampleRate, &channels) >= 0;
    }

    // The bytes the decoder took for the next frame; 0 when it took none.
    std::uint64_t decodeFrame(std::uint8_t* data, std::uint32_t size)
    {
        NeAACDecFrameInfo info {};
        NeAACDecDecode(m_handle, &info, data, size);
        return info.bytesconsumed;
    }

private:
    NeAACDecHandle m_handle;
};
}

std::int32_t AACAnalyser::scanFrames(ScanBuffer& input, std::int64_t offset, std::uint32_t maxBytes,
    std::vector<std::int64_t>& boundaries)
{
    AacDecoder decoder;
    if (!decoder.init(m_movie->audio)) {
        VANTREL_LOG(Logger::ERROR, "NeAACDecInit2 error");
        return -1;
    }
    ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), std::min(maxBytes, maxScanBytes));
    // Only bytes really read: a frame never reaches past the end of the input.
    const std::uint32_t limit = block.size();

    boundaries.clear();
    boundaries.push_back(offset);
    std::uint32_t consumed = 0;
    while (consumed < limit) {
        const std::uint32_t left = limit - consumed;
        const std::uint64_t taken = decoder.decodeFrame(block.data() + consumed, left);
        // The decoder's count is not trusted beyond the bytes it was given.
        if (taken == 0 || taken > left) break;
        consumed += static_cast<std::uint32_t>(taken);
        boundaries.push_back(offset + consumed);
        if (boundaries.size() >= maxBoundaries) break;
    }
    return static_cast<std::int32_t>(consumed);
}
