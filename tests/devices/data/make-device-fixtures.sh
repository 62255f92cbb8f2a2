#!/usr/bin/env bash
# Makes the device fixtures from the recordings real devices wrote (their
# sources and terms: FIXTURES.md): for each device NAME.rec.EXT, a recording
# as the camera leaves it (its first chunks from the start of the media data,
# moov last, for the test to cut off), and NAME.ref.EXT, a reference (another
# window of the same file, opening at a key picture, moov where the device
# put it). Nothing is re-encoded: trim-movie.py keeps the chunks of each
# window byte for byte and writes the index anew; check-device-fixtures.py
# then holds every fixture to its source, sample by sample, and decodes it.
#   make-device-fixtures.sh [RECORDINGS]   (default /work/shared/real; needs python3, ffmpeg)
# Windows are named by samples: FORMAT#N is where sample N (from 0) of that
# track begins, FORMAT#N+ where it ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
real=${1:-/work/shared/real}
trim=$here/../../support/trim-movie.py

# fixture NAME EXT ROLE SOURCE_ROLE MOOV WINDOW...
fixture() {
  local name=$1 ext=$2 role=$3 from=$4 moov=$5
  shift 5
  python3 "$trim" "$real/$name.$from.$ext" "$here/$name.$role.$ext" "$@" --moov "$moov"
  checks+=("$here/$name.$role.$ext" "$real/$name.$from.$ext")
}
checks=()
rm -f "$here"/*.rec.* "$here"/*.ref.*

# GoPro: a 16-byte 'fdsc' sample in front of every sample, each its own chunk,
# and the timecode's one sample after the first picture. The references
# hold the head of the file (its two larger 'fdsc' samples), the timecode
# sample and, from the middle of the file, a 'gpmd' sample with the group of
# pictures after it: no picture or sound of the recording.
# HERO7: pictures 0-119 (88 and 119 among them), 5 'gpmd' samples; up to the
# 'fdsc' in front of picture 120. Reference: key picture 270 and two more.
fixture gopro_hero7 mp4 rec rec last start..fdsc#315
fixture gopro_hero7 mp4 ref rec source start..avc1#0 tmcd#0..tmcd#0+ fdsc#704..fdsc#712
# HERO5 (an access unit delimiter, an SEI and one slice a picture): pictures
# 0-63, the 'gpmd' samples in front of pictures 30 and 60. Reference: key
# picture 240 and its group of pictures.
fixture gopro_hero5 mp4 rec rec last start..fdsc#169
fixture gopro_hero5 mp4 ref rec source start..avc1#0 tmcd#0..tmcd#0+ fdsc#625..fdsc#646

# Apple's writers put two seconds of sound ahead of the first picture and end
# the sound well before the pictures, so a recording cut short holds more
# sound than pictures, as the device leaves it; and the reference is the
# start of the file, laid out as every recording of the device starts.
# iPhone 6: pictures 0-59, every AAC frame and both 'mebx' tracks; the
# reference pictures 0-29.
fixture iphone6 mov rec rec last start..avc1#60
fixture iphone6 mov ref rec source start..avc1#30
# Core Media H.264: pictures 0-14 and the sound chunks before picture 15; the
# reference (moov in front) pictures 0-2.
fixture coremedia_faststart mp4 rec rec last start..avc1#15
fixture coremedia_faststart mp4 ref ref source start..avc1#3
# Core Media H.265 with B pictures: pictures 0-23 (18-23 among them), every
# AAC chunk and the two 'mebx' samples; the reference (moov in front)
# pictures 0-7 (its edit starts past the seventh) and the same 'mebx' samples.
fixture coremedia_hevc mp4 rec rec last start..hvc1#24
fixture coremedia_hevc mp4 ref ref source start..hvc1#8 mebx#0..mebx.2#0+

# Small enough to keep whole as the recording; each has one key picture, so
# the reference is the file's start too. Samsung: its 'sefd' trailer stays,
# before the moov; its reference holds pictures 0-39 (with fewer, ffmpeg
# guesses a picture rate that gives two pictures one time).
fixture samsung_slowmo mp4 rec rec last start..end
fixture samsung_slowmo mp4 ref rec source start..avc1#40
fixture iphone12pro_hevc mp4 rec rec last start..end
fixture iphone12pro_hevc mp4 ref rec source start..hvc1#5 mebx#0..mebx.3#5

# Pixel: the first pictures, then key picture 56 with the 'mett' samples of
# the pictures kept, picture 57, the second track's still and the last
# 'mett' samples; its reference two pictures from key picture 28 and the
# same still (the file holds one).
fixture pixel_motion mp4 rec rec last start..hvc1#3 hvc1#55+..mett#3 mett#56..end
fixture pixel_motion mp4 ref rec source hvc1#27+..hvc1#30 mett#28..mett#30 hvc1.2#0..end

python3 "$here/check-device-fixtures.py" "${checks[@]}"
