#pragma once
// Recognition and log lines of the container atoms that survive in raw
// bytes: the seven types the atom scanner knows, the cheap search for them and
// the lines it writes for each, reading only the bytes it is given.

#include <cstdint>
#include <map>
#include <string>

// The known atom types with their descriptions; nothing else is recognised.
class AtomDictionary {
public:
    AtomDictionary();
    // The description of a known type, or null.
    const std::string* describe(const std::string& type) const;

private:
    std::map<std::string, std::string> m_entries;
};

// Bytes the scanner's probe ever reads at one position: a 16-byte header and
// ten sample-to-chunk entries of 12 bytes.
constexpr std::uint32_t kAtomProbeBytes = 136;
// Bytes a position needs before any of them is looked at.
constexpr std::uint32_t kAtomHeaderBytes = 8;

// Bytes 4 and 5 in 'a'..'z', bytes 6 and 7 in '0'..'z': the shape every known
// type has. `p` must have 8 bytes.
bool hasAtomTypeShape(const std::uint8_t* p);
// Whether the type is one of the five sample tables the scanner collects.
bool isSampleTableType(const std::string& type);

// The first of the `count` positions of `window` whose bytes 4 to 7 spell a
// known type and that have 8 bytes readable (of `available` from window on),
// or `count` when there is none.
std::uint32_t findKnownAtomType(const std::uint8_t* window, std::uint32_t count, std::uint32_t available);

// Whether a known atom starts at the position (of `available` bytes from
// `window` on, never read past): then `type` holds it, and its header line
// and, for a sample table, its table lines are logged.
bool recogniseAtom(const AtomDictionary& dictionary, std::string& type, std::int64_t offset,
                   const std::uint8_t* window, std::uint32_t available);
