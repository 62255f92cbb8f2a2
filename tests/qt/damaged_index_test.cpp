// A movie index damaged inside a track: an atom header whose size cannot be,
// a handler that cannot be read, a configuration written twice. The rest of
// the track is still read for what it says, and nothing of it lands in
// another track.

#include "atom_builder.h"

#include <gtest/gtest.h>

using namespace qttest;

namespace {

Bytes esdsPayload(std::uint8_t configByte)
{
    return u8(3) + u8(25) + be16(1) + u8(0) + u8(4) + u8(17) + u8(0x40) + u8(0x15) + zeros(3) + be32(128000) +
           be32(96000) + u8(5) + u8(2) + u8(configByte) + u8(0x90) + u8(6) + u8(1) + u8(2);
}

Bytes soundEntry(std::string_view format, const Bytes& children = {})
{
    return stsd(sampleEntry(format, soundBodyV0(2, 16, 48000) + children));
}

// A QuickTime media handler ('mhlr'), or its data handler ('dhlr'); its
// stored size, where given, may lie.
Bytes handler(std::string_view component, std::string_view subtype, std::uint32_t storedSize = 0)
{
    const Bytes payload = zeros(4) + text(component) + text(subtype) + zeros(12) + u8(0);
    return atomSized(storedSize == 0 ? static_cast<std::uint32_t>(payload.size() + 8) : storedSize, "hdlr", payload);
}

Bytes soundTrack(const Bytes& mediaHandler, const Bytes& mediaHeader, std::string_view format)
{
    const Bytes tables = soundEntry(format) + stsz(2, {}, 10) + stco({100, 200});
    return trak(tkhd(1, 0, 0, 0) + atom("mdia", mdhd(48000, 0) + mediaHandler +
                                                    atom("minf", mediaHeader + handler("dhlr", "alis") +
                                                                     atom("stbl", tables))));
}

Bytes videoTrack(std::uint32_t id)
{
    return track(id, "vide", stsd(sampleEntry("avc1", videoBody(0, 640, 480))) + stsz({10, 20}) + stco({300}));
}

const Bytes soundHandler = handler("mhlr", "soun");
const Bytes handlerOfSizeEight = handler("mhlr", "soun", 8);
const Bytes soundHeader = fullAtom("smhd", 0, zeros(4));
const Bytes headerOfSizeZero = atomSized(0, "smhd", zeros(8));

struct DamagedTrack {
    const char* name;
    Bytes mediaHandler;
    Bytes mediaHeader;
    std::string_view format;
    // The sound track's type and what named it; "" for none.
    const char* handlerType;
    HandlerSource source;
    std::uint32_t lostHeaders;
};

void PrintTo(const DamagedTrack& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedTrackIndex : public testing::TestWithParam<DamagedTrack> {};

TEST_P(DamagedTrackIndex, IsReadForWhatTheRestOfItSays)
{
    const DamagedTrack& c = GetParam();
    QTFilePtr file = openBytes(movie(soundTrack(c.mediaHandler, c.mediaHeader, c.format) + videoTrack(2)));
    ASSERT_EQ(file->trackCount, 2u);
    const QTTrack& sound = file->tracks[0];
    EXPECT_TRUE(fourchareq(sound.format, c.format));
    EXPECT_EQ(fourcharstr(sound.handlerType), std::string(c.handlerType));
    EXPECT_EQ(file->lostAtomHeaders, c.lostHeaders);
    EXPECT_EQ(file->videoTrack, &file->tracks[1]);
    EXPECT_EQ(file->tracks[1].stszCount, 2u);
    if (*c.handlerType == '\0') {
        EXPECT_EQ(file->audioTrackCount, 0u);
        return;
    }
    EXPECT_EQ(sound.handlerSource, c.source);
    ASSERT_EQ(file->audioTrackCount, 1u);
    EXPECT_EQ(file->audioTracks[0], &sound);
    // The entry and the tables after the damage are the track's.
    EXPECT_EQ(sound.channels, 2u);
    EXPECT_EQ(sound.stcoCount, 2u);
    EXPECT_EQ(sound.sampleCount, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    QtDamagedIndex, DamagedTrackIndex,
    testing::Values(
        DamagedTrack{"Whole", soundHandler, soundHeader, "mp4a", "soun", HandlerSource::Handler, 0},
        // The handler's size cut to its header: the next header read is inside it.
        DamagedTrack{"HandlerOfSizeEight", handlerOfSizeEight, soundHeader, "mp4a", "soun",
                     HandlerSource::MediaHeader, 1},
        DamagedTrack{"HandlerAndMediaHeaderLost", handlerOfSizeEight, headerOfSizeZero, "sowt", "soun",
                     HandlerSource::SampleEntry, 2},
        // A format of no codec the tool knows tells no kind.
        DamagedTrack{"NothingTellsTheKind", handlerOfSizeEight, headerOfSizeZero, "zzzz", "", HandlerSource::Handler,
                     2}),
    [](const testing::TestParamInfo<DamagedTrack>& info) { return std::string(info.param.name); });

TEST(QtDamagedIndex, AnAtomOfNoKnownTypeRunningPastItsParentIsPassedOver)
{
    const Bytes garbage = be32(0x00FFFFFF) + text("\x01\x02\x03\x04") + zeros(12);
    QTFilePtr file = openBytes(movie(videoTrack(1) + garbage + soundTrack(soundHandler, soundHeader, "twos")));
    ASSERT_EQ(file->trackCount, 2u);
    EXPECT_EQ(file->lostAtomHeaders, 1u);
    ASSERT_EQ(file->audioTrackCount, 1u);
    EXPECT_EQ(file->audioTracks[0]->stcoCount, 2u);
}

TEST(QtDamagedIndex, AnIndexCutByTheFileEndsAtItsDamageAsBefore)
{
    // The movie atom claims more than the file holds: what follows a bad
    // header is no index the file kept.
    Bytes bytes = movie(videoTrack(1) + be32(0) + zeros(4) + soundTrack(soundHandler, soundHeader, "twos"));
    bytes.erase(bytes.end() - 20, bytes.end());
    QTFilePtr file = openBytes(bytes);
    EXPECT_EQ(file->trackCount, 1u);
    EXPECT_EQ(file->lostAtomHeaders, 0u);
}

TEST(QtDamagedIndex, TrackWithoutItsHeaderIsATrackOfItsOwn)
{
    const Bytes headerless =
        trak(atom("mdia", mdhd(48000, 0) + soundHandler + atom("minf", atom("stbl", soundEntry("twos") + stco({9})))));
    QTFilePtr file = openBytes(movie(videoTrack(1) + headerless));
    ASSERT_EQ(file->trackCount, 2u);
    EXPECT_EQ(file->headerlessTracks, 1u);
    EXPECT_EQ(file->tracks[0].stcoCount, 1u);
    ASSERT_EQ(file->audioTrackCount, 1u);
    EXPECT_EQ(file->audioTracks[0], &file->tracks[1]);
    EXPECT_EQ(file->tracks[1].stcoCount, 1u);
}

TEST(QtDamagedIndex, OnlyTheFirstEsdsOfAnEntryIsRead)
{
    const Bytes twice = fullAtom("esds", 0, esdsPayload(0x11)) + fullAtom("esds", 0, esdsPayload(0x12));
    QTFilePtr file = openBytes(movie(track(1, "soun", soundEntry("mp4a", twice))));
    const QTTrack& t = file->tracks[0];
    EXPECT_EQ(t.esdsLength, esdsPayload(0x11).size());
    ASSERT_EQ(t.esDescriptor.decSpecificInfoLength, 2u);
    EXPECT_EQ(t.esDescriptor.decSpecificInfo[0], 0x11);
    EXPECT_EQ(t.esds[t.esdsLength - 5], 0x11);
}

}  // namespace
