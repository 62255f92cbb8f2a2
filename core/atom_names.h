#pragma once
// The container and index atom names the scan looks for in a recording's
// bytes, all in one place. Each search keeps its own choice of names: a
// named set here for each, in the order it tests them.

namespace atom_names {

// Four letters and the terminating zero, as the searches take them.
using Name = char[5];

inline constexpr Name movieIndex = "moov";
inline constexpr Name mediaData = "mdat";
inline constexpr Name fileType = "ftyp";

// What ends one recording's media data or opens the next one's: where the
// sound of a gap stops.
inline constexpr Name recordingBounds[] = {"moov", "ftyp", "wide", "free", "mdat"};
// What a new recording leaves behind; its index last, watched apart.
inline constexpr Name newRecordingTraces[] = {"mdat", "ftyp", "ctts", "stsc", "stco", "stsz", "moov"};
// The atoms an atom dump finds and logs; each holds a 't'.
inline constexpr Name loggedAtoms[] = {"ftyp", "mdat", "ctts", "stsc", "stco", "stsz", "stss", "stps"};
// The atoms of a movie index (and the H.265 sample entry) that media bytes
// hardly ever hold twice close together.
inline constexpr Name indexAtoms[] = {"moov", "mdat", "HEVC", "hvcC", "trak", "tkhd", "mdia", "mdhd", "hvc1",
    "stsz", "ctts", "stco", "co64"};
// Where a new recording's media data begins, alone.
inline constexpr Name mediaDataAlone[] = {"mdat"};

} // namespace atom_names
