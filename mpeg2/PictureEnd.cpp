/*
 * Walks the start codes of one picture to find the byte where its last macroblock ends. pictureEnd
 * reads the picture header and its coding extension, derives the layout, then steps from slice to
 * slice and has readSlice parse those of the bottom row. The sequence headers must have been read
 * before, since the layout depends on them.
 */
#include "mpeg2/PictureEnd.h"

#include "core/start_code_search.h"
#include "mpeg2/SliceReader.h"

#include <algorithm>
#include <limits>

namespace mpeg2 {

std::size_t nextStartCode(std::span<const std::uint8_t> bytes, std::size_t from)
{
    // The search takes 32-bit lengths, so longer input is scanned in windows.
    constexpr std::size_t kMaxWindow = std::numeric_limits<std::uint32_t>::max() - 2;
    while (from + 3 <= bytes.size()) {
        const std::size_t left = bytes.size() - from;
        const auto available = static_cast<std::uint32_t>(std::min(left, kMaxWindow));
        // A three-byte prefix can't begin in the last two bytes. With 10 bytes left, positions 0
        // to 7 are tried; advancing by `count` makes the next window retry those two bytes, so a
        // prefix across the border is found.
        const std::uint32_t count = available - 2;
        const std::uint32_t found = findStartCode(bytes.data() + from, count, available);
        if (found < count) return from + found;
        from += count;
    }
    return bytes.size();
}

bool readSequenceHeaders(std::span<const std::uint8_t> bytes, SequenceHeaders& sequence)
{
    if (!readSequenceHeader(bytes, sequence.header)) return false;
    const std::size_t next = nextStartCode(bytes, 4);
    // The extension must stand at the very next start code. If there is none, the subspan is empty
    // and the read fails.
    return readSequenceExtension(bytes.subspan(next), sequence.extension);
}

PictureEnd pictureEnd(std::span<const std::uint8_t> bytes, const SequenceHeaders& sequence)
{
    PictureEnd result;
    if (!readPictureHeader(bytes, result.picture)) {
        result.failure = "no picture header";
        return result;
    }
    std::size_t at = nextStartCode(bytes, 4);
    if (!readPictureCodingExtension(bytes.subspan(at), result.coding)) {
        result.failure = "no picture coding extension";
        return result;
    }
    const PictureLayout layout = pictureLayout(sequence.header, sequence.extension, result.picture, result.coding);
    if (layout.mb_width == 0) {
        result.failure = "field picture in a progressive sequence";
        return result;
    }
    const int lastRow = static_cast<int>(layout.mb_height) - 1;
    for (at = nextStartCode(bytes, at + 4); at < bytes.size(); at = nextStartCode(bytes, at + 4)) {
        const int code = startCodeAt(bytes, at);
        if (code == kExtensionStartCode || code == kUserDataStartCode) continue;
        const std::span<const std::uint8_t> rest = bytes.subspan(at);
        const int row = sliceRow(rest, layout);
        // A start code that opens no row of this picture, such as the next picture's, ends the
        // search.
        if (row < 0) break;
        // Only the last row's slices can hold the picture's last macroblock.
        if (row != lastRow) continue;
        const std::size_t next = nextStartCode(bytes, at + 4);
        // The span stops at the next start code, so a damaged slice can't read into its neighbour.
        // A failed read only moves the search on to the next slice.
        const SliceRead read = readSlice(rest.first(next - at), layout);
        if (read.ok && read.endsPicture) {
            // A partly used last byte belongs to the picture: 37 bits give 5 bytes.
            result.end = at + static_cast<std::size_t>((read.endBit + 7) / 8);
            return result;
        }
    }
    result.failure = "slices end before the last macroblock";
    return result;
}

} // namespace mpeg2
