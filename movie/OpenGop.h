#pragma once
// Whether an MPEG-2 I picture opens a group of pictures whose B pictures
// shown before it refer to the group before: a decode can start there, but
// not cleanly (a partial sync sample). Told from the sample's head bytes.

#include <cstdint>
#include <span>

// True when the GOP header before the picture says the group is open (not
// closed, no broken link) or when the picture has no GOP header; false when
// the head shows neither.
bool opensOpenGop(std::span<const std::uint8_t> head);
