// What the reference tells about its audio beyond its sample tables: the
// configuration AAC keeps in its AudioSpecificConfig, the order of its audio
// tracks' chunks after a picture, and stop gaps only where a chunk follows.

#include "core/logging.h"
#include "movie/AudioParams.h"
#include "movie/AudioSpecificConfig.h"
#include "movie/AudioTrackSplit.h"
#include "movie/RefFile.h"
#include "support/fixture_path.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(AudioSpecificConfigHead, GivesChannelsAndTheRateTheDecoderPutsOut)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool valid;
        std::uint32_t objectType, sampleRate, channels;
    };
    const std::vector<Case> cases = {
        {{0x12, 0x08}, true, 2, 44100, 1},               // LC, mono, 44.1 kHz
        {{0x11, 0x90}, true, 2, 48000, 2},               // LC, stereo, 48 kHz
        {{0x13, 0x88}, true, 2, 22050, 1},               // LC, mono, 22.05 kHz
        {{0x11, 0xB8}, true, 2, 48000, 8},               // channel configuration 7: 8 channels
        {{0x2B, 0x92, 0x08}, true, 2, 44100, 2},         // explicit SBR: 22.05 kHz core, 44.1 kHz out
        {{0x17, 0x80, 0x15, 0x88, 0x90}, true, 2, 11025, 2}, // a rate of 24 bits
        {{0x16, 0x88}, false, 0, 0, 0},                  // reserved rate index 13
        {{0x12}, false, 0, 0, 0},                        // ends inside the head
        {{}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto config = readAudioSpecificConfig(c.bytes);
        ASSERT_EQ(config.has_value(), c.valid) << ::testing::PrintToString(c.bytes);
        if (!config) continue;
        EXPECT_EQ(config->audioObjectType, c.objectType);
        EXPECT_EQ(config->sampleRate, c.sampleRate);
        EXPECT_EQ(config->channels, c.channels);
    }
}

// A head the movie refuses still tells what it holds up to where it ends:
// the AAC analysers take the channel configuration of a head whose SBR
// extension is cut, and the escaped and explicit fields move the ones after.
TEST(AudioSpecificConfigHead, TellsWhatARefusedHeadHoldsAndWhy)
{
    using Refusal = AudioSpecificConfigRefusal;
    struct Case {
        std::vector<std::uint8_t> bytes;
        Refusal refusal;
        bool escaped;
        std::uint32_t samplingIndex, sampleRate, channelConfiguration;
    };
    const std::vector<Case> cases = {
        {{0x11, 0x90}, Refusal::None, false, 3, 48000, 2},
        {{0xF8, 0x46, 0x40}, Refusal::None, true, 3, 48000, 2},              // object type 34, escaped
        {{0x17, 0x80, 0x5D, 0xC0, 0x08}, Refusal::None, false, 15, 48000, 1}, // rate in 24 bits
        {{0x17, 0x80, 0x00, 0x00, 0x08}, Refusal::NoRate, false, 15, 0, 1},   // an explicit rate of 0
        {{0x17, 0x10}, Refusal::NoRate, false, 14, 0, 2},                     // reserved index
        {{0x2B, 0x10}, Refusal::EndsEarly, false, 6, 0, 2},                   // SBR, its extension rate cut
        {{0x00, 0x00}, Refusal::NoObject, false, 0, 96000, 0},               // object type 0
        {{0x12}, Refusal::EndsEarly, false, 0, 0, 0},                         // cut before the layout
        {{}, Refusal::EndsEarly, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const AudioSpecificConfig head = readAudioSpecificConfigHead(c.bytes);
        const std::string bytes = ::testing::PrintToString(c.bytes);
        EXPECT_EQ(head.refusal, c.refusal) << bytes;
        EXPECT_EQ(head.escapedObjectType, c.escaped) << bytes;
        EXPECT_EQ(head.samplingIndex, c.samplingIndex) << bytes;
        EXPECT_EQ(head.sampleRate, c.sampleRate) << bytes;
        EXPECT_EQ(head.channelConfiguration, c.channelConfiguration) << bytes;
        EXPECT_EQ(readAudioSpecificConfig(c.bytes).has_value(), c.refusal == Refusal::None) << bytes;
    }
}

// A track whose configuration was lost gets an AAC-LC one that decoders
// read back as the known channels and rate; counts and rates the head
// cannot name give none.
TEST(AudioSpecificConfigHead, DefaultAacLcConfigReadsBackAsItsChannelsAndRate)
{
    struct Case {
        std::uint32_t channels;
        std::uint32_t sampleRate;
        bool made;
    };
    for (const Case& c : std::vector<Case>{{1, 44100, true}, {2, 48000, true}, {6, 96000, true}, {8, 7350, true},
             {2, 22050, true}, {0, 48000, false}, {7, 48000, false}, {2, 47999, false}, {2, 0, false}}) {
        const auto head = aacLcConfig(c.channels, c.sampleRate);
        ASSERT_EQ(head.has_value(), c.made) << c.channels << " channels at " << c.sampleRate;
        if (!head) continue;
        const auto config = readAudioSpecificConfig(*head);
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->audioObjectType, 2u);
        EXPECT_EQ(config->channels, c.channels);
        EXPECT_EQ(config->sampleRate, c.sampleRate);
    }
}

TEST(AudioParamsAac, DefaultConfigurationOnlyFromKnownChannelsAndRate)
{
    AudioParams audio;
    audio.codec = "mp4a";
    EXPECT_FALSE(audio.useDefaultAacConfig());
    EXPECT_EQ(audio.esdsLength, 0);
    audio.channels = 1;
    audio.sampleRate = 44100;
    ASSERT_TRUE(audio.useDefaultAacConfig());
    EXPECT_GT(audio.esdsLength, 0);
    ASSERT_EQ(audio.esDescriptor.decSpecificInfoLength, 2u);
    const auto config = readAudioSpecificConfig(audio.esDescriptor.decSpecificInfo);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->channels, 1u);
    EXPECT_EQ(config->sampleRate, 44100u);
}

TEST(AudioTrackSplitRun, SharesARunAmongTheTracksOfTheGroup)
{
    const std::vector<AudioChunkShare> pair = {{1, 7680}, {0, 7680}};
    const std::vector<AudioChunkShare> uneven = {{0, 4000}, {1, 12000}};
    struct Case {
        std::vector<AudioChunkShare> group;
        std::int64_t total;
        std::vector<AudioChunkShare> pieces;
    };
    const std::vector<Case> cases = {
        // A whole group, in the reference's order (the second track first).
        {pair, 15360, {{1, 7680}, {0, 7680}}},
        // Two whole groups: chunk by chunk, as a muxer interleaves them.
        {pair, 30720, {{1, 7680}, {0, 7680}, {1, 7680}, {0, 7680}}},
        // Any other run in the group's proportions, whole frames, the rest last.
        {pair, 8192, {{1, 4096}, {0, 4096}}},
        {pair, 8194, {{1, 4096}, {0, 4098}}},
        {uneven, 8000, {{0, 2000}, {1, 6000}}},
        // One track or none: the whole run.
        {{{0, 4096}}, 5000, {{0, 5000}}},
        {{}, 5000, {{0, 5000}}},
        {pair, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitAudioRun(c.group, c.total, 4), c.pieces) << c.total;
}

// H.264 with two stereo PCM tracks, V A1 A2 after every picture, and a
// timecode track.
TEST(ReferenceAudioLayout, ListsEveryAudioTrackInTheOrderOfItsChunks)
{
    RefFile ref(testdata::fixture("audiotracks/data/two_sowt.ref.mov"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    EXPECT_EQ(ref.getAudioGroupLayout(), (std::vector<AudioChunkShare>{{0, 7680}, {1, 7680}}));
}

// AAC beside 24-bit PCM (and timecode): the AAC track's figures are its own,
// the PCM track keeps its codec and its chunk size, and the tracks are
// listed in the order their chunks follow a picture.
TEST(ReferenceAudioLayout, EachCodecKeepsItsOwnTrackAndChunks)
{
    for (const char* name : {"aacframes/data/h264_aac_in24.ref.mov", "aacframes/data/h264_aac_in24_camera.ref.mov"}) {
        LogCapture log(Logger::WARNING);
        RefFile ref(testdata::fixture(name), false);
        ASSERT_TRUE(ref.isOpen());
        ref.analyseChunks();
        EXPECT_EQ(ref.getAudioParams().codec, "mp4a") << name;
        EXPECT_EQ(ref.getAudioParams().tracks, 1) << name;
        EXPECT_EQ(ref.ownCodecTracks(), 1) << name;
        EXPECT_EQ(log.text(), "") << name;
        const std::vector<AudioChunkShare>& order = ref.getAudioTrackOrder();
        ASSERT_EQ(order.size(), 2u) << name;
        EXPECT_EQ(order[0].track, 0) << name;
        EXPECT_EQ(order[1].track, 1) << name;
        // 1024 mono 24-bit frames a chunk in ffmpeg's interleave; half a second in the camera's.
        EXPECT_EQ(order[1].bytes, std::string(name).find("camera") == std::string::npos ? 3072 : 72000) << name;
        // Only AAC chunks give the AAC figures: an AAC chunk is far shorter than a PCM one.
        EXPECT_LT(ref.getAudioChunksSizeAll(), order[1].bytes) << name;
    }
}

TEST(ReferenceAudioLayout, AacChannelsComeFromTheAudioSpecificConfig)
{
    // The MP4 sample entry says 2 channels, a template value.
    RefFile ref(testdata::fixture("audiotracks/data/mono44_aac.ref.mp4"), false);
    ASSERT_TRUE(ref.isOpen());
    EXPECT_EQ(ref.getAudioTrack(0)->channels, 2);
    EXPECT_EQ(ref.getAudioParams().channels, 1);
    EXPECT_EQ(ref.getAudioParams().sampleRate, 44100);
}

// The last chunk of DVCPRO HD's reference is audio with nothing after it.
TEST(ReferenceAudioLayout, AChunkWithNothingAfterItGivesNoStopGap)
{
    LogCapture log(Logger::INFO);
    RefFile ref(testdata::fixture("dvcprohd_sowt", "ref"), false);
    ASSERT_TRUE(ref.isOpen());
    ref.analyseChunks();
    ref.printParameters(Logger::NOTICE);
    EXPECT_EQ(ref.getAudioChunksStopGap(), 0);
    EXPECT_GE(ref.getVideoChunksStopGap(), 0);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("audio chunks stop gap   : not known (no chunk follows)"));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("stopgap=    none"));
}
