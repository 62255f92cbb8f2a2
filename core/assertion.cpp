/*
 * Flushes standard output first, so earlier messages are not lost when the process aborts.
 */
#include "core/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel {
void assertionFailed(const char* source, const char* function, const char* condition)
{
    std::fflush(stdout);
    std::fprintf(stderr, "assertion failed: %s: %s: %s\n", source, function, condition);
    std::abort();
}
}
