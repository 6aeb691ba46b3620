/*
 * Tunes and trims the glibc heap; with any other C library both calls do nothing.
 */
#include "UlmaroKit/Platform/FreeMemory.h"

#include <malloc.h>

namespace ulmaro {

void keepFreeMemorySmall() {
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
#endif
}

void returnFreeMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace ulmaro
