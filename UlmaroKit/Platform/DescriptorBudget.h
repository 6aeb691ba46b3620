#pragma once

#include <cstdint>

namespace ulmaro {

/// How many folder descriptors a walk may hold open for their children: half of what the
/// process may still open, less a margin for the rest of the program and one descriptor per
/// worker for the folder it is reading; at most 4096.
std::int64_t folderDescriptorBudget();

} // namespace ulmaro
