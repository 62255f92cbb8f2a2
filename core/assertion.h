#pragma once
// Internal invariants of our own code (never of the input). Stays on in
// release builds: a broken invariant must stop the process, not corrupt a file.

namespace vantrel {
[[noreturn]] void assertionFailed(const char* source, const char* function, const char* condition);
}

#define VANTREL_ASSERT(source, function, condition)                         \
    do {                                                                    \
        if (!(condition)) ::vantrel::assertionFailed(source, function, #condition); \
    } while (0)
