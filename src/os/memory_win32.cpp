#include "os/memory.h"

namespace vk::os {

// Large pages on Windows need a privilege that users do not hold: the hint
// is not given there.
void backWithHugePages(void*, size_t) {}

}  // namespace vk::os
