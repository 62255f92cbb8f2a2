/*
 * Finds the byte where a VOP ends by reading its header, its macroblocks with the video packets
 * between them, and the closing stuffing. VopReader needs a layer set first and keeps, from one
 * call to the next, the list of macroblocks the last reference VOP coded. A B-VOP walks that list
 * instead of the whole frame, so VOPs must come in decoding order. MacroblockWalk does the
 * reading, and the first failure text stops the later steps and is returned.
 */
#include "mpeg4/VopEnd.h"

#include "mpeg4/Macroblocks.h"

#include <numeric>

namespace mpeg4 {
namespace {

constexpr std::uint32_t kMacroblockSize = 16;
// intra_dc_vlc_thr: DC coded apart always (0) or never (7); between, by the quantiser.
constexpr std::uint32_t kDcAlwaysApart = 0;
constexpr std::uint32_t kDcNeverApart = 7;

constexpr const char* kDcByQuantiser = "an intra DC threshold by the quantiser";

// The running quantiser is not tracked, so a threshold that depends on it would leave unknown
// whether the DC is apart.
bool knownDcRule(const VopHeader& header)
{
    return header.intra_dc_vlc_thr == kDcAlwaysApart || header.intra_dc_vlc_thr == kDcNeverApart;
}

// The stuffing before a start code or resync marker at the reader's
// position: a 0, then 1s up to the byte boundary; its length, or 0.
unsigned stuffingAt(const VopBits& bits)
{
    // The length is 1 to 8. At position 13 it is 3 and the bits must be 011; on a byte boundary a
    // whole byte, 01111111, is expected.
    const unsigned length = 8 - static_cast<unsigned>(bits.position() & 7);
    return bits.peek(length) == (1u << (length - 1)) - 1 ? length : 0;
}

bool resyncMarkerAt(const VopBits& bits, const VopHeader& header)
{
    const unsigned stuffing = stuffingAt(bits);
    if (stuffing == 0) return false;
    // Looks ahead on a copy: the reader itself must stay put in case no marker follows.
    VopBits marker = bits;
    marker.skip(stuffing);
    const unsigned zeros = resyncZeros(header);
    return marker.peek(zeros + 1) == 1;
}

// The macroblocks of one VOP in coding order, with the video packets between them.
class MacroblockWalk {
public:
    MacroblockWalk(VopBits& bits, const VideoObjectLayer& layer, std::uint32_t macroblocks, VopHeader& header)
        : m_bits(bits)
        , m_layer(layer)
        , m_macroblocks(macroblocks)
        , m_header(header)
    {
    }

    // Reads the macroblocks `order` lists; notes in `coded` those that a
    // B-VOP after this one reads. Null, or why not.
    const char* read(const std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& coded)
    {
        // `order` must be another vector than `coded`, or this would empty the list to be walked.
        coded.clear();
        // The last macroblock read or opened by a video packet.
        std::uint32_t reached = 0;
        for (const std::uint32_t index : order) {
            // A B-VOP leaves gaps in `order`: between macroblocks 3 and 9, packets may open at 4
            // to 9, each later than the one before.
            const char* packets = readPackets(reached, index);
            if (packets != nullptr) return packets;
            // Built after the packets, as a packet header can change the DC threshold.
            MacroblockContext context {m_header, dcApart()};
            const MacroblockRead read = readOne(context);
            if (read == MacroblockRead::broken) return context.failure;
            if (read == MacroblockRead::coded) coded.push_back(index);
            reached = index;
        }
        // Packets may open at the macroblocks a B-VOP skips after its last one read.
        return m_macroblocks > 0 ? readPackets(reached, m_macroblocks - 1) : nullptr;
    }

private:
    std::int64_t readPacket()
    {
        // Stuffing, zeros and the closing 1 go together, 25 bits for an aligned I-VOP. The count
        // uses the header as it was before the packet header updates it.
        m_bits.skip(stuffingAt(m_bits) + resyncZeros(m_header) + 1);
        return readVideoPacketHeader(m_bits, m_layer, m_macroblocks, m_header);
    }

    // The video packets that open at a macroblock after `reached`, up to `upTo`.
    const char* readPackets(std::uint32_t& reached, std::uint32_t upTo)
    {
        while (!m_layer.resync_marker_disable && resyncMarkerAt(m_bits, m_header)) {
            const std::int64_t number = readPacket();
            // A broken packet header gives -1 and ends here too; the signed 64-bit comparison
            // keeps it below `reached`.
            if (number <= std::int64_t {reached} || number > std::int64_t {upTo}) return "a video packet out of order";
            if (!knownDcRule(m_header)) return kDcByQuantiser;
            reached = static_cast<std::uint32_t>(number);
        }
        return nullptr;
    }

    bool dcApart() const { return m_header.intra_dc_vlc_thr == kDcAlwaysApart; }

    MacroblockRead readOne(MacroblockContext& context)
    {
        // The default is the B-VOP, since the header reader refuses sprite VOPs.
        switch (m_header.vop_coding_type) {
        case kIntraVop: return readIntraMacroblock(m_bits, context);
        case kPredictedVop: return readPredictedMacroblock(m_bits, context);
        default: return readBidirectionalMacroblock(m_bits, context);
        }
    }

    VopBits& m_bits;
    const VideoObjectLayer& m_layer;
    std::uint32_t m_macroblocks;
    VopHeader& m_header;
};

const char* unreadTools(const VideoObjectLayer& layer)
{
    if (!layer.sizeRead || layer.video_object_layer_shape != kRectangular) return "no rectangular layer";
    if (layer.interlaced) return "an interlaced layer";
    // Asked before `complete`, which sprites also leave false, so that the log names the real
    // cause.
    if (layer.sprite_enable != 0) return "a layer with sprites";
    if (!layer.complete) return "a layer header not read to its end";
    if (layer.data_partitioned) return "data partitioning";
    if (layer.quarter_sample) return "quarter samples";
    if (layer.scalability) return "a scalable layer";
    return nullptr;
}

} // namespace

const char* VopReader::setLayer(const VideoObjectLayer& layer)
{
    // Cleared first, so a refused layer leaves no older one in use.
    m_macroblocks = 0;
    m_referenceKnown = false;
    const char* unread = unreadTools(layer);
    if (unread != nullptr) return unread;
    // Rounded up to whole macroblocks: 1920 by 1080 gives 120 by 68, or 8160.
    const std::uint32_t across = (layer.video_object_layer_width + kMacroblockSize - 1) / kMacroblockSize;
    const std::uint32_t down = (layer.video_object_layer_height + kMacroblockSize - 1) / kMacroblockSize;
    m_layer = layer;
    m_macroblocks = across * down;
    m_everyMacroblock.resize(m_macroblocks);
    std::iota(m_everyMacroblock.begin(), m_everyMacroblock.end(), 0u);
    return nullptr;
}

VopEnd VopReader::read(std::span<const std::uint8_t> bytes)
{
    VopEnd result;
    if (m_macroblocks == 0) {
        result.failure = "no video object layer read";
        return result;
    }
    VopBits bits(bytes);
    VopHeader header;
    result.failure = readVopHeader(bits, m_layer, header);
    result.vop_coding_type = header.vop_coding_type;
    const bool reference = header.vop_coding_type != kBidirectionalVop;
    if (result.failure == nullptr && header.vop_coded && !knownDcRule(header)) result.failure = kDcByQuantiser;
    if (result.failure == nullptr && !reference && !m_referenceKnown)
        result.failure = "a B-VOP after a reference VOP not read";
    // A VOP that is not coded has no macroblocks and goes straight to its stuffing.
    if (result.failure == nullptr && header.vop_coded) {
        const std::vector<std::uint32_t>& order = reference ? m_everyMacroblock : m_referenceCoded;
        result.failure = MacroblockWalk(bits, m_layer, m_macroblocks, header).read(order, m_coded);
    }
    if (result.failure == nullptr) {
        // The stuffing is required even on a byte boundary. At position 1003 it is 5 bits long,
        // and the end is 1008 / 8 = 126.
        const unsigned stuffing = stuffingAt(bits);
        if (stuffing == 0 || bits.overrun()) result.failure = "no stuffing after the last macroblock";
        else result.end = static_cast<std::size_t>((bits.position() + stuffing) / 8);
    }
    // Only a reference VOP replaces the list, so several B-VOPs in a row share it. One that failed
    // or was not coded makes the B-VOPs after it unreadable.
    if (reference) {
        m_referenceKnown = result.end != 0 && header.vop_coded;
        if (m_referenceKnown) m_referenceCoded.swap(m_coded);
    }
    return result;
}

} // namespace mpeg4
