#pragma once

namespace ulmaro {

/// Gives the calling thread the lowest priority (nice 19) for the rest of its life, and so the
/// threads it starts from then on: for a thread made for one piece of background work, which
/// the user's own (a search, the panel's paint) must never wait behind. It cannot be raised
/// again without privileges: never call it on a thread that serves other work too.
void lowerThisThreadsPriority();

} // namespace ulmaro
