/*
 * Estimates how many folder descriptors a walk may keep open, from the soft open-file limit less
 * the descriptors already listed in /proc/self/fd.
 */
#include "UlmaroKit/Platform/DescriptorBudget.h"

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>
#include <system_error>

namespace ulmaro {

std::int64_t folderDescriptorBudget() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const auto soft = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    std::error_code error;
    std::int64_t open = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++open;
    // For example, a soft limit of 1024 with 40 open gives (1024 − 40 − 64) / 2 = 460.
    return std::clamp<std::int64_t>((soft - open - 64) / 2, 0, 4096);
}

} // namespace ulmaro
