#include "analysers/video/AVC1Analyser.h"

#include "analysers/audio/gap/AudioHandedOver.h"
#include "analysers/audio/gap/IndexAtoms.h"
#include "analysers/ScanInfo.h"
#include "core/byte_helpers.h"
#include "core/file_buffer.h"
#include "core/logging.h"
#include "h264/CarriedUnits.h"
#include "h264/LongUnits.h"
#include "movie/OutputMovie.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
bool isSliceType(std::int32_t type)
{
    return type == 1 || type == 5;
}
}

bool AVC1Analyser::carriesPicture(std::uint8_t header)
{
    const std::int32_t type = nalUnitType(header);
    return isSliceType(type) || type == 2;
}

bool AVC1Analyser::opensAccessUnit(std::uint8_t header)
{
    const std::int32_t type = nalUnitType(header);
    return (type >= 6 && type <= 9) || type == 13 || (type >= 14 && type <= 15);
}

std::span<const std::uint8_t> AVC1Analyser::sliceIn(std::span<const std::uint8_t> nal)
{
    if (nal.empty()) return {};
    if (isSliceType(nalUnitType(nal[0]))) return nal;
    std::span<const std::uint8_t> slice;
    carried_units::forEach(nal, [&](std::span<const std::uint8_t> unit) {
        if (slice.empty() && !unit.empty() && isSliceType(nalUnitType(unit[0]))) slice = unit;
    });
    return slice;
}

std::span<const std::uint8_t> AVC1Analyser::carriedSliceIn(std::span<const std::uint8_t> head, std::int64_t offset,
    std::uint32_t length, ScanBuffer& input)
{
    // An SEI may come first among the units a prefix unit carries: its
    // slice is looked for further in.
    const std::span<const std::uint8_t> slice = sliceIn(head);
    if (!slice.empty() || head.size() >= length || carried_units::firstUnitAt(head) == 0) return slice;
    const ScanBlock block =
        input.readBlock(static_cast<std::uint64_t>(offset + 4), std::min(length, carried_units::headBytes), m_longUnitBytes);
    return sliceIn({block.data(), block.size()});
}

bool AVC1Analyser::longUnitFits(std::int64_t offset, std::uint8_t header, std::uint32_t length, ScanBuffer& input)
{
    constexpr std::uint32_t kShortUnit = 800;
    const std::int32_t type = nalUnitType(header);
    if (length < kShortUnit || (type != 6 && type != 12)) return true;
    const long_units::UnitBytes bytes = [&](std::uint32_t at, std::uint32_t count) {
        const ScanBlock piece = input.readBlock(static_cast<std::uint64_t>(offset + 4 + at), count, m_longUnitBytes);
        return std::span<const std::uint8_t>(piece.data(), piece.size());
    };
    return type == 6 ? long_units::seiMessagesFill(bytes, length) : long_units::fillerBytesOnly(bytes, length);
}

std::vector<AVC1Analyser::NalUnit> AVC1Analyser::collectRun(std::int64_t position, ScanBuffer& input)
{
    std::vector<NalUnit> run;
    std::int32_t checkedSlices = 0;
    // Option "single": a slice that does not read in front of the first that
    // does is bytes of another kind whose length led to a picture.
    bool unreadHead = false;
    std::int64_t runBytes = 0;
    const auto fileSize = static_cast<std::int64_t>(input.fileSize());
    UnitHead lastHead;
    SliceHeaderInfo lastSlice;
    for (;;) {
        const std::int64_t offset = run.empty() ? position : run.back().offset + 4 + run.back().length;
        // Bytes another sample was found in are no unit of a run.
        if (insideFoundSample(*m_movie, offset)) break;
        const ScanBlock block = input.readBlock(static_cast<std::uint64_t>(offset), avc1::headBytes, m_headBytes);
        lastHead = {offset, {block.data(), block.size()}};
        if (block.size() < avc1::minHeadBytes) {
            VANTREL_LOG(Logger::WARNING, "warning: not enough data - ofs=" << offset);
            break;
        }
        const std::uint32_t length = readBE32(block.data());
        const std::uint8_t header = block.data()[4];
        const std::int32_t type = nalUnitType(header);
        VANTREL_LOG(Logger::TRACE, "NAL ofs = " << offset << ", type = " << type << ", len = " << length << ")");
        // Units that only follow a picture's slices never open a run, nor
        // follow one another.
        const bool follower = followsSlicesOnly(header);
        const bool plausible = run.empty() || (follower && followsSlicesOnly(run.back().header))
            ? isPlausibleNal(header, length, m_sliceLengthLimit)
            : isPlausibleInRun(header, length, m_sliceLengthLimit);
        if (!plausible) {
            VANTREL_LOG(Logger::DEBUG, "INVALID1");
            break;
        }
        // A unit cut off by the end of the input cannot be handed over whole.
        if (!avc1::unitJoinsRun({block.data(), block.size()}, offset, fileSize, m_sliceLengthLimit, !run.empty())) {
            VANTREL_LOG(Logger::DEBUG, "INVALID2");
            break;
        }
        // Another recording's index (or one an editor renamed) spells atom names: no unit.
        if (holdsIndexAtoms(input, offset + 4, length, m_indexBytes)) {
            VANTREL_LOG(Logger::DEBUG, "AVC1  unit at " << offset << " holds atoms of an index: not taken");
            break;
        }
        // A sequence parameter set the decoder cannot read belongs to no
        // picture: bytes of another kind that look like one.
        if (type == 7 && length <= block.size() - 4 && !m_nalDecoder.readsSPS(block.data() + 4, length)) {
            VANTREL_LOG(Logger::DEBUG, "AVC1  unit at " << offset << " is a sequence parameter set that does not read");
            break;
        }
        if (!longUnitFits(offset, header, length, input)) {
            VANTREL_LOG(Logger::DEBUG, "AVC1  unit at " << offset << " of " << length << " bytes is no SEI or filler data");
            break;
        }
        const std::span<const std::uint8_t> nal(block.data() + 4, std::min<std::size_t>(block.size() - 4, length));
        if (type == carried_units::prefixUnitType && !carried_units::plausiblePrefix(nal, length)) {
            VANTREL_LOG(Logger::DEBUG, "AVC1  unit at " << offset << " is no prefix unit");
            break;
        }
        const std::span<const std::uint8_t> sliceBytes =
            m_settings.single ? carriedSliceIn(nal, offset, length, input) : std::span<const std::uint8_t>{};
        if (!sliceBytes.empty()) {
            if (!m_nalDecoder.hasSPS()) loadRefParameterSets();
            SliceHeaderInfo slice;
            if (m_nalDecoder.checkSliceHeader(sliceBytes.data(), static_cast<std::uint32_t>(sliceBytes.size()), &slice)) {
                // Refused before the slice counts in the statistics, which
                // only the slices of runs taken do.
                if (unreadHead) {
                    VANTREL_LOG(Logger::DEBUG, "AVC1  run at " << position << " opens with a slice that does not read: not taken");
                    return {};
                }
                const bool continues = checkedSlices > 0 && continuesPicture(lastSlice, slice);
                if (continues) {
                    noteSeveralSlices(offset, slice.first_mb_in_slice);
                } else if (!precheck(slice, length)) {
                    // After a slice that fits, a slice that cannot lie in the reference's pictures.
                    if (checkedSlices > 0) noteSliceStart(offset, slice.first_mb_in_slice);
                    break;
                } else {
                    ++checkedSlices;
                }
                lastSlice = slice;
            } else if (checkedSlices == 0) {
                unreadHead = true;
            } else if (length > 2 * static_cast<std::uint64_t>(m_longestCheckedSlice)) {
                // Far longer than the slices that read: bytes of another kind
                // whose length would swallow the pictures it spans.
                VANTREL_LOG(Logger::DEBUG, "AVC1  slice at " << offset << " of " << length
                                                            << " bytes does not read: not taken");
                break;
            }
        }
        run.push_back(
            {offset, static_cast<std::int32_t>(length), header, carriesPicture(header) || carried_units::firstUnitAt(nal) != 0});
        runBytes += length + 4;
        if (runBytes > maxRunBytes) {
            VANTREL_LOG(Logger::DEBUG, "BUFSIZE reached");
            break;
        }
    }
    // Units that only follow slices do not make a run by their number.
    const auto counted = static_cast<std::size_t>(std::count_if(
        run.begin(), run.end(), [](const NalUnit& unit) { return !followsSlicesOnly(unit.header); }));
    const bool accepted = m_settings.single ? checkedSlices >= 1 : counted >= avc1::minUnitsWithoutSingle;
    if (!accepted) {
        if (m_settings.single) noteUnreadRun(run, lastHead, input);
        run.clear();
    }
    keepPictureUnits(run);
    return run;
}

bool AVC1Analyser::continuesPicture(const SliceHeaderInfo& last, const SliceHeaderInfo& slice) const
{
    // The next slice of the same picture: its header repeats the picture's
    // and it starts further on within the picture.
    return slice.first_mb_in_slice > last.first_mb_in_slice && m_nalDecoder.holdsSliceStart(slice.first_mb_in_slice)
        && slice.nal_unit_type == last.nal_unit_type && slice.frame_num == last.frame_num
        && slice.pic_parameter_set_id == last.pic_parameter_set_id && slice.field_pic_flag == last.field_pic_flag
        && slice.bottom_field_flag == last.bottom_field_flag && slice.pic_order_cnt_lsb == last.pic_order_cnt_lsb;
}

void AVC1Analyser::noteSeveralSlices(std::int64_t offset, std::uint32_t firstMbInSlice)
{
    // Option "single" reads every slice as a picture of its own: the
    // slices after a picture's first would be left in the gaps as sound.
    // They stay in the picture, and the option is named once.
    if (std::exchange(m_toldSeveralSlices, true)) return;
    VANTREL_LOG(Logger::WARNING, "option -single does not fit the recording: its pictures are several slices each, "
                                 "the slice at "
                                     << offset << " starts at macroblock " << firstMbInSlice
                                     << "; repair without -single");
}

void AVC1Analyser::noteUnreadRun(const std::vector<NalUnit>& run, const UnitHead& lastHead, ScanBuffer& input)
{
    // A run the plain collection would take, refused under option "single"
    // because none of its slices read with the reference's sets. A slice
    // alone (one per picture) counts where the recording's audio follows it:
    // a false unit in noise seldom ends where an AAC frame begins. Each unit
    // is counted once, however often the scan comes back into the run.
    if (run.empty()) return;
    const NalUnit& last = run.back();
    const std::int64_t runEnd = last.offset + 4 + last.length;
    const auto endHead = lastHead.offset == runEnd ? lastHead.bytes : std::span<const std::uint8_t>{};
    if (run.size() < avc1::minUnitsWithoutSingle
        && !(isSliceType(nalUnitType(last.header)) && aacFramesBeginAt(runEnd, endHead, input)))
        return;
    for (const NalUnit& unit : run)
        if (unit.offset >= m_unreadCountedTo && isSliceType(nalUnitType(unit.header))) noteSliceHeader(unit.offset, false);
    m_unreadCountedTo = std::max(m_unreadCountedTo, runEnd);
}

bool AVC1Analyser::aacFramesBeginAt(std::int64_t offset, std::span<const std::uint8_t> knownHead, ScanBuffer& input)
{
    // Two frames of the largest size at most.
    constexpr std::int64_t kWalkedBytes = 2 * 768 * 8;
    constexpr std::size_t kFrames = 2;
    if (m_movie->audio.family() != CodecFamily::Aac || !m_aacAfterUnread.ready(AacDecoder::configOf(m_movie->audio)))
        return false;
    // Most heads after a false unit start no frame: judged on the bytes the
    // run's collection read there, they need no read of a walk's bytes.
    if (knownHead.size() >= AacFrameHead::usefulBytes
        && !m_aacAfterUnread.mayStartFrame(knownHead.first(AacFrameHead::usefulBytes)))
        return false;
    const ScanBlock bytes = input.readBlock(static_cast<std::uint64_t>(offset), kWalkedBytes, m_aacAfterBytes);
    const std::span<const std::uint8_t> head(bytes.data(), std::min<std::size_t>(bytes.size(), AacFrameHead::usefulBytes));
    if (head.empty() || !m_aacAfterUnread.mayStartFrame(head)) return false;
    m_aacAfterUnread.walk(bytes.data(), static_cast<std::uint32_t>(bytes.size()), offset, m_aacAfterFrames);
    return m_aacAfterFrames.size() > kFrames;
}

void AVC1Analyser::keepPictureUnits(std::vector<NalUnit>& run) const
{
    const auto isPicture = [](const NalUnit& unit) { return unit.picture; };
    const auto firstPicture = std::find_if(run.begin(), run.end(), isPicture);
    if (firstPicture == run.end()) {
        if (!run.empty()) logUnitsNotTaken(run.front(), run.back());
        run.clear();
        return;
    }
    // After the last picture, the first unit that opens an access unit
    // begins one that the run does not hold.
    const auto lastPicture = std::find_if(run.rbegin(), run.rend(), isPicture).base();
    // So does a unit of a type the reference's pictures do not hold among
    // those that only follow slices: with nothing after it, nothing vouches for it.
    const auto tail = std::find_if(lastPicture, run.end(), [&](const NalUnit& unit) {
        return opensAccessUnit(unit.header)
            || (followsSlicesOnly(unit.header) && !m_refSlices.holdsUnitType(nalUnitType(unit.header)));
    });
    if (tail != run.end()) logUnitsNotTaken(*tail, run.back());
    run.erase(tail, run.end());
    // Before the first picture only units that open its access unit belong
    // to it: a stray unit there (the index of another recording, audio)
    // ends what comes before it.
    const auto stray = std::find_if(std::make_reverse_iterator(firstPicture), run.rend(),
        [](const NalUnit& unit) { return !opensAccessUnit(unit.header); });
    if (stray == run.rend()) return;
    const auto head = stray.base();
    logUnitsNotTaken(run.front(), *(head - 1));
    run.erase(run.begin(), head);
}

void AVC1Analyser::logUnitsNotTaken(const NalUnit& first, const NalUnit& last) const
{
    VANTREL_LOG(Logger::INFO, "AVC1  units of no picture not taken at " << first.offset
                                  << "  size=" << last.offset + 4 + last.length - first.offset);
}
