#pragma once

#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/TimerService.h"

#include <functional>
#include <memory>
#include <optional>

namespace ulmaro {

/// When the live delta builds, and where its builds keep their index while changes go on.
/// A build is asked for `buildDelay` after the first batch it has not taken yet (later
/// batches never postpone one that is due, so ongoing changes cannot keep a new file out of
/// searches). A change alone is built into "delta.bin" and mapped, as always. Builds that
/// follow one another within `quiet` (a build nearby, saving objects every few seconds) are
/// held in memory, so the file is not rewritten at every turn; once the changes have been
/// quiet for `quiet`, the delta is stored once more, into the file, and its memory goes back.
///
/// Main thread only.
class DeltaStorePacing {
public:
    /// Asks for a build now.
    using Build = std::function<void()>;

    DeltaStorePacing(Seconds buildDelay, Seconds quiet, const Clock& clock, TimerService& timers,
                     Build build);
    DeltaStorePacing(const DeltaStorePacing&) = delete;
    DeltaStorePacing& operator=(const DeltaStorePacing&) = delete;

    /// A batch of changes reached the delta: a build is asked for `buildDelay` from now,
    /// unless one is due already, and a store owed waits for quiet again.
    void changed();
    /// Whether a build was asked for and has not started.
    bool isBuildDue() const { return buildDue_; }
    /// A build starts now (its delay cut short, or none asked): none is due.
    void buildStarts();
    /// Where the build starting now keeps its index.
    LiveDelta::Storage storageForBuild();
    /// Whether a build held in memory waits to be stored.
    bool isStoreOwed() const { return owed_; }

private:
    void schedule();
    bool isBusy() const;

    Seconds buildDelay_;
    Seconds quiet_;
    const Clock& clock_;
    TimerService& timers_;
    Build build_;
    bool buildDue_ = false;
    std::unique_ptr<Timer> buildTimer_;
    std::optional<WallTime> lastBuild_;
    bool owed_ = false;
    bool storing_ = false;
    std::unique_ptr<Timer> timer_;
};

} // namespace ulmaro
