#pragma once
// How many CPUs the process may use: the one answer the walk pool, the
// scan's read-ahead and the analysers that work beside the scan go by.

namespace cpu_count {

// The CPUs the process may run on (its affinity mask), else the machine's
// count, else 1.
unsigned usableCpus();

// Whether work beside the scan may have a CPU of its own: on one CPU a
// second thread only takes turns with the scan.
inline bool hasSecondCpu()
{
    return usableCpus() >= 2;
}

} // namespace cpu_count
