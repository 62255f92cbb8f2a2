// The entropy listing: the entropy of a file block by block in the log.

#include "app/Vantrel.h"
#include "core/file_buffer.h"

#include <iomanip>
#include <limits>

namespace {
constexpr std::uint64_t entropyWindowSize = 0x800000;
}

void Vantrel::calcEntropy(const std::string& path, std::int64_t blockSize)
{
    // The caller limits the size; a block must fit one read.
    if (blockSize < 0 || blockSize > std::numeric_limits<std::int32_t>::max()) return;
    const auto size = static_cast<std::uint32_t>(blockSize);
    ScanBuffer file(path, entropyWindowSize);
    for (std::uint64_t offset = 0;;) {
        const float entropy = file.entropy(offset, size);
        if (file.lastReadSize() < 1) return;
        VANTREL_LOG(Logger::NOTICE, "entropy " << std::setw(10) << offset / 1024 << " - " << std::setw(10)
                                               << (offset + size) / 1024 << " -- " << std::setw(8) << entropy);
        offset += size;
        progress = progressPercent(static_cast<std::int64_t>(offset), file.fileSize());
        logProgress(static_cast<std::int64_t>(offset), progress);
        onProgress();
        if (cancelRequested) {
            VANTREL_LOG(Logger::NOTICE, "stopped: user cancel request");
            // Stops the listing only, not the scan that follows.
            cancelRequested = false;
            return;
        }
    }
}
