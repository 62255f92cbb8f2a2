#pragma once
// The test program's operator new (hostile_units_test.cpp) records the
// largest single request and can fail the next one on demand.

#include <atomic>
#include <cstddef>

namespace h265test {

extern std::atomic<std::size_t> g_largestAllocation;
extern std::atomic<bool> g_failNextAllocation;

}
