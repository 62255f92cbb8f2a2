/*
 * Collects the distinct orders of unit types found in H.264 samples and prints them in
 * hexadecimal. seq_analyze reads one sample, walks its length-prefixed units, passes each to a
 * decoder kept between calls, and joins the types into a string that serves as the key. A new key
 * is appended, so the printed index follows the order of first sight.
 */
#include "h264/NalData.h"

#include "core/byte_helpers.h"
#include "core/logging.h"
#include "core/text_conversion.h"
#include "h264/SampleSlices.h"
#include "qt/records.h"

#include <algorithm>
#include <iostream>
#include <limits>

std::string toHexString(const std::string& bytes)
{
    // to_hex_string counts in 32 bits: a longer text gives an empty result instead of a wrapped
    // count.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return {};
    return to_hex_string(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

namespace {
// Up to `size` bytes at offset; the count really read.
std::uint64_t readAt(const StreamReads& file, std::int64_t offset, std::vector<std::uint8_t>& buffer)
{
    if (offset < 0) return 0;
    return file.read(buffer.data(), static_cast<std::uint64_t>(offset), static_cast<std::uint32_t>(buffer.size()));
}
}

void NalData::seq_analyze(const StreamReads& file, std::int64_t offset, std::int32_t size, const QTTrack* track)
{
    VANTREL_LOG(Logger::DEBUG, "NALDATA : seq_analyze start ");
    if (sequences.size() >= maxSequences) return;
    // A negative size gives an empty buffer; of a sample above maxSampleBytes only the head is
    // read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp(size, 0, maxSampleBytes)), 0);
    const std::uint64_t read = readAt(file, offset, bytes);
    // This comes before the units, since slice headers cannot be parsed without an SPS and the
    // samples may carry none.
    if (!m_nalDecoder.hasSPS() && track != nullptr) loadAvcParameterSets(m_nalDecoder, track->avcC);

    std::string sequence;
    std::uint64_t pos = 0;
    // Each unit needs its prefix, its header byte and its stated length inside the bytes read.
    while (pos + 5 <= read) {
        const std::uint32_t length = readBE32(bytes.data() + pos);
        // The loop test keeps this subtraction from wrapping. With 20 bytes read and pos 0, a
        // length of 16 fits; 17 ends the walk, and the types found so far still count.
        if (length > read - pos - 4) break;
        const std::uint8_t type = static_cast<std::uint8_t>(nalUnitType(bytes[pos + 4]));
        m_nalDecoder.decode(bytes.data() + pos + 4, length);
        VANTREL_LOG(Logger::DEBUG, "NALDATA : type " << static_cast<int>(type) << " length = "
                                                     << static_cast<std::int32_t>(length) << " frame_num = "
                                                     << m_nalDecoder.frame_num << " poc = "
                                                     << m_nalDecoder.pic_order_cnt_lsb);
        // One char for each unit: types 9, 6 and 5 print as "09 06 05 ".
        sequence += static_cast<char>(type);
        pos += 4 + static_cast<std::uint64_t>(length);
    }
    VANTREL_LOG(Logger::DEBUG, "NALDATA : nalseq=" << toHexString(sequence) << " end");
    if (!contains(sequence)) sequences.push_back(sequence);
}

bool NalData::contains(const std::string& sequence) const
{
    return std::find(sequences.begin(), sequences.end(), sequence) != sequences.end();
}

void NalData::print() const
{
    for (std::size_t i = 0; i < sequences.size(); ++i)
        std::cout << "nalseq " << i << ": " << toHexString(sequences[i]) << std::endl;
}
