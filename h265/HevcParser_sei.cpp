// sei_rbsp( ) and sei_message( ), H.265 7.3.2.4 and 7.3.5: the framing of the
// messages and the dispatch of their payloads by type.
#include "h265/HevcParser.h"

#include <array>
#include <limits>

namespace HEVC {

namespace {

using PayloadParse = std::shared_ptr<SeiPayload> (*)(HevcParser&, const BitstreamReader&, std::uint64_t);

// Adapts one of the parser's process methods to the PayloadParse signature, so that the table
// below can hold it as a plain function pointer. The payload keeps its constructed values wherever
// the parse writes nothing. The unnamed size is there for the signature alone.
template <class Payload, void (HevcParser::*Parse)(std::shared_ptr<Payload>, BitstreamReader&)>
std::shared_ptr<SeiPayload> parsed(HevcParser& parser, const BitstreamReader& reader, std::uint64_t)
{
    auto payload = std::make_shared<Payload>();
    // The process method advances the reader it is given. Working on a copy leaves the caller's
    // position at the payload start, from which parseSeiMessages skips by the coded size.
    BitstreamReader copy = reader;
    (parser.*Parse)(payload, copy);
    return payload;
}

// Same adapter as parsed, but toDefault runs before the parse, so a field that the parse leaves
// alone holds the value toDefault gave it.
template <class Payload, void (HevcParser::*Parse)(std::shared_ptr<Payload>, BitstreamReader&)>
std::shared_ptr<SeiPayload> parsedFromDefault(HevcParser& parser, const BitstreamReader& reader, std::uint64_t)
{
    auto payload = std::make_shared<Payload>();
    payload->toDefault();
    BitstreamReader copy = reader;
    (parser.*Parse)(payload, copy);
    return payload;
}

// Reads nothing: the filler bytes carry no fields, and the skip in parseSeiMessages passes over
// them.
std::shared_ptr<SeiPayload> fillerPayload(HevcParser&, const BitstreamReader&, std::uint64_t)
{
    auto payload = std::make_shared<FillerPayload>();
    payload->toDefault();
    return payload;
}

// Has its own adapter because the length of the user data is not coded in the payload. It follows
// from payloadSize, which the two templates drop.
std::shared_ptr<SeiPayload> userDataUnregistered(HevcParser& parser, const BitstreamReader& reader,
                                                 std::uint64_t payloadSize)
{
    auto payload = std::make_shared<UserDataUnregistered>();
    BitstreamReader copy = reader;
    parser.processUserDataUnregistered(payload, copy, payloadSize);
    return payload;
}

// One row of the dispatch table: the coded payloadType and the adapter that builds its payload
// object.
struct PayloadKind {
    std::uint64_t payloadType;
    PayloadParse parse;
};

// Supported types in ascending order. The array size is written out, so it must be raised together
// with each added row. A type without a row gets a null payload.
const std::array<PayloadKind, 24> kPayloadKinds{{
    {0, &parsedFromDefault<BufferingPeriod, &HevcParser::processBufferingPeriod>},
    {1, &parsedFromDefault<PicTiming, &HevcParser::processPicTiming>},
    {3, &fillerPayload},
    {5, &userDataUnregistered},
    {6, &parsed<RecoveryPoint, &HevcParser::processRecoveryPoint>},
    {9, &parsed<SceneInfo, &HevcParser::processSceneInfo>},
    {15, &parsed<FullFrameSnapshot, &HevcParser::processFullFrameSnapshot>},
    {16, &parsed<ProgressiveRefinementSegmentStart, &HevcParser::processProgressiveRefinementSegmentStart>},
    {17, &parsed<ProgressiveRefinementSegmentEnd, &HevcParser::processProgressiveRefinementSegmentEnd>},
    {23, &parsed<ToneMapping, &HevcParser::processToneMapping>},
    {45, &parsed<FramePacking, &HevcParser::processFramePacking>},
    {47, &parsed<DisplayOrientation, &HevcParser::processDisplayOrientation>},
    {128, &parsed<SOPDescription, &HevcParser::processSOPDescription>},
    {129, &parsed<ActiveParameterSets, &HevcParser::processActiveParameterSets>},
    {131, &parsed<TemporalLevel0Index, &HevcParser::processTemporalLevel0Index>},
    {132, &parsed<DecodedPictureHash, &HevcParser::processDecodedPictureHash>},
    {134, &parsed<RegionRefreshInfo, &HevcParser::processRegionRefreshInfo>},
    {136, &parsed<TimeCode, &HevcParser::processTimeCode>},
    {137, &parsed<MasteringDisplayInfo, &HevcParser::processMasteringDisplayInfo>},
    {138, &parsed<SegmRectFramePacking, &HevcParser::processSegmRectFramePacking>},
    {140, &parsed<ChromaResamplingFilterHint, &HevcParser::processChromaResamplingFilterHint>},
    {141, &parsed<KneeFunctionInfo, &HevcParser::processKneeFunctionInfo>},
    {142, &parsed<ColourRemappingInfo, &HevcParser::processColourRemappingInfo>},
    {144, &parsed<ContentLightLevelInfo, &HevcParser::processContentLightLevelInfo>},
}};

constexpr std::uint8_t kFfByte = 0xFF;
// A stop bit followed by seven zero bits, which is how the trailing bits look when the last
// message ends on a byte boundary.
constexpr std::uint32_t kTrailingBitsByte = 0x80;

// payloadType or payloadSize: 255 for each 0xFF byte, plus the last byte.
std::uint64_t readFramedValue(BitstreamReader& reader, std::uint32_t& ffBytes, std::uint8_t& lastByte)
{
    // The bytes FF FF 05 give 255 + 255 + 5 = 515, with ffBytes raised by 2 and lastByte 5. A
    // single byte 05 gives 5. ffBytes is counted up and not reset, so the caller must pass it in
    // at its starting value.
    std::uint64_t value = 0;
    lastByte = static_cast<std::uint8_t>(reader.readBits(8));
    while (lastByte == kFfByte) {
        ++ffBytes;
        value += kFfByte;
        lastByte = static_cast<std::uint8_t>(reader.readBits(8));
    }
    return value + lastByte;
}

// Bits up to the next start code pattern, or to the end of the data. The
// pattern is searched again only once the reader has passed the one found, so
// a unit of many small messages costs one walk over its bytes, not one each.
class UnitEnd {
public:
    std::uint64_t remainingBits(const BitstreamReader& reader)
    {
        const std::uint64_t available = reader.bitsAvailable();
        // The reader has reached or passed the pattern found before, so a new search is due. With
        // 800 bits available and a pattern 300 bits ahead, 500 is stored and 300 returned. After
        // 100 more bits are read, 700 - 500 gives 200 without a search.
        if (available <= m_bitsBehindEnd) {
            const auto toStartCode = reader.bitsToStartCode();
            // The bits from the pattern on stay the same while the reader
            // moves towards it.
            m_bitsBehindEnd = toStartCode ? available - *toStartCode : 0;
            return toStartCode.value_or(available);
        }
        return available - m_bitsBehindEnd;
    }

private:
    // Beyond any real count, so the first call searches.
    std::uint64_t m_bitsBehindEnd = std::numeric_limits<std::uint64_t>::max();
};

}

// Messages already stored stay in sei when a later one is too large. Nothing is caught here, so an
// exception from a payload parse leaves this method.
void HevcParser::parseSeiMessages(SEI& sei, BitstreamReader& reader,
                                  const std::function<void(const std::string&)>& oversized)
{
    sei.toDefault();
    // One instance serves the whole unit, because its stored count fits only this reader moving
    // forward.
    UnitEnd end;
    // The first message is read without a test. Another follows only while more than 8 bits remain
    // and the next byte is not 0x80, and the byte is not looked at when 8 bits or fewer are left.
    do {
        SeiMessage message;
        message.toDefault();
        const std::uint64_t payloadType =
            readFramedValue(reader, message.num_payload_type_ff_bytes, message.last_payload_type_byte);
        const std::uint64_t payloadSize =
            readFramedValue(reader, message.num_payload_size_ff_bytes, message.last_payload_size_byte);
        // The size is in bytes and the remainder in bits: a payload of 10 bytes needs 80 bits
        // before the unit's end. The test comes before parsing and skipping, so neither starts on
        // a payload that runs past the unit.
        if (payloadSize * 8 > end.remainingBits(reader)) {
            oversized("SEI: sei message payload size more then nal unit size (payloadSize=" +
                      std::to_string(payloadSize) + ")");
            return;
        }
        // A type without a row gives a null sei_payload, and the message is stored all the same
        // with its type and size bytes.
        message.sei_payload = parseSeiPayload(payloadType, payloadSize, reader);
        // Moves by the coded size, not by what the payload parse consumed, so an unknown or partly
        // read payload still leaves the reader at the next message.
        reader.skipBits(payloadSize * 8);
        sei.sei_message.push_back(message);
    } while (end.remainingBits(reader) > 8 && reader.showBits(8) != kTrailingBitsByte);
}

std::shared_ptr<SeiPayload> HevcParser::parseSeiPayload(std::uint64_t payloadType, std::uint64_t payloadSize,
                                                        const BitstreamReader& reader)
{
    for (const auto& kind : kPayloadKinds) {
        if (kind.payloadType == payloadType)
            return kind.parse(*this, reader, payloadSize);
    }
    return {};
}

}
