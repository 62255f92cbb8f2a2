#pragma once
// sei_rbsp( ), H.265 7.3.2.4: the unit class of prefix (39) and suffix (40) SEI.

#include "h265/NALUnit.h"
#include "h265/SeiMessage.h"

#include <cstdint>
#include <vector>

namespace HEVC {

struct SEI : NALUnit {
    explicit SEI(std::uint32_t type);
    // Drops the messages and, with the last holder, their payloads.
    void toDefault();

    // In stream order; H.265 sets no count, each message takes at least two
    // bytes of the unit.
    std::vector<SeiMessage> sei_message;
};

}
