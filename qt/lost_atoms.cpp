// Past a damaged atom header in a movie's index: the atoms after it still
// describe the movie, and each is found again by its type.

#include "qt/field_transfer.h"
#include "qt/records.h"

#include <algorithm>
#include <vector>

namespace {
constexpr std::uint64_t kSearchPiece = 0x10000;
constexpr std::uint64_t kHeaderBytes = 8;

std::uint32_t be32At(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
}  // namespace

bool QTFile::isKnownAtom(QTFOURCHAR type) const
{
    return readers.count(type) > 0 || containers.count(type) > 0 || type == mkfourchar("meta");
}

std::uint64_t QTFile::nextKnownAtom(std::uint64_t from, std::uint64_t end)
{
    std::vector<std::uint8_t> piece;
    // Pieces overlap by a header less one byte, so no header is split.
    for (std::uint64_t at = from; at < end && end - at >= kHeaderBytes; at += kSearchPiece) {
        const std::uint64_t length = std::min(end - at, kSearchPiece + kHeaderBytes - 1);
        piece.assign(static_cast<std::size_t>(length), 0);
        seek(at);
        if (!rw(this, piece.data(), static_cast<std::uint32_t>(length), nullptr, 0)) return end;
        for (std::size_t i = 0; i + kHeaderBytes <= piece.size(); ++i) {
            QTFOURCHAR type{};
            std::copy_n(piece.data() + i + 4, 4, type.bytes);
            if (be32At(piece.data() + i) >= kHeaderBytes && isKnownAtom(type)) return at + i;
        }
    }
    return end;
}
