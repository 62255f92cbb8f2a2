// The sample description: one video or sound entry built from the track.
#include "qt/records.h"
#include "qt/write_fields.h"

using namespace qtwrite;

namespace {

// Writes the stsd atom, which holds one sample entry. writeStsd writes the 16 bytes common to all
// entries, then the rest from kept bytes if the track has them, or else by handler type. Sound
// takes version 2 above 65535 Hz, version 1 when endian is 1, and version 0 otherwise. Codec atoms
// and the track's extra atoms follow the fixed fields inside the entry, so its size is patched
// last.
constexpr std::uint32_t kLargestClassicRate = 65535;  // the 16.16 rate field holds no more

// Core Audio format flags of a version-2 sound entry.
constexpr std::uint32_t kFlagSignedInteger = 0x4;
constexpr std::uint32_t kFlagBigEndian = 0x2;
constexpr std::uint32_t kFlagPacked = 0x8;

// Shared by versions 0 and 1. The rate goes into a 16.16 field, 48000 as 0xBB800000, so higher
// rates than 65535 must be sent to version 2 before this is called.
void writeClassicSoundFields(QTFile* file, std::uint16_t version, std::uint16_t channels, std::uint16_t sampleBits,
                             double sampleRate)
{
    put16(file, version, "audio.version");
    put16(file, 0, "audio.rev");
    put32(file, 0, "audio.vendor");
    put16(file, channels, "audio.channels");
    put16(file, sampleBits, "audio.samplesz");
    put16(file, 0, "audio.compressid");
    put16(file, 0, "audio.packetsz");
    putFix32(file, sampleRate, "audio.samplerate");
}

// Version 1: the little-endian form, with bytes per packet and frame.
void writeVersion1Sound(QTFile* file, const QTTrack* track)
{
    std::uint32_t bytesPerSample = track->sampleBits / 8;
    // The common field says 16 whatever the real depth; the fields below carry the true width.
    writeClassicSoundFields(file, 1, track->channels, 16, track->sampleRate);
    put32(file, 1, "v1.sampppacket");
    put32(file, bytesPerSample, "v1.bytesppacket");
    // At 24 bits a sample takes 3 bytes, so a stereo frame takes 6.
    put32(file, bytesPerSample * track->channels, "v1.bytespframe");
    put32(file, track->sampleBits == 8 ? 1 : 2, "v1.bytespsample");
}

// Version 2 holds the rate as a 64-bit float, so rates of 65536 Hz and more
// reach the reader whole.
void writeVersion2Sound(QTFile* file, const QTTrack* track)
{
    // A fixed sample size marks uncompressed sound. Otherwise the depth, flags and bytes per
    // packet are written as 0, and a packet holds sampleDuration frames, such as 1024.
    bool pcm = track->fixedSampleSize != 0;
    std::uint32_t flags = 0;
    if (pcm) {
        flags = kFlagPacked;
        // Samples of 8 bits get neither sign nor byte order. At 24 bits the flags come to 0xC when
        // endian is 1 and to 0xE when it is not.
        if (track->sampleBits > 8) flags |= kFlagSignedInteger | (track->endian == 1 ? 0 : kFlagBigEndian);
    }
    put16(file, 2, "audio.version");
    put16(file, 0, "audio.rev");
    put32(file, 0, "audio.vendor");
    put16(file, 3, "v2.always3");
    put16(file, 16, "v2.always16");
    put16(file, 0xFFFE, "v2.alwaysminus2");
    put16(file, 0, "v2.always0");
    put32(file, 0x00010000, "v2.always65536");
    // Length of the fixed part from the entry's size field on: 16 bytes from writeStsd and 56 from
    // this function. Readers look for the following atoms there, so adding or dropping a field
    // must change it.
    put32(file, 72, "v2.structsz");
    put64float(file, track->sampleRate, "v2.samplerate");
    put32(file, track->channels, "v2.channels");
    put32(file, 0x7F000000, "v2.res");
    put32(file, pcm ? track->sampleBits : 0, "v2.bitsperchan");
    put32(file, flags, "v2.formatflags");
    put32(file, pcm ? track->sampleBits / 8 * track->channels : 0, "v2.bytesppacket");
    put32(file, pcm ? 1 : track->sampleDuration, "v2.framesppacket");
}

// After the codec configuration, as movies hold them.
void writeEntryExtensions(QTFile* file, const QTTrack* track)
{
    for (const QTRawAtom& extension : track->entryExtensions) file->writeAtom(&extension);
}

}  // namespace

void QTFile::writeStsd(QTTrack* track)
{
    std::uint64_t start = beginAtom("stsd");
    putVersionFlags(this, 0, 0, "stsd.version", "stsd.flags");
    put32(this, 1, "stsd.entries");

    // The entry's frame is opened by hand because its type is a stored code and not a string; the
    // first endAtom below takes this level back.
    ++level;
    std::uint64_t entry = position;
    put32(this, 0, "stsd.entrysize");
    writeFourchar(track->format);
    putZeros(this, 6, "stsd.res");
    put16(this, 1, "stsd.dataref");
    // Kept bytes stand for everything after the data reference index, so the track's dimensions,
    // rate, codec atoms and extensions are not written beside them.
    const std::vector<std::uint8_t>& kept = track->sampleEntry.bytes;
    if (!kept.empty()) putBytes(this, kept.data(), static_cast<std::uint32_t>(kept.size()), "stsd.entry", QT_DUMP_TABLES);
    else if (fourchareq(track->handlerType, "vide")) writeVideoSampleEntry(track);
    else if (fourchareq(track->handlerType, "soun")) writeAudioSampleEntry(track);
    else writeDataSampleEntry(track);
    endAtom(entry, "stsd.entrysize");

    endAtom(start, "stsd.size");
}

// With no kept data the entry ends after its 16 common bytes.
void QTFile::writeDataSampleEntry(QTTrack* track)
{
    if (!track->dataEntry.empty())
        putBytes(this, track->dataEntry.data(), static_cast<std::uint32_t>(track->dataEntry.size()), "data.entry",
                 QT_DUMP_TABLES);
}

void QTFile::writeVideoSampleEntry(QTTrack* track)
{
    put16(this, 0, "video.version");
    put16(this, 0, "video.rev");
    put32(this, 0, "video.vendor");
    put32(this, 0, "video.tempoqual");
    put32(this, 512, "video.spatialq");
    put16(this, static_cast<std::uint16_t>(track->width), "video.width");
    put16(this, static_cast<std::uint16_t>(track->height), "video.height");
    putFix32(this, 72.0, "video.hres");
    putFix32(this, 72.0, "video.vres");
    put32(this, 0, "video.datasz");
    put16(this, 1, "video.framecount");
    // The compressor name is a length byte and 31 characters; all zeros make it an empty name.
    putZeros(this, 32, "video.compressor");
    put16(this, 24, "video.depth");
    put16(this, 0xFFFF, "video.coltableid");

    // The fixed fields end 86 bytes into the entry, 16 from writeStsd and 70 from above. Readers
    // expect the codec atoms from there on.
    writeHvcC(track);
    if (hevcLayout != 1) writeAvcC(track);
    writeEsds(track);
    writeEntryExtensions(this, track);
}

void QTFile::writeAudioSampleEntry(QTTrack* track)
{
    // Tested before the byte order, so that 96000 Hz sound with endian 1 also gets version 2;
    // version 1 could not hold its rate.
    if (track->sampleRate > kLargestClassicRate) {
        writeVersion2Sound(this, track);
        writeEsds(track);
        writeAtom(&track->damr);
        if (track->endian == 1) writeWave(track);
    } else if (track->endian == 1) {
        writeVersion1Sound(this, track);
        writeWave(track);
    } else {
        writeClassicSoundFields(this, 0, track->channels, track->sampleBits, track->sampleRate);
        writeEsds(track);
        writeAtom(&track->damr);
    }
    writeEntryExtensions(this, track);
}
