// Memory the program asks of the operating system for its large buffers.
#pragma once

#include <cstddef>

namespace vk::os {

// Backs a large buffer with huge pages where the system has them, so that
// filling it takes a few page faults instead of thousands: the advice covers
// every whole huge page of the range, and the first of them is made a huge
// page at once. An allocator writes its bookkeeping just before the data it
// hands out, and a huge page already touched in that way would otherwise be
// filled one small page at a time. Only a hint: nothing happens where the
// system has no such pages.
void backWithHugePages(void* data, size_t size);

}  // namespace vk::os
