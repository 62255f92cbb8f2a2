#pragma once
// Codec codes as text, and the codec family (video class) that selects the
// analysers and the raw video form.

#include "qt/fourchar.h"

#include <string>

// A code typed on the command line as exactly four characters: a shorter
// text is padded with blanks, a longer one cut after the fourth character.
std::string fourCharacters(const std::string& text);

// The characters of a sample format up to its first zero byte.
std::string codecText(QTFOURCHAR code);

// The video class of a codec: its aliases map to one family ('aivx' to
// 'avc1', the XDCAM codes to 'MPG2', the DV codes to 'dvc '), anything else
// is its own class. mpeg2Stream: the track's decoder configuration names
// MPEG-2 video, whatever its sample format says.
std::string videoClassOf(const std::string& codec, bool mpeg2Stream = false);
