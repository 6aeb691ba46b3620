#include "UlmaroKit/Platform/FreeMemory.h"

#include <malloc.h>

namespace ulmaro {

void returnFreeMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace ulmaro
