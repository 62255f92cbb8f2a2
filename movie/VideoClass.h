#pragma once
// Codec codes as text, and the video class: the codec family that selects
// the analysers and the raw video form, decided once from the reference
// movie or the options, or by the analyser that finds the first picture.

#include "qt/codec_table.h"
#include "qt/fourchar.h"

#include <string>
#include <utility>

// A code typed on the command line as exactly four characters: a shorter
// text is padded with blanks, a longer one cut after the fourth character.
std::string fourCharacters(const std::string& text);

// The characters of a sample format up to its first zero byte.
std::string codecText(QTFOURCHAR code);

class VideoClass {
public:
    VideoClass() = default;
    VideoClass(CodecFamily family, std::string name)
        : m_family(family)
        , m_name(std::move(name))
    {
    }

    CodecFamily family() const { return m_family; }
    bool known() const { return m_family != CodecFamily::None; }
    // A still unknown class lets the analysers of every family take part.
    bool admits(CodecFamily family) const { return !known() || m_family == family; }
    // The code that names the class, for the log only.
    const std::string& name() const { return m_name; }

private:
    CodecFamily m_family = CodecFamily::None;
    std::string m_name;
};

// The video class of a codec: its aliases map to one family ('aivx' to
// 'avc1', the XDCAM codes to 'MPG2', the DV codes to 'dvc '), a code the
// table lacks is a class of its own. mpeg2Stream: the track's decoder
// configuration names MPEG-2 video, whatever its sample format says.
VideoClass videoClassOf(const std::string& codec, bool mpeg2Stream = false);

// The class an analyser finds its pictures to be.
VideoClass videoClassOf(CodecFamily family);
