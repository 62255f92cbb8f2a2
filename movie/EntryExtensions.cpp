#include "movie/EntryExtensions.h"

#include <string_view>

namespace {

std::uint32_t be32(std::span<const std::uint8_t> atom, std::size_t at)
{
    return static_cast<std::uint32_t>(atom[at]) << 24 | static_cast<std::uint32_t>(atom[at + 1]) << 16 |
           static_cast<std::uint32_t>(atom[at + 2]) << 8 | atom[at + 3];
}

enum class Entry { Picture, Sound, Either };

struct Kind {
    const char* type;
    std::uint32_t size;  // whole atom; 0 when it varies
    Entry entry;         // the entries it belongs in
    bool once;           // at most one in an entry
};

// The extensions players read; others are written as the reference has them.
constexpr Kind kKinds[] = {
    {"pasp", 16, Entry::Picture, true}, {"clap", 40, Entry::Picture, true}, {"fiel", 10, Entry::Picture, true},
    {"gama", 12, Entry::Picture, true}, {"colr", 0, Entry::Picture, false}, {"clli", 12, Entry::Picture, true},
    {"mdcv", 32, Entry::Picture, true}, {"chan", 0, Entry::Sound, true},    {"btrt", 20, Entry::Either, true},
};

const Kind* kindOf(QTFOURCHAR type)
{
    for (const Kind& kind : kKinds)
        if (fourchareq(type, kind.type)) return &kind;
    return nullptr;
}

// The fields the size alone does not check.
bool wellFormed(std::string_view type, std::span<const std::uint8_t> atom)
{
    if (type == "pasp") return be32(atom, 8) != 0 && be32(atom, 12) != 0;
    if (type == "clap") return be32(atom, 12) != 0 && be32(atom, 20) != 0 && be32(atom, 28) != 0 && be32(atom, 36) != 0;
    if (type == "colr") {
        if (atom.size() < 12) return false;
        const std::string_view colour(reinterpret_cast<const char*>(atom.data() + 8), 4);
        if (colour == "nclc") return atom.size() == 18;
        if (colour == "nclx") return atom.size() == 19;
        return atom.size() > 12;
    }
    if (type == "chan") {
        // Version and flags, a layout tag, a bitmap and the count of the
        // 20-byte channel descriptions that follow.
        if (atom.size() < 24) return false;
        return atom.size() - 24 >= std::uint64_t{be32(atom, 20)} * 20;
    }
    return true;
}

}  // namespace

std::string ExtensionJudge::fault(QTFOURCHAR type, std::span<const std::uint8_t> atom)
{
    const Kind* kind = kindOf(type);
    if (!kind) return {};
    if (kind->entry != Entry::Either && (kind->entry == Entry::Picture) != m_videoEntry)
        return m_videoEntry ? "has no place in a picture entry" : "has no place in a sound entry";
    if (atom.size() < 8 || (kind->size && atom.size() != kind->size) || !wellFormed(kind->type, atom))
        return "of " + std::to_string(atom.size()) + " bytes is malformed";
    if (!m_seen.insert(type).second && kind->once) return "is a second one";
    return {};
}
