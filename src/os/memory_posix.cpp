/*
 * Shrinks the buffer inward to 2 MiB boundaries, so no neighbouring memory is advised; without
 * MADV_HUGEPAGE it does nothing.
 */
#include "os/memory.h"

#include <cstdint>

#include <sys/mman.h>

namespace vk::os {

void backWithHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // A 6 MiB buffer at address 3 MiB gives start 4 MiB and end 8 MiB, two huge pages.
    const auto start = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end <= start) return;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0) return;
    // Older systems refuse the collapse; the advice alone still holds there.
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    madvise(reinterpret_cast<void*>(start), kHugePage, MADV_COLLAPSE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace vk::os
