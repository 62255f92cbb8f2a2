// After a run that wrote a movie: how much of the scanned input its samples
// hold. A run that keeps little of a recording must not end as if it kept
// it all, since the user would delete the broken file.

#include "analysers/ScanInfo.h"
#include "app/Vantrel.h"
#include "app/scan_range.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"
#include "movie/RefFile.h"

#include <iomanip>

namespace {

// Below this share of the scanned bytes a run says how much it kept.
constexpr double lowCoverage = 0.5;

}  // namespace

std::uint64_t Vantrel::scannedBytes(const ScanBuffer& input) const
{
    // A simulated scan or a saved portion keeps less on purpose.
    if (options.isSet("sim") || options.getInt("save", 100) != 100) return 0;
    const std::int64_t from = percentOfSize(input.fileSize(), options.getInt("start", 0));
    const std::int64_t stop = percentOfSize(input.fileSize(), options.getInt("stop", 100));
    const std::int64_t to = stop == 0 ? percentOfSize(input.fileSize(), 100) : stop;
    return to <= from ? 0 : static_cast<std::uint64_t>(to - from);
}

bool Vantrel::dropLonePicture(const ScanBuffer& input)
{
    // Only a whole run of one clip: a later clip of one picture ends a card.
    // A chance match is told against a reference's pictures.
    const std::uint64_t scanned = scannedBytes(input);
    if (scanned == 0 || movie->clipCounter != 0 || !refFile || !refFile->getVideoTrack()) return false;
    std::uint64_t pictures = 0, bytes = 0, picture = 0;
    for (const Sample& sample : movie->samples) {
        if (sample.isVideo()) ++pictures, picture = sample.size;
        bytes += sample.size;
    }
    // Twice the reference's largest picture is what a picture may hold.
    const std::uint64_t largest = refFile ? refFile->getLargestVideoSample() : 0;
    const bool beyondReference = largest > 0 && picture > 2 * largest;
    if (pictures != 1 || (static_cast<double>(bytes) >= lowCoverage * static_cast<double>(scanned) && !beyondReference))
        return false;
    VANTREL_LOG(Logger::WARNING, "one picture found in " << scanned << " bytes, with " << bytes
                                     << " bytes of samples in all: taken as a chance match of a reference that "
                                        "does not fit the recording, not as a recording; nothing written");
    movie->samples.clear();
    return true;
}

bool Vantrel::reportCoverage(const ScanBuffer& input) const
{
    const std::uint64_t scanned = scannedBytes(input);
    if (scanned == 0) return true;
    const std::uint64_t kept = movie->writtenSampleBytes();
    if (static_cast<double>(kept) >= lowCoverage * static_cast<double>(scanned)) return true;
    VANTREL_LOG(Logger::WARNING, "only " << std::fixed << std::setprecision(1)
                                         << 100.0 * static_cast<double>(kept) / static_cast<double>(scanned)
                                         << "% of the input became samples (" << kept << " of " << scanned
                                         << " bytes scanned): the rest of " << inputFile << " is not in the output");
    return false;
}
