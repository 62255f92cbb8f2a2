#pragma once
// sei_message( ), H.265 7.3.5, and the base of its payload classes.

#include <cstdint>
#include <memory>

namespace HEVC {

// Payload objects are owned only through the messages that refer to them and
// are destroyed as their own class.
struct SeiPayload {
    SeiPayload() = default;
    virtual ~SeiPayload() = default;
    SeiPayload(const SeiPayload&) = default;
    SeiPayload& operator=(const SeiPayload&) = default;
};

// payloadType = 255 * num_payload_type_ff_bytes + last_payload_type_byte;
// payloadSize (bytes) likewise. Copies share the payload object.
struct SeiMessage final {
    virtual void toDefault();

    std::uint32_t num_payload_type_ff_bytes = 0;
    std::uint32_t num_payload_size_ff_bytes = 0;
    std::uint8_t last_payload_type_byte = 0;
    std::uint8_t last_payload_size_byte = 0;
    // Empty for payload types without a class.
    std::shared_ptr<SeiPayload> sei_payload;
};

}
