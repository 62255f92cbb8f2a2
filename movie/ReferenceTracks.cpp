/*
 * Reports what damage did to a reference's tracks and removes the sound tracks whose format is
 * unknown. The reports read the file without changing it; only the last step edits it, closing up
 * the list of sound tracks so that code after it can rely on the first entries being the usable
 * ones.
 */
#include "movie/ReferenceTracks.h"

#include "core/logging.h"
#include "movie/VideoClass.h"
#include "qt/records.h"

#include <algorithm>
#include <string>

namespace {

// Any handler type other than "vide" is called sound, so this suits only tracks already known to
// be one or the other.
std::string kindOf(const QTTrack& track)
{
    return fourchareq(track.handlerType, "vide") ? "video" : "sound";
}

void tellLostHandlers(const QTFile& file)
{
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        const QTTrack& track = file.tracks[i];
        if (track.handlerSource == HandlerSource::Handler) continue;
        const std::string by = track.handlerSource == HandlerSource::MediaHeader
                                   ? std::string("its media header")
                                   : "its sample format '" + codecText(track.format) + "'";
        VANTREL_LOG(Logger::WARNING, "reference track " << i + 1 << ": its handler (hdlr) cannot be read: read as "
                                                        << kindOf(track) << " by " << by);
    }
}

// A track nothing names is read as no kind of media.
void tellUnnamedTracks(const QTFile& file)
{
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        const QTTrack& track = file.tracks[i];
        // An unnamed track without chunks holds no media that could be missed, so it is passed
        // over silently.
        if (track.handlerType.isSet() || track.stcoCount == 0) continue;
        VANTREL_LOG(Logger::WARNING, "reference track " << i + 1
                                         << ": its handler (hdlr) cannot be read, nor does the rest of it tell its "
                                            "kind: left out");
    }
}

// Only warns: the video track stays in the file, unlike a sound track of unknown format.
void tellUnknownVideo(const QTFile& file)
{
    if (!file.videoTrack) return;
    const std::string codec = codecText(file.videoTrack->format);
    if (codecFamily(codec) != CodecFamily::Other) return;
    VANTREL_LOG(Logger::WARNING, "reference video track: sample format '" << codec
                                     << "' is none the tool can find: its pictures are not recovered");
}

// A sound track the tool cannot find the sound of is never written for a
// player to fail on; one whose sample entry is lost keeps its place, so that
// option -af can set its format.
bool soundKept(const QTTrack& track, std::uint32_t index)
{
    const std::string codec = codecText(track.format);
    const std::string name = "reference audio track " + std::to_string(index + 1);
    if (codec.empty()) {
        VANTREL_LOG(Logger::WARNING, name << ": its sample entry (stsd) cannot be read: its format is not known "
                                             "(set it with option -af)");
        return true;
    }
    if (isSoundFamily(codecFamily(codec))) return true;
    VANTREL_LOG(Logger::WARNING, name << ": sample format '" << codec << "' is none the tool can find: left out");
    return false;
}

// Closes the list up in place: AAC, unknown, PCM becomes AAC, PCM, null with a count of 2. The
// write position never passes the read position, so no entry is overwritten before it is read.
// Empty slots vanish too. Warnings number the tracks as they stood before this.
void leaveOutUnknownSound(QTFile& file)
{
    const std::uint32_t count = std::min<std::uint32_t>(file.audioTrackCount, QT_MAX_TRACKS);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        QTTrack* track = file.audioTracks[i];
        if (track && soundKept(*track, i)) file.audioTracks[kept++] = track;
    }
    // Clears the slots behind the kept tracks, which would otherwise still point to tracks that
    // were moved forward or left out.
    std::fill(file.audioTracks + kept, file.audioTracks + count, nullptr);
    file.audioTrackCount = kept;
}

}  // namespace

void checkReferenceTracks(QTFile& file)
{
    if (file.lostAtomHeaders > 0)
        VANTREL_LOG(Logger::WARNING, "reference: " << file.lostAtomHeaders
                                         << " damaged atom header(s) in its index: read on from the next atom found");
    if (file.headerlessTracks > 0)
        VANTREL_LOG(Logger::WARNING, "reference: " << file.headerlessTracks
                                         << " track(s) without a track header (tkhd): read for their media");
    tellLostHandlers(file);
    tellUnnamedTracks(file);
    tellUnknownVideo(file);
    leaveOutUnknownSound(file);
}
