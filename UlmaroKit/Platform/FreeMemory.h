#pragma once

namespace ulmaro {

/// Gives the free pages of every malloc arena back to the system. glibc only returns the
/// free top of an arena; what large one-off work (the watch walk, a trigram build) leaves
/// free below memory still in use stays resident for as long as the process runs. Takes
/// about 10 ms for 80 MB of heap in 800,000 blocks: call it off the main thread, once such
/// work is over.
void returnFreeMemory();

} // namespace ulmaro
