#pragma once

#include <atomic>
#include <chrono>

namespace ulmaro {

/// Work the user waits for (a search typed into the panel), counted process-wide, so that
/// background sweeps can step aside while it runs. A sweep on threads of its own also runs
/// them at the lowest priority (`UnwatchedCheck::sweep`); one on the shared queues' threads
/// cannot lower them, since they serve other work too and a priority lowered cannot be
/// raised again without privileges, so it steps aside instead.
class ForegroundWork {
public:
    /// Counts as foreground work for as long as it lives.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    /// A search's outcome is still applied and painted after its work ends, and the next key
    /// comes soon: what steps aside waits this long past the last foreground work.
    static constexpr std::chrono::milliseconds afterWork{100};

    static bool busy();
    /// Returns once no foreground work has run for `quiet`, or `cancel` is set.
    static void waitWhileBusy(const std::atomic<bool>* cancel = nullptr,
                              std::chrono::steady_clock::duration quiet = afterWork);
    /// The threads held back in `waitWhileBusy` now.
    static unsigned waiting();
};

} // namespace ulmaro
