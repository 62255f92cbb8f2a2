// After a run that wrote a movie: how much of the scanned input its samples
// hold. A run that keeps little of a recording must not end as if it kept
// it all, since the user would delete the broken file.

#include "analysers/ScanInfo.h"
#include "app/Vantrel.h"
#include "app/scan_range.h"
#include "core/file_buffer.h"
#include "movie/OutputMovie.h"

#include <iomanip>

namespace {

// Below this share of the scanned bytes a run says how much it kept.
constexpr double lowCoverage = 0.5;

}  // namespace

void Vantrel::reportCoverage(const ScanBuffer& input) const
{
    // A simulated scan or a saved portion keeps less on purpose.
    if (options.isSet("sim") || options.getInt("save", 100) != 100) return;
    const std::int64_t from = percentOfSize(input.fileSize(), options.getInt("start", 0));
    const std::int64_t stop = percentOfSize(input.fileSize(), options.getInt("stop", 100));
    const std::int64_t to = stop == 0 ? percentOfSize(input.fileSize(), 100) : stop;
    if (to <= from) return;
    const auto scanned = static_cast<std::uint64_t>(to - from);
    const std::uint64_t kept = movie->writtenSampleBytes();
    if (static_cast<double>(kept) >= lowCoverage * static_cast<double>(scanned)) return;
    VANTREL_LOG(Logger::WARNING, "only " << std::fixed << std::setprecision(1)
                                         << 100.0 * static_cast<double>(kept) / static_cast<double>(scanned)
                                         << "% of the input became samples (" << kept << " of " << scanned
                                         << " bytes scanned): the rest of " << inputFile << " is not in the output");
    adviseOptions();
}
