#include "h265/SeiMessage.h"

namespace HEVC {

// The payload object is kept.
void SeiMessage::toDefault()
{
    num_payload_type_ff_bytes = 0;
    num_payload_size_ff_bytes = 0;
    last_payload_type_byte = 0;
    last_payload_size_byte = 0;
}

}
