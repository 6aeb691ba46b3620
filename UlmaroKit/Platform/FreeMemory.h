#pragma once

namespace ulmaro {

/// Fixes glibc's thresholds, first thing in a process that runs for long: large blocks (up
/// to 32 MiB) come from the arenas, not from maps of their own unmapped at each free, and
/// an arena's free top beyond 128 KiB goes back to the system at the free that makes it.
/// Left dynamic, both rise with the first large block freed. `returnFreeMemory` cannot
/// reach a thread's arena's top: below the trim threshold it stays resident for good, for
/// each of the arenas a burst of threads leaves behind.
void keepFreeMemorySmall();

/// Gives the free pages of every malloc arena back to the system. glibc only returns the
/// free top of an arena; what large one-off work (the watch walk, a trigram build) leaves
/// free below memory still in use stays resident for as long as the process runs. Takes
/// about 10 ms for 80 MB of heap in 800,000 blocks: call it off the main thread, once such
/// work is over.
void returnFreeMemory();

} // namespace ulmaro
