#include "qt/dump.h"
#include "qt/field_transfer.h"
#include "qt/read.h"
#include "qt/read_limit.h"
#include "qt/records.h"

#include <algorithm>
#include <new>

namespace {
constexpr std::int32_t kDeepestWalkedLevel = 21;

// 0 when the size cannot be learnt (a pipe, a device): nothing is read then.
std::uint64_t sizeOfFile(std::FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(file);
    fseeko(file, 0, SEEK_SET);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}
}  // namespace

QTFile* QTOpen(const std::string& path, std::uint32_t dumpMask, bool parse)
{
    return QTOpenStream(std::fopen(path.c_str(), "rb"), path, dumpMask, parse);
}

QTFile* QTOpenStream(std::FILE* handle, const std::string& path, std::uint32_t dumpMask, bool parse)
{
    if (!handle) {
        std::printf("QTOpen: cannot open file: %s\n", path.c_str());
        return nullptr;
    }
    QTFile* file = new (std::nothrow) QTFile(path, handle, 'r', dumpMask);
    if (!file) {
        std::fclose(handle);
        return nullptr;
    }
    file->readLimit = sizeOfFile(handle);
    file->reads.setFileSize(file->readLimit);
    if (parse) {
        file->seek(0);
        file->parseContainer(UINT64_MAX, false);
    }
    return file;
}

void QTFile::parseContainer(std::uint64_t size, bool skipHeader)
{
    std::uint64_t begin = position + (skipHeader ? 8 : 0);
    std::uint64_t end = size > UINT64_MAX - position ? UINT64_MAX : position + size;
    walkAtoms(begin, end);
}

// Walks the atoms in [begin, end). No walk leaves its parent and every step
// moves forward.
void QTFile::walkAtoms(std::uint64_t begin, std::uint64_t end)
{
    if (level >= kDeepestWalkedLevel) {
        std::printf("parseContainer error: atom level too high\n");
        return;
    }
    ++level;
    ReadLimitScope parent(this, end);
    end = std::min(end, readLimit);
    const QTFOURCHAR mdat = mkfourchar("mdat"), moov = mkfourchar("moov"), meta = mkfourchar("meta"),
                     damrType = mkfourchar("damr"), trak = mkfourchar("trak"),
                     mdia = mkfourchar("mdia"), tapt = mkfourchar("tapt");

    for (std::uint64_t cursor = begin; cursor < end;) {
        seek(cursor);
        std::uint32_t size32 = 0;
        if (!rw32be(this, &size32, "atom.size", QT_DUMP_HEADERS) || size32 == 0) break;
        QTFOURCHAR type{};
        if (!rw(this, type.bytes, 4, "atom.type", QT_DUMP_HEADERS)) break;
        std::uint64_t header = 8;
        std::uint64_t size = size32;
        if (size32 == 1) {
            if (!rw64be(this, &size, "atom.exsize", QT_DUMP_HEADERS) || size == 0) break;
            header = 16;
        }
        // A size that wraps or is below its header ends the level; one that
        // claims more than the parent or the file holds is cut to what is there.
        if (size < header || size > UINT64_MAX - cursor) break;
        dumpfourchar(this, type);
        size = std::min(size, end - cursor);

        if (type == mdat) {
            if (mdatOffset && moovOffset) break;
            mdatOffset = cursor + header;
        }
        if (type == moov) {
            if (moovOffset) break;
            moovOffset = cursor + header;
        }
        // A track header comes before the media it describes.
        if (type == mdia && !currentTrack) ++headerlessTracks;
        seek(cursor);
        ReadLimitScope atom(this, cursor + size);
        if (type == meta) {
            if (size >= header + 4) walkAtoms(cursor + header + 4, cursor + size);
        } else if (type == trak) {
            walkTrak(cursor + header, cursor + size);
        } else if (containers.count(type)) {
            if (type == tapt && currentTrack) keepAtom(currentTrack->apertures, cursor, cursor + size);
            walkAtoms(cursor + header, cursor + size);
        } else if (auto reader = readers.find(type); reader != readers.end()) {
            (this->*(reader->second))();
        } else if (type == damrType && currentTrack) {
            readAtom(&currentTrack->damr);
        }
        cursor += size;
    }
    --level;
}

void QTFile::walkTrak(std::uint64_t begin, std::uint64_t end)
{
    // The track record is made by the track header: without one the trak's
    // atoms describe no track, least of all the one before it.
    currentTrack = nullptr;
    walkAtoms(begin, end);
    currentTrack = nullptr;
}

void QTFile::keepAtom(QTRawAtom& atom, std::uint64_t start, std::uint64_t end)
{
    atom = {};
    if (end - start < 8 || end - start > QT_RAW_ATOM_MAX || !seek(start)) return;
    QTRawAtom read{};
    if (!rw32be(this, &read.size, nullptr, 0) || !rw(this, read.type.bytes, 4, nullptr, 0)) return;
    if (read.size != end - start) return;
    read.data.resize(read.size - 8);
    if (!rw(this, read.data.data(), read.size - 8, nullptr, 0)) return;
    atom = std::move(read);
}

std::uint64_t QTFile::atomEnd(std::uint64_t start, std::uint64_t storedSize) const
{
    if (storedSize < 8 || storedSize > UINT64_MAX - start) return readLimit;
    return std::min(start + storedSize, readLimit);
}

std::uint64_t QTFile::bytesLeftBefore(std::uint64_t end) const
{
    return position < end ? end - position : 0;
}
