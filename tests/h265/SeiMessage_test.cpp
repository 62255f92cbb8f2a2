/*
 * Checks who owns the payload of an SEI message and when it is freed. Messages built by
 * messageWith hold their payload through a shared pointer, so copying a message shares the
 * payload, and it lives until the last holder lets go. Weak pointers watch for that moment without
 * prolonging it. The last test covers payloads with a single owner, destroyed through the base
 * class.
 */
#include "h265/SEI.h"
#include "h265/SeiPayloads.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Builds a message with type 2 * 255 + 5 = 515 and size 255 + 0 = 255, whatever payload is given,
// null included. toDefault zeroes these counts, so it must run before they are set.
HEVC::SeiMessage messageWith(std::shared_ptr<HEVC::SeiPayload> payload)
{
    HEVC::SeiMessage message;
    message.toDefault();
    message.num_payload_type_ff_bytes = 2;
    message.last_payload_type_byte = 5;
    message.num_payload_size_ff_bytes = 1;
    message.last_payload_size_byte = 0;
    message.sei_payload = std::move(payload);
    return message;
}

TEST(SeiMessage, CopySharesThePayloadThatOutlivesTheOriginal)
{
    auto content = std::make_shared<HEVC::ContentLightLevelInfo>();
    content->max_content_light_level = 1000;
    HEVC::SEI sei(39);
    {
        // The inner block destroys this message, which leaves the copy in the unit and the local
        // content pointer as the only owners.
        const HEVC::SeiMessage filled = messageWith(content);
        sei.sei_message.push_back(filled);
        EXPECT_EQ(sei.sei_message[0].sei_payload.get(), filled.sei_payload.get());
    }
    std::weak_ptr<HEVC::SeiPayload> watcher = content;
    content.reset();
    // With content reset, the copy in the unit is the last owner, so the payload must still be
    // alive here.
    ASSERT_FALSE(watcher.expired());
    const auto* kept = dynamic_cast<const HEVC::ContentLightLevelInfo*>(sei.sei_message[0].sei_payload.get());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->max_content_light_level, 1000);
    const HEVC::SeiMessage& stored = sei.sei_message[0];
    EXPECT_EQ(255u * stored.num_payload_type_ff_bytes + stored.last_payload_type_byte, 515u);
    // A size of exactly 255 needs one 0xFF byte and then a last byte of 0, because 0xFF itself
    // means that more follows.
    EXPECT_EQ(255u * stored.num_payload_size_ff_bytes + stored.last_payload_size_byte, 255u);
}

TEST(SeiMessage, CopyOfAMessageWithoutPayloadHasNone)
{
    const HEVC::SeiMessage empty = messageWith(nullptr);
    const HEVC::SeiMessage copy = empty;
    EXPECT_EQ(copy.sei_payload, nullptr);
    EXPECT_EQ(copy.last_payload_type_byte, 5);
}

TEST(SeiMessage, ResetKeepsThePayload)
{
    auto recovery = std::make_shared<HEVC::RecoveryPoint>();
    HEVC::SeiMessage message = messageWith(recovery);
    message.toDefault();
    EXPECT_EQ(message.num_payload_type_ff_bytes, 0u);
    EXPECT_EQ(message.num_payload_size_ff_bytes, 0u);
    EXPECT_EQ(message.last_payload_type_byte, 0);
    EXPECT_EQ(message.last_payload_size_byte, 0);
    // toDefault clears the counts but not the payload. Code that reuses a message must replace or
    // reset sei_payload itself.
    EXPECT_EQ(message.sei_payload, recovery);
}

TEST(SeiMessage, ClearingTheUnitReleasesPayloadsNobodyElseHolds)
{
    HEVC::SEI sei(39);
    auto shared = std::make_shared<HEVC::DecodedPictureHash>();
    std::vector<std::weak_ptr<HEVC::SeiPayload>> watchers;
    // The pointers in the braced list live until the loop ends. After it the unit alone owns the
    // first two payloads, while shared still holds the third, so only that one survives the reset
    // below.
    for (std::shared_ptr<HEVC::SeiPayload> payload :
         {std::shared_ptr<HEVC::SeiPayload>(std::make_shared<HEVC::ToneMapping>()),
          std::shared_ptr<HEVC::SeiPayload>(std::make_shared<HEVC::ColourRemappingInfo>()),
          std::shared_ptr<HEVC::SeiPayload>(shared)}) {
        watchers.push_back(payload);
        sei.sei_message.push_back(messageWith(payload));
    }
    sei.toDefault();
    EXPECT_TRUE(sei.sei_message.empty());
    EXPECT_TRUE(watchers[0].expired());
    EXPECT_TRUE(watchers[1].expired());
    EXPECT_FALSE(watchers[2].expired());
}

// Each payload owned through a base pointer and filled with arrays: a payload
// destroyed as the base alone shows up in the leak checker.
TEST(SeiMessage, PayloadsAreDestroyedAsTheirOwnClass)
{
    // Owned through the base: its destructor must reach each payload's own
    // members (the sanitizers see a leak or a mismatch otherwise).
    EXPECT_TRUE(std::has_virtual_destructor_v<HEVC::SeiPayload>);
    std::vector<std::unique_ptr<HEVC::SeiPayload>> payloads;
    auto tone = std::make_unique<HEVC::ToneMapping>();
    tone->start_of_coded_interval.assign(256, 1);
    payloads.push_back(std::move(tone));
    auto hint = std::make_unique<HEVC::ChromaResamplingFilterHint>();
    hint->ver_filter_coeff = {{1, -2, 3}, {4}};
    payloads.push_back(std::move(hint));
    auto remap = std::make_unique<HEVC::ColourRemappingInfo>();
    remap->pre_lut_coded_value[1] = {1, 2, 3};
    payloads.push_back(std::move(remap));
    auto timeCode = std::make_unique<HEVC::TimeCode>();
    timeCode->n_frames = {1, 2, 3};
    payloads.push_back(std::move(timeCode));
    auto hash = std::make_unique<HEVC::DecodedPictureHash>();
    hash->picture_md5.resize(3);
    payloads.push_back(std::move(hash));
    auto userData = std::make_unique<HEVC::UserDataUnregistered>();
    userData->user_data_payload_byte.assign(100, 0x41);
    payloads.push_back(std::move(userData));
    // Deletes each payload through the SeiPayload pointer. The arrays filled above are freed only
    // if the destructor of the real class runs.
    payloads.clear();

    // The message itself may be owned through a plain pointer too.
    auto message = std::make_unique<HEVC::SeiMessage>(messageWith(std::make_shared<HEVC::SOPDescription>()));
    message.reset();
}

}
