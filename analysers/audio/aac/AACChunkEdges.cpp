// Where a chunk of AAC frames begins and ends beyond what the lead byte
// tells: a frame that opens with a fill element where a frame must open
// (right after a picture or the media data header) or end (right before a
// chunk or a picture of start-code video), a chunk longer than one walk, and
// a tiny frame in the last bytes the scan never offers.

#include "analysers/audio/aac/AACAnalyser.h"

#include "analysers/ScanInfo.h"
#include "analysers/audio/aac/AacFillLedSearch.h"
#include "analysers/audio/gap/GapAudio.h"
#include "analysers/framing/StartCodeSearch.h"
#include "core/atom_names.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/four_char_search.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <algorithm>

bool AACAnalyser::opensFrameAt(std::int64_t position) const
{
    return position > m_lastEnd
        && ((position == m_state.lastVideoEnd && position > 0) || position == m_mediaDataStart);
}

bool AACAnalyser::fillLedAtFrameStart(std::int64_t position, std::span<const std::uint8_t> bytes)
{
    // A frame that opens with a fill or data element has no first byte the
    // search looks for: such a frame is looked for where a frame opens.
    return opensFrameAt(position)
        && m_audio.headRules().opensWithFillOrData(bytes.first(std::min<std::size_t>(bytes.size(), AacFrameHead::usefulBytes)));
}

void AACAnalyser::noteMediaDataStart(std::int64_t offset, const std::uint8_t* window, std::uint32_t count,
    std::uint32_t available)
{
    // A clip's sound may open right after its media data header, before
    // any picture (ffmpeg's interleave): the header is looked for until the
    // clip's first picture.
    if (m_state.lastVideoEnd > 0 || m_state.frameStart > 0) return;
    const std::uint32_t name = m_mediaDataNames.find(offset, window, count, available, 4,
        [](const std::uint8_t* bytes, std::uint32_t n, std::uint32_t held) {
            return firstFourcc(bytes, n, held, atom_names::mediaDataAlone);
        });
    if (name >= count) return;
    // A size of 1: a 64-bit size follows the name.
    constexpr std::uint32_t kNameBytes = 4;
    constexpr std::uint32_t kLargeSizeBytes = 8;
    const bool largeSize = name >= kNameBytes && readBE32(window + name - kNameBytes) == 1;
    m_mediaDataStart = offset + name + kNameBytes + (largeSize ? kLargeSizeBytes : 0);
}

bool AACAnalyser::picturesEndUnseen() const
{
    // Start-code video ends no picture before the sound: where its pictures
    // end is known only where a chunk or the next picture begins.
    const CodecFamily video = m_movie->video.videoClass.family();
    return video == CodecFamily::Mpeg4 || video == CodecFamily::Mpeg2;
}

bool AACAnalyser::rightBeforePicture(std::span<const std::uint8_t> bytes) const
{
    constexpr std::size_t kStartCodeBytes = 4;
    return picturesEndUnseen() && bytes.size() > kStartCodeBytes
        && opensPicture(m_movie->video.videoClass.family(), bytes.data() + 1);
}

std::uint32_t AACAnalyser::firstBeforePicture(const std::uint8_t* window, std::uint32_t from, std::uint32_t count,
    std::uint32_t available) const
{
    if (!picturesEndUnseen() || from >= count) return count;
    // The positions right before them: a picture start one byte on.
    const std::uint32_t start = findPictureStart(m_movie->video.videoClass.family(), window + from + 1,
        count - from, available - from - 1);
    return start == count - from ? count : from + start;
}

std::int64_t AACAnalyser::firstBeforePictureFrom(std::int64_t from, std::int64_t end, ScanBuffer& input) const
{
    if (!picturesEndUnseen() || from >= end) return end;
    std::uint32_t held = 0;
    const std::uint8_t* bytes = input.peek(static_cast<std::uint64_t>(from), held);
    // Bytes the window does not hold are not searched: none is passed over.
    if (bytes == nullptr) return from;
    const auto searched = static_cast<std::uint32_t>(std::min<std::int64_t>(end - from, held > 0 ? held - 1 : 0));
    return from + static_cast<std::int64_t>(firstBeforePicture(bytes, 0, searched, held));
}

std::int64_t AACAnalyser::fillLedFrameEndingAt(std::int64_t end, ScanBuffer& input)
{
    // Beside start-code video a frame that opens with a fill element, which
    // no lead byte tells, is looked for only where a frame must end: right
    // before a chunk or a picture, within one frame's bytes, after the last
    // chunk and inside the picture held open.
    const std::int64_t from = std::max({m_lastEnd + 1, m_state.frameStart + 1,
        end - static_cast<std::int64_t>(m_audio.largestFrameBytes())});
    if (from >= end) return -1;
    const auto searched = static_cast<std::size_t>(end - from);
    const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(from),
        static_cast<std::uint32_t>(searched + AacFrameHead::usefulBytes), m_lookedBack);
    if (block.size() < searched) return -1;
    const AacFrameHead& rules = m_audio.headRules();
    for (std::size_t at = firstFillLed(rules, block.data(), 0, searched, block.size()); at < searched;
         at = firstFillLed(rules, block.data(), at + 1, searched, block.size())) {
        const std::int64_t start = from + static_cast<std::int64_t>(at);
        m_audio.walkFrames(input, start, static_cast<std::uint32_t>(end - start), m_chained);
        if (m_chained.size() == 2 && m_chained.back() == end) return start;
    }
    return -1;
}

void AACAnalyser::handOverBeforePicture(std::int64_t offset, ScanBuffer& input)
{
    // A picture follows: a frame that opens with a fill element may end
    // right here, unless the last chunk does.
    const std::int64_t picture = offset + 1;
    const std::int64_t start = fillLedFrameEndingAt(picture, input);
    if (start < 0) return;
    m_boundaries.assign({start, picture});
    handOverChunk(input);
}

void AACAnalyser::finish(ScanBuffer& input)
{
    // The scan offers no position of a block this short: a tiny frame
    // (silence) may end the recording there, right after its last picture.
    constexpr std::int64_t kUnofferedBytes = 32;
    const std::int64_t start = m_state.lastVideoEnd;
    const std::int64_t end = scanEnd(input, m_settings);
    if (!m_settings.aac || m_movie->refFile == nullptr || !opensFrameAt(start) || end - start > kUnofferedBytes)
        return;
    m_audio.walkFrames(input, start, static_cast<std::uint32_t>(end - start), m_boundaries);
    if (m_boundaries.size() >= 2 && m_boundaries.back() == end && isChunk(m_boundaries, input)) handOverChunk(input);
}

void AACAnalyser::chainPastWalkLimit(ScanBuffer& input)
{
    // A chunk longer than one walk goes on: its frames chain on from the
    // last one a walk reached, walk after walk, while each stops at its limit.
    std::size_t walkFrom = 0;
    while (m_audio.stoppedAtLimit(std::span(m_boundaries).subspan(walkFrom), chunkWalkBytes)
        && !videoFollows(m_boundaries.back(), input)) {
        m_audio.walkFrames(input, m_boundaries.back(), chunkWalkBytes, m_chained);
        if (m_chained.size() < 2) return;
        walkFrom = m_boundaries.size() - 1;
        m_boundaries.insert(m_boundaries.end(), m_chained.begin() + 1, m_chained.end());
    }
}
