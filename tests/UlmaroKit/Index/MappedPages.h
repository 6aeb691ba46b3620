#pragma once

// How many pages of a range of this process's memory its page tables hold, read from
// /proc/self/pagemap: a page of a file mapping read once stays there, so code that reads a
// store through the kernel and never through its mapping leaves none.

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace ulmaro::test {

/// None when the kernel does not tell (no /proc, or a sandbox that hides the page tables).
inline std::optional<std::size_t> pagesMapped(const void* begin, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin) / page;
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes + page - 1) / page;
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint64_t> entries(last - first);
    const auto want = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    const ssize_t got = ::pread(fd, entries.data(), static_cast<std::size_t>(want),
                                static_cast<off_t>(first * sizeof(std::uint64_t)));
    ::close(fd);
    if (got != want) return std::nullopt;
    std::size_t present = 0;
    for (const std::uint64_t entry : entries)
        present += (entry >> 63) & 1;
    return present;
}

} // namespace ulmaro::test
