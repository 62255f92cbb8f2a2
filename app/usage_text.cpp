/*
 * Prints the program's help in three parts: a title line, the option help that the Options object
 * prints itself, and a fixed tail of examples, codec names and commands. Title and tail are plain
 * strings kept here, so a change to the codecs or to an option used in the example has to be
 * carried into them by hand. The tail is printed in array order, one line per entry, with empty
 * strings as blank lines.
 */
#include "app/option_table.h"

#include <iostream>

namespace {

const char* const usageTitle =
    "vantrel - parse (broken) .mov/.mp4 file and dump raw video/audio data, or create a new repaired movie file";

// Fixed text after the help section; not derived from the analysers.
const char* const usageTail[] = {
    "",
    "example usage",
    "  vantrel -i broken.mp4 -o repaired.mp4 -fps 29.97",
    "",
    "supported codecs",
    "  'apco', 'ap4h',          Apple ProRes Codec",
    "  'apch', 'apcn', 'apcs'   ",
    "  'icod'                   Apple Intermediate Codec",
    "  'MPG2', 'xdvc'           MPEG-2",
    "  'mp4v'                   MPEG-4           (ISO 14496-14)",
    "  'avc1', 'aivx'           MPEG-4 AVC/H.264 (ISO 14496-15)",
    "  'jpeg'                   Motion JPEG",
    "  'dvc ', 'dvpp', 'dvhp'   DVCPRO",
    "  'twos', 'sowt', 'raw',   ",
    "  'lpcm', 'in24'           PCM",
    "  'mp4a'                   MPEG-4 AAC",
    "",
    "playing repaired files",
    "  play raw PCM ('sowt'):  mplayer -rawaudio samplesize=2:channels=2:rate=48000 -demuxer rawaudio audio.pcm",
    "  play raw PCM ('twos'):  mplayer -rawaudio samplesize=2:channels=2:rate=48000:format=0x10001 -demuxer rawaudio audio.pcm",
    "  play raw AAC:  mplayer -vc null -vo null -demuxer rawaudio -rawaudio rate=48000:format=0xff -ac faad audio.aac",
    "  play raw MPEG-2:  mplayer -demuxer 1 video.m2v",
    "  play raw MPEG-4:  mplayer video.264",
    "",
    "converting files",
    "  Mux raw to MPEG-4:  ffmpeg -f mp4 -b 9000k -ab 128 -i video.264 -i audio.aac movie.mp4",
    "  Encode to AVI: mencoder repaired.mp4 -ovc lavc -lavfopts format=mp4 -oac mp3lame -o output.avi",
    "  Encode to mp4: ffmpeg -i repaired.mp4 -f mp4 -b 9000k -ab 128 -ar 44100 -y output.mp4",
    "",
};

}

void printUsageText(const Options& options)
{
    // std::endl flushes, so the title is out before printHelp() writes.
    std::cout << usageTitle << std::endl;
    options.printHelp();
    // Each entry needs its comma: adjacent literals are joined, which would merge two lines.
    for (const char* line : usageTail)
        std::cout << line << std::endl;
}
