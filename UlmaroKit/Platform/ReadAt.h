#pragma once

#include <cstddef>
#include <cstdint>

namespace ulmaro {

/// Reads `n` bytes of `fd` at `offset` into `into`, repeating short reads and EINTR; false when
/// the file ends first or cannot be read.
bool readAt(int fd, void* into, std::size_t n, std::uint64_t offset);

} // namespace ulmaro
