#pragma once

namespace ulmaro {

/// Gives the free pages of every malloc arena back to the system. glibc only returns the
/// free top of an arena; what large one-off work (the watch walk, a trigram build) leaves
/// free below memory still in use stays resident for as long as the process runs. Takes a
/// few milliseconds for tens of megabytes of heap: call it once such work is over.
void returnFreeMemory();

} // namespace ulmaro
