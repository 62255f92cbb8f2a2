#include "core/cpu_count.h"

#include <sched.h>

#include <thread>

namespace cpu_count {

unsigned usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A mask wider than cpu_set_t fails: the machine's count stands in.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

} // namespace cpu_count
