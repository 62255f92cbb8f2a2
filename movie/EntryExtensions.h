#pragma once
// Which extensions of a reference's sample entry (colour, pixel aspect,
// clean aperture, field order, channel layout, bit rate...) a repair may
// write: those well formed for an entry of their kind, the first of each
// kind that may be there once. A malformed one would make players show the
// pictures or lay out the sound wrongly, or refuse the track.

#include "qt/fourchar.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>

class ExtensionJudge {
public:
    explicit ExtensionJudge(bool videoEntry) : m_videoEntry(videoEntry) {}

    // Why the atom (its header included) may not be written in the entry
    // after those judged before it; empty when it may.
    std::string fault(QTFOURCHAR type, std::span<const std::uint8_t> atom);

private:
    bool m_videoEntry;
    std::set<QTFOURCHAR> m_seen;
};
