/*
 * Finds known container atoms in raw bytes and logs them. findKnownAtomType picks the next
 * position worth trying; recogniseAtom then judges a position by a cheap shape test and the
 * dictionary, and logs the header and, for a sample table, its first entries. The search goes by
 * kKnownTypes and the recognition by AtomDictionary, so a type must stand in both lists to be
 * found and logged. Counts and sizes come from raw data, so they are never trusted to set how far
 * is read.
 */
#include "analysers/atoms/AtomLog.h"

#include "core/atom_names.h"
#include "core/byte_helpers.h"
#include "core/logging.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <iomanip>

namespace {

constexpr const auto& kKnownTypes = atom_names::loggedAtoms;
constexpr std::uint32_t kEntriesLogged = 10;

bool inRange(std::uint8_t byte, std::uint8_t low, std::uint8_t high)
{
    return byte >= low && byte <= high;
}

// Where a table's fields stand, from the first byte of the atom.
struct TableLayout {
    std::uint32_t countAt;
    std::uint32_t entriesAt;
    std::uint32_t entrySize;
};

// The 8-byte header and 4 bytes of version and flags put the count at 12. In 'stsz' the uniform
// size stands there instead, which moves the count to 16 and the entries to 20. A type not named
// here gets the last layout.
TableLayout layoutOf(const std::string& type)
{
    if (type == "stsc") return {12, 16, 12};
    if (type == "stsz") return {16, 20, 4};
    if (type == "ctts") return {12, 16, 8};
    return {12, 16, 4};  // stco, stss, stps
}

void logTableLine(const std::string& type, const std::uint8_t* p, std::uint32_t count)
{
    const unsigned version = p[8];
    if (type == "stsc")
        VANTREL_LOG(Logger::INFO, "stsc [" << type << "] version " << version << ", entries " << count);
    else if (type == "stco")
        VANTREL_LOG(Logger::INFO, "stco version " << version << ", entries " << count);
    else if (type == "stsz")
        VANTREL_LOG(Logger::INFO, "stsz version " << version << ", uniform size " << readBE32(p + 12) << ", entries "
                                                  << count);
    else if (type == "stss" || type == "stps")
        VANTREL_LOG(Logger::INFO, type << " entries " << count);
    else
        VANTREL_LOG(Logger::INFO, "ctts entries " << count);
}

// Reads exactly the entry size that layoutOf gives for the type: 12 bytes for 'stsc', 8 for
// 'ctts', 4 for the others.
void logEntry(const std::string& type, std::uint32_t index, const std::uint8_t* entry)
{
    using std::setw;
    if (type == "stsc")
        VANTREL_LOG(Logger::INFO, "stsc ENTRY - first chunk " << setw(8) << readBE32(entry)
                                                              << ",  samples per chunk " << setw(8)
                                                              << readBE32(entry + 4) << ",  sample desc id "
                                                              << setw(8) << readBE32(entry + 8));
    else if (type == "stco")
        VANTREL_LOG(Logger::INFO, "stco ENTRY - offset#" << index << " - " << setw(8) << readBE32(entry));
    else if (type == "stsz")
        VANTREL_LOG(Logger::INFO, "stsz ENTRY - sample size#" << index << " - " << setw(8) << readBE32(entry));
    else if (type == "stss")
        VANTREL_LOG(Logger::INFO, "stss ENTRY - sync sample#" << index << " - " << setw(8) << readBE32(entry));
    else if (type == "stps")
        VANTREL_LOG(Logger::INFO, "stps ENTRY - partial sync sample#" << index << " - " << setw(8)
                                                                      << readBE32(entry));
    else
        VANTREL_LOG(Logger::INFO, "ctts ENTRY entry#" << index << " - " << setw(8) << readBE32(entry) << " -> "
                                                      << setw(8) << readBE32(entry + 4));
}

}  // namespace

AtomDictionary::AtomDictionary()
    : m_entries{
        {"ftyp", "QT Filetype"},
        {"mdat", "QT Movie Data"},
        {"ctts", "QT Composition offset list"},
        {"stsc", "QT Sample Sample-to-chunk"},
        {"stco", "QT Sample Chunk offset"},
        {"stsz", "QT Sample Size"},
        {"stss", "QT Sync sample"},
        {"stps", "QT Partial sync sample"},
    }
{
}

// The pointer leads into the map, which does not change after construction, so it holds as long as
// the dictionary lives.
const std::string* AtomDictionary::describe(const std::string& type) const
{
    const auto found = m_entries.find(type);
    return found == m_entries.end() ? nullptr : &found->second;
}

bool hasAtomTypeShape(const std::uint8_t* p)
{
    return inRange(p[4], 'a', 'z') && inRange(p[5], 'a', 'z') && inRange(p[6], '0', 'z') && inRange(p[7], '0', 'z');
}

bool isSampleTableType(const std::string& type)
{
    return type == "stsc" || type == "stco" || type == "stsz" || type == "ctts" || type == "stss" ||
           type == "stps";
}

namespace {

// Every known type holds a 't': memchr finds it far faster than a look at
// each position, and it is rare in media data. Where a type's first 't'
// stands among its letters tells which position it may belong to.
constexpr char kAnchor = 't';
constexpr std::uint32_t kTypeLetters = 4;
// Must ascend: the first element serves as the earliest place, the last one as the latest.
constexpr std::uint32_t kAnchorPlaces[] = {1, 3};  // "ftyp", "ctts", "stsc", "stco", "stsz", "stss", "stps"; "mdat"
constexpr std::uint32_t kEarliestAnchor = kAnchorPlaces[0];
constexpr std::uint32_t kLatestAnchor = std::end(kAnchorPlaces)[-1];

// 'stsz' gives 1 and 'mdat' gives 3. A type without the anchor gives 4, which is no place, so the
// assertion below stops the build; so does a first 't' at 0 or 2 until kAnchorPlaces names that
// place.
constexpr bool firstAnchorAtAPlace(const char* type)
{
    const std::uint32_t at = static_cast<std::uint32_t>(std::find(type, type + kTypeLetters, kAnchor) - type);
    return std::find(std::begin(kAnchorPlaces), std::end(kAnchorPlaces), at) != std::end(kAnchorPlaces);
}
static_assert(std::all_of(std::begin(kKnownTypes), std::end(kKnownTypes), firstAnchorAtAPlace),
              "the search would miss a known type");

bool isKnownType(const std::uint8_t* letters)
{
    return std::any_of(std::begin(kKnownTypes), std::end(kKnownTypes),
                       [letters](const char* type) { return std::memcmp(letters, type, kTypeLetters) == 0; });
}

}  // namespace

std::uint32_t findKnownAtomType(const std::uint8_t* window, std::uint32_t count, std::uint32_t available)
{
    if (available < kAtomHeaderBytes) return count;
    // Positions whose 8 bytes are all readable.
    const std::uint32_t last = std::min(count, available - kAtomHeaderBytes + 1);
    // Each anchor letter names the positions whose type it may belong to;
    // the letters come in order, and once one lies past every place it could
    // take for the earliest position found, none after it can do better.
    constexpr std::uint32_t typeAt = kAtomHeaderBytes - kTypeLetters;
    // Starting at `last` stands for nothing found and keeps out positions without a whole header.
    // With count 100 and 50 bytes available `last` is 43: position 42 is the final one, its header
    // ending at byte 49.
    std::uint32_t found = last;
    const std::uint8_t* from = window + typeAt + kEarliestAnchor;
    // The anchor of the last position's type lies inside its 8 bytes.
    const std::uint8_t* const end = window + last + typeAt + kLatestAnchor;
    while (from < end) {
        const auto* letter = static_cast<const std::uint8_t*>(std::memchr(from, kAnchor, static_cast<std::size_t>(end - from)));
        if (!letter) break;
        const auto anchorAt = static_cast<std::uint32_t>(letter - window);
        // With a find at 15, an anchor at 21 could still name position 14 through place 3, but one
        // at 22 names 15 at best.
        if (anchorAt >= found + typeAt + kLatestAnchor) break;
        for (const std::uint32_t place : kAnchorPlaces) {
            // Near the start a place may point before the window: an anchor at 5 means position 0
            // for place 1, but would wrap around for place 3.
            if (anchorAt < typeAt + place) continue;
            const std::uint32_t position = anchorAt - typeAt - place;
            // Comparing first also keeps the read in bounds: `found` never exceeds `last`, so the
            // letters of an earlier position are all available.
            if (position < found && isKnownType(window + position + typeAt)) found = position;
        }
        from = letter + 1;
    }
    return found < last ? found : count;
}

namespace {

// The header line; the 64-bit size is read only when 16 bytes are there.
void logAtomHeader(const std::string& type, const std::string& description, std::int64_t offset,
                   const std::uint8_t* p, std::uint32_t readable)
{
    if (!Logger::enabled(Logger::INFO)) return;
    std::uint64_t size = readBE32(p);
    // The value 1 marks an atom whose real size follows the type in 64 bits. When those bytes are
    // cut off, the line shows 1.
    if (size == 1 && readable >= 16) size = readBE64(p + 8);
    const char* head = type == "ftyp"   ? "ftyp found at "
                       : type == "mdat" ? "mdat found at "
                       : type == "stco" ? "stco        found at "
                       : type == "stsz" ? "stsz        found at "
                       : type == "ctts" ? "ctts        found at "
                       : type == "stss" ? "stss        found at "
                                        : nullptr;
    if (head)
        VANTREL_LOG(Logger::INFO, head << std::setw(10) << offset << " - " << description << " - " << size << "b");
    else
        VANTREL_LOG(Logger::INFO, "stsc [" << type << "] found at " << std::setw(10) << offset << " - " << description
                                           << " - " << size << "b");
}

// The table line and up to ten entry lines, of the fields inside the bytes.
void logTableAtom(const std::string& type, const std::uint8_t* p, std::uint32_t readable)
{
    if (!Logger::enabled(Logger::INFO)) return;
    const TableLayout layout = layoutOf(type);
    // 'stsz' needs 20 bytes and the other tables 16. The check also covers logTableLine, whose
    // version byte and uniform size stand before the count.
    if (readable < layout.countAt + 4) return;
    const std::uint32_t count = readBE32(p + layout.countAt);
    logTableLine(type, p, count);
    // Whole entries only: 136 bytes hold (136 - 16) / 12 = 10 of 'stsc', and an entry cut off by
    // the end is left out.
    const std::uint32_t readableEntries = (readable - std::min(readable, layout.entriesAt)) / layout.entrySize;
    const std::uint32_t logged = std::min({count, kEntriesLogged, readableEntries});
    for (std::uint32_t i = 0; i < logged; ++i) logEntry(type, i, p + layout.entriesAt + i * layout.entrySize);
    // Goes by the count stored in the table, so the mark can also follow fewer than ten entry
    // lines.
    if (count > kEntriesLogged) VANTREL_LOG(Logger::INFO, type << " ENTRY - [...]");
}

}  // namespace

bool recogniseAtom(const AtomDictionary& dictionary, std::string& type, std::int64_t offset,
                   const std::uint8_t* window, std::uint32_t available)
{
    if (available < kAtomHeaderBytes || !hasAtomTypeShape(window)) return false;
    // Written before the lookup, so `type` changes even when the result is false; it names a known
    // atom only after true.
    type.assign(reinterpret_cast<const char*>(window) + 4, 4);
    const std::string* description = dictionary.describe(type);
    if (!description) return false;
    const std::uint32_t readable = std::min(available, kAtomProbeBytes);
    logAtomHeader(type, *description, offset, window, readable);
    if (isSampleTableType(type)) logTableAtom(type, window, readable);
    return true;
}
