/*
 * The reset of a filler payload does nothing, because the class holds no fields.
 */
#include "h265/SeiStreamPayloads.h"

namespace HEVC {

void FillerPayload::toDefault()
{
}

}
