#pragma once
// The one table of codec codes the tool knows: for each sample format its
// codec family (the video class that picks the analysers), whether it is
// plain PCM, its byte order and, where the code fixes it, its sample size;
// which codes are ProRes, and the frame size of each DV code.

#include <cstdint>
#include <string_view>

enum class ByteOrder : std::uint8_t {
    None,    // not PCM
    Big,
    Little,
    Stated,  // given by the sample description ('enda', format flags)
};

struct CodecRow {
    std::string_view code;
    bool video;
    std::string_view videoClass;  // video codes only
    bool pcm;
    ByteOrder byteOrder;
    std::uint8_t sampleBits;  // 0: given by the sample description
    bool prores = false;
    std::uint32_t dvFrameBytes = 0;  // DV codes only
    bool dvNamedBySize = false;      // the DV code a bare frame size stands for
};

// The row of a four-character code, or null for a code the table lacks.
const CodecRow* findCodec(std::string_view code);

// Plain PCM audio, whose samples the tool can count and cut by size.
bool isPcmCodec(std::string_view code);

bool isProResCodec(std::string_view code);

// The DV code that a frame of this size stands for when nothing else names
// one, or null for a size that names none.
const CodecRow* dvCodecOfFrameSize(std::int64_t frameBytes);
