/*
 * Cuts MPEG-2 bytes into one piece per coded frame in a forward pass over their start codes. At a
 * picture start code the slices are read, with a second field joined to its first. If they reach
 * their end, the bytes up to the next opening start code become the gap and the pass resumes
 * there. Otherwise the piece stays open until the next picture start code or the end of the bytes
 * closes it.
 */
#include "analysers/video/MPEG2Pieces.h"

namespace {
using Bytes = std::span<const std::uint8_t>;

std::size_t at(std::int64_t position)
{
    return static_cast<std::size_t>(position);
}

// Audio can contain the bytes of a picture start code by chance, so the header must also parse and
// the picture coding extension must be the next start code.
bool opensPictureHere(Bytes bytes, std::int64_t position)
{
    mpeg2::PictureHeader header;
    if (!readPictureHeader(bytes.subspan(at(position)), header)) return false;
    const std::size_t next = mpeg2::nextStartCode(bytes, at(position) + 4);
    return mpeg2::extensionId(bytes.subspan(next)) == mpeg2::kPictureCodingExtensionId;
}

// The end of the picture at `position`, or of both fields when it is the
// first of a field pair; 0 (with the failure) when the slices do not read to it.
mpeg2::PictureEnd frameEnd(Bytes bytes, std::int64_t position, const mpeg2::SequenceHeaders& sequence)
{
    mpeg2::PictureEnd first = mpeg2::pictureEnd(bytes.subspan(at(position)), sequence);
    if (first.end == 0 || first.coding.picture_structure == mpeg2::kFramePicture) return first;
    const std::size_t second = mpeg2::nextStartCode(bytes, at(position) + first.end);
    if (mpeg2::startCodeAt(bytes, second) != mpeg2::kPictureStartCode) return first;
    const mpeg2::PictureEnd other = mpeg2::pictureEnd(bytes.subspan(second), sequence);
    // A second field must be read to its end and differ in structure from the first; otherwise the
    // first field's end is dropped too and the whole frame counts as unread.
    if (other.end == 0 || other.coding.picture_structure == mpeg2::kFramePicture
        || other.coding.picture_structure == first.coding.picture_structure) {
        first.end = 0;
        first.failure = "the second field does not read to its end";
        return first;
    }
    // Each end counts from its own start code: fields at 1000 and 5000, the second 3000 long, give
    // 7000 from the first.
    first.end = second - at(position) + other.end;
    return first;
}
}

std::int64_t nextOpeningStartCode(Bytes bytes, std::int64_t from)
{
    for (std::size_t p = mpeg2::nextStartCode(bytes, at(from)); p < bytes.size(); p = mpeg2::nextStartCode(bytes, p + 1)) {
        const int code = mpeg2::startCodeAt(bytes, p);
        if (code == mpeg2::kSequenceHeaderCode || code == mpeg2::kSequenceEndCode) return static_cast<std::int64_t>(p);
        if (code == mpeg2::kGroupStartCode
            && mpeg2::startCodeAt(bytes, mpeg2::nextStartCode(bytes, p + 4)) == mpeg2::kPictureStartCode)
            return static_cast<std::int64_t>(p);
        if (code == mpeg2::kPictureStartCode && opensPictureHere(bytes, static_cast<std::int64_t>(p)))
            return static_cast<std::int64_t>(p);
    }
    return static_cast<std::int64_t>(bytes.size());
}

std::vector<MPEG2Piece> mpeg2Pieces(Bytes bytes, const mpeg2::SequenceHeaders* sequence)
{
    std::vector<MPEG2Piece> pieces;
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size < 5) return pieces;
    // A picture start code in the last five bytes opens no picture.
    const std::int64_t last = size - 5;
    bool open = false;
    bool groupStarts = true;
    std::int64_t pieceStart = 0;
    std::int64_t i = 0;
    while (i < last) {
        i = static_cast<std::int64_t>(mpeg2::nextStartCode(bytes.first(at(last) + 3), at(i)));
        // Staying below `last` keeps byte i + 5 readable for the header fields.
        if (i >= last) break;
        const std::uint8_t code = bytes[at(i) + 3];
        if (code == mpeg2::kGroupStartCode) groupStarts = true;
        if (code != mpeg2::kPictureStartCode) {
            ++i;
            continue;
        }
        if (open) {
            // Headers between the two pictures stay with the earlier piece.
            pieces.back().end = i;
            pieceStart = i;
        }
        MPEG2Piece piece;
        piece.start = pieceStart;
        piece.picture = i;
        // Ten bits across two bytes: 0x01 0x50 gives temporal reference 5 and coding type 2.
        piece.temporalReference = std::uint32_t {bytes[at(i) + 4]} << 2 | bytes[at(i) + 5] >> 6;
        piece.codingType = (bytes[at(i) + 5] >> 3) & 7;
        piece.startsGroup = groupStarts;
        groupStarts = false;
        mpeg2::PictureEnd end;
        end.failure = "no sequence extension";
        if (sequence) end = frameEnd(bytes, i, *sequence);
        if (end.end != 0) {
            piece.end = i + static_cast<std::int64_t>(end.end);
            piece.endRead = true;
            piece.gapEnd = nextOpeningStartCode(bytes, piece.end);
            piece.stuffingEnd = piece.end;
            while (piece.stuffingEnd < piece.gapEnd && bytes[at(piece.stuffingEnd)] == 0) ++piece.stuffingEnd;
            pieces.push_back(piece);
            open = false;
            // Resuming at the gap's end puts the headers found there into the next piece.
            pieceStart = i = piece.gapEnd;
            continue;
        }
        piece.failure = end.failure;
        pieces.push_back(piece);
        open = true;
        ++i;
    }
    if (open) pieces.back().end = size;
    return pieces;
}
