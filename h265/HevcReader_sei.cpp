// SEI units: the messages and their payloads, parsed by a fresh HevcParser
// that knows none of this reader's parameter sets.
#include "h265/HevcReader.h"

#include "h265/HevcParser.h"

void HevcReader::processSEI(std::shared_ptr<HEVC::SEI> sei, BitstreamReader& reader, bool /*partial*/)
{
    HEVC::HevcParser payloadParser;
    payloadParser.parseSeiMessages(*sei, reader, [this](const std::string& text) { addSeiError(text); });
}
