#include "app/progress_report.h"

#include "core/logging.h"

#include <ctime>
#include <iomanip>

std::int64_t wallClockSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

double progressPercent(std::int64_t position, std::uint64_t fileSize)
{
    // Never above 100: an analyser may take a run that ends at the last byte.
    if (fileSize == 0 || position <= 0) return 0.0;
    if (static_cast<std::uint64_t>(position) >= fileSize) return 100.0;
    return static_cast<double>(position) / static_cast<double>(fileSize) * 100.0;
}

void logProgress(std::int64_t position, double percent)
{
    VANTREL_LOG(Logger::INFO, "progress ofs=" << std::setw(12) << position << " - " << percent << "%");
}
