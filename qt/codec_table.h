#pragma once
// The one table of codec codes the tool knows: for each sample format its
// codec family (which analysers find its samples and how its raw stream is
// written), the code that names its video class, its PCM byte order and,
// where the code fixes it, its sample size; the frame size of each DV code.
// Everything else asks about a code's family, never about its text.
//
// A new family is one CodecFamily value and its rows here; a family added
// from outside the tool (a test's) comes in through addCodecFamily.

#include <cstdint>
#include <span>
#include <string_view>

enum class CodecFamily : std::uint8_t {
    None,   // no code (yet): every analyser may take part
    Other,  // a code the table lacks
    // Video.
    Avc,
    Hevc,
    Mpeg4,
    Mpeg2,
    Dv,
    ProRes,
    Jpeg,
    Icod,
    // Audio.
    Aac,
    Ac3,
    Pcm,
};

enum class ByteOrder : std::uint8_t {
    None,    // not PCM
    Big,
    Little,
    Stated,  // given by the sample description ('enda', format flags)
};

struct CodecRow {
    std::string_view code;
    CodecFamily family;
    // The code that names the class of a video code; empty for audio, so a
    // row is video exactly when it has one.
    std::string_view className;
    ByteOrder byteOrder = ByteOrder::None;
    std::uint8_t sampleBits = 0;     // 0: given by the sample description
    std::uint32_t dvFrameBytes = 0;  // DV codes only
    bool dvNamedBySize = false;      // the DV code a bare frame size stands for
};

// The row of a four-character code, or null for a code the table lacks.
const CodecRow* findCodec(std::string_view code);

// None for no code, Other for a code the table lacks.
CodecFamily codecFamily(std::string_view code);

bool isVideoFamily(CodecFamily family);
// A family of the table that is no video: sound.
bool isSoundFamily(CodecFamily family);

// The first row of a family: the one that names its class.
const CodecRow& familyRow(CodecFamily family);

// Plain PCM audio, whose samples the tool can count and cut by size.
bool isPcmCodec(std::string_view code);

// A family the built-in table lacks, as a test adds one: a CodecFamily value
// of its own, and its rows (their family set to it), looked up after the
// built-in ones from then on. For set-up before any scan: lookups are not
// guarded against rows added meanwhile. The rows' texts must outlive them.
CodecFamily addCodecFamily(std::span<const CodecRow> rows);

// The DV code that a frame of this size stands for when nothing else names
// one, or null for a size that names none.
const CodecRow* dvCodecOfFrameSize(std::int64_t frameBytes);
