// The codec configuration below a sample entry, written from the records as
// held. Counts and lengths are checked against the record's slots again, so
// nothing is ever written from past the end of a slot.
#include "qt/records.h"
#include "qt/write_fields.h"

#include <algorithm>

using namespace qtwrite;

namespace {

// One length-prefixed parameter set; a length beyond its slot or the bytes
// it holds is cut to them.
void writeParameterSet(QTFile* file, const std::vector<std::uint8_t>& slot, std::uint32_t slotSize,
                       std::uint16_t length, const char* lengthLabel, const char* dataLabel)
{
    // The prefix is taken from the span that follows, not from the record's length, so a reader
    // steps over exactly the bytes written. With a slot of 64 bytes, a length of 100 gives at most
    // 64 in both places.
    std::span<const std::uint8_t> held = slotBytes(slot, std::min<std::uint32_t>(length, slotSize));
    put16(file, static_cast<std::uint16_t>(held.size()), lengthLabel);
    putBytes(file, held.data(), static_cast<std::uint32_t>(held.size()), dataLabel);
}

}  // namespace

void QTFile::writeAvcC(QTTrack* track)
{
    const QTAvcConfig& config = track->avcC;
    // An empty first picture parameter set stands for a track without this configuration. The test
    // comes before beginAtom, so no empty atom is left in the file.
    if (config.ppsLength[0] == 0) return;
    std::uint64_t start = beginAtom("avcC");
    put8(this, config.version, "avcC.cfgver");
    put8(this, config.profile, "avcC.avcprofind");
    put8(this, config.profileCompatibility, "avcC.profcomp");
    put8(this, config.level, "avcC.avclevind");
    put8(this, config.lengthSizeMinusOne, "avcC.lenminusone");
    put8(this, config.spsCount, "avcC.numsps");
    // The low five bits hold the count, while the byte itself went out unmasked: 0xE1 is written
    // as it is and one set follows.
    for (std::uint32_t i = 0; i < (config.spsCount & 31u); ++i)
        writeParameterSet(this, config.sps[i], QT_SPS_SLOT, config.spsLength[i], "avcC.spslen", "avcC.sps");
    // The limited count is both written and looped over, so the number in the file matches the
    // sets after it.
    std::uint8_t ppsCount = static_cast<std::uint8_t>(std::min<std::uint32_t>(config.ppsCount, QT_MAX_PPS));
    put8(this, ppsCount, "avcC.numpps");
    for (std::uint32_t i = 0; i < ppsCount; ++i)
        writeParameterSet(this, config.pps[i], QT_PPS_SLOT, config.ppsLength[i], "avcC.ppslen", "avcC.pps");
    endAtom(start, "avcC.size");
}

void QTFile::writeHvcC(QTTrack* track)
{
    const QTHevcConfig& config = track->hvcC;
    // Without arrays there is no configuration to write, and the atom is never begun.
    if (config.arrayCount == 0) return;
    std::uint64_t start = beginAtom("hvcC");
    put8(this, config.version, "hvcC.cfgver");
    put8(this, config.profile, "hvcC.profind");
    // Held as plain bytes and copied in their order, unlike the 16-bit frame rate below, which
    // goes through the big-endian transfer.
    putBytes(this, config.profileCompatibility, 4, "hvcC.profcomp");
    putBytes(this, config.constraints, 6, "hvcC.constr");
    put8(this, config.level, "hvcC.levind");
    putBytes(this, config.spatialSegmentation, 2, "hvcC.spatseg");
    put8(this, config.parallelismType, "hvcC.paraltyp");
    put8(this, config.chromaFormat, "hvcC.chromaidc");
    put8(this, config.bitDepthLuma, "hvcC.luma8");
    put8(this, config.bitDepthChroma, "hvcC.chroma8");
    put16(this, config.avgFrameRate, "hvcC.aframerate");
    put8(this, config.lengthSizeMinusOne, "hvcC.lenminusone");
    std::uint8_t arrays = static_cast<std::uint8_t>(std::min<std::uint32_t>(config.arrayCount, QT_MAX_HEVC_ARRAYS));
    put8(this, arrays, "hvcC.numarr");
    for (std::uint32_t j = 0; j < arrays; ++j) {
        put8(this, config.nalType[j], "hvcC.naltype");
        // Limited before it is written, for the same reason as the array count: a reader relies on
        // it to find where the next array starts.
        std::uint16_t units = static_cast<std::uint16_t>(std::min<std::uint32_t>(config.nalCount[j], QT_MAX_HEVC_UNITS));
        put16(this, units, "hvcC.numnalus");
        for (std::uint32_t k = 0; k < units; ++k)
            writeParameterSet(this, config.nalUnit[j][k], QT_HEVC_UNIT_SLOT, config.nalLength[j][k], "hvcC.nallen",
                              "hvcC.nalunit");
    }
    endAtom(start, "hvcC.size");
}

void QTFile::writeEsds(QTTrack* track)
{
    // The length is what slotBytes yields for the record, and 0 leaves the atom out. Version and
    // flags are written separately, so the payload must begin after them.
    std::uint32_t length = static_cast<std::uint32_t>(slotBytes(track->esds, track->esdsLength).size());
    if (length == 0) return;
    std::uint64_t start = beginAtom("esds");
    putVersionFlags(this, 0, 0, "esds.version", "esds.flags");
    putBytes(this, track->esds.data(), length, "esds.payload");
    endAtom(start, "esds.size");
}

void QTFile::writeWave(QTTrack* track)
{
    std::uint64_t start = beginAtom("wave");
    writeFrma(track);
    writeEnda(track);
    // A bare header of 8 bytes closes the list of atoms inside wave, so it has to come last. Size
    // 8 is the smallest writeAtom accepts, and it needs no data.
    QTRawAtom terminator{};
    terminator.size = 8;
    writeAtom(&terminator);
    endAtom(start, "wave.size");
}

void QTFile::writeFrma(QTTrack* track)
{
    std::uint64_t start = beginAtom("frma");
    writeFourchar(track->format);
    endAtom(start, "frma.size");
}

void QTFile::writeEnda(QTTrack*)
{
    std::uint64_t start = beginAtom("enda");
    // In QuickTime a value of 1 marks little-endian samples; it is written whatever the track.
    put16(this, 1, "enda.endian");
    endAtom(start, "enda.size");
}

// Written as held, size not recomputed; an atom whose size does not fit its
// record is left out.
void QTFile::writeAtom(const QTRawAtom* atom)
{
    // The test for 8 must come first, as the subtraction is unsigned: a size of 4 would wrap to a
    // huge number. A size of 20 needs at least 12 data bytes; any held beyond those are not
    // written.
    if (atom->size < 8 || atom->size - 8 > atom->data.size()) return;
    // beginAtom is not used here, so the level is raised and lowered by hand. The early return
    // lies before the raise, which keeps the two paired.
    ++level;
    put32(this, atom->size, "atom.size");
    writeFourchar(atom->type);
    putBytes(this, atom->data.data(), atom->size - 8, "atom.data", QT_DUMP_TABLES);
    --level;
}

void QTFile::writePasp(QTTrack* track)
{
    std::uint64_t start = beginAtom("pasp");
    put32(this, track->paspH, "pasp.hspace");
    put32(this, track->paspV, "pasp.vspace");
    endAtom(start, "pasp.size");
}

void QTFile::writeClap(QTTrack* track)
{
    static const char* const labels[8] = {"clap.awidth_N",    "clap.awidth_D",    "clap.aheight_N",
                                          "clap.aheight_D",   "clap.horizOff_N", "clap.horizOff_D",
                                          "clap.vertOff_N", "clap.vertOff_D"};
    std::uint64_t start = beginAtom("clap");
    // The array must hold width, height, horizontal and vertical offset in this order, each as
    // numerator then denominator, since the labels go by index alone.
    for (int i = 0; i < 8; ++i) put32(this, track->clap[i], labels[i]);
    endAtom(start, "clap.size");
}
