#include "UlmaroKit/Platform/BackgroundPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace ulmaro {

void lowerThisThreadsPriority() {
    // Linux keeps a nice value for each thread: this one alone is lowered. Nothing to do when
    // it fails; the work only runs at the usual priority.
    [[maybe_unused]] const int done =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

} // namespace ulmaro
