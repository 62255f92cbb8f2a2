#pragma once
// What the threads that walk AAC frames ahead of the scan share: how many
// walkers the machine can spare, and reads of the input by position.

#include <cstddef>
#include <cstdint>

namespace aac_walkers {

// Walker threads beside the scan: the cores the scan and the writer leave, at most 4.
unsigned count();

// Reads up to `count` bytes at `offset` of the file `fd` into `into`: the
// count read, fewer only at the end of the file, 0 on a read error (the scan
// then reads those bytes its own way).
std::size_t readAt(int fd, std::int64_t offset, std::size_t count, std::uint8_t* into);

} // namespace aac_walkers
