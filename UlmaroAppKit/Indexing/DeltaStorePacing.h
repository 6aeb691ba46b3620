#pragma once

#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/TimerService.h"

#include <functional>
#include <memory>
#include <optional>

namespace ulmaro {

/// Where the live delta's builds keep their index while changes go on. A change alone is
/// built into "delta.bin" and mapped, as always. Builds that follow one another within
/// `quiet` (a build nearby, saving objects every few seconds) are held in memory, so the
/// file is not rewritten at every turn; once the changes have been quiet for `quiet`, the
/// delta is stored once more, into the file, and its memory goes back.
///
/// Main thread only.
class DeltaStorePacing {
public:
    /// Asks for a build into the file.
    using Store = std::function<void()>;

    DeltaStorePacing(Seconds quiet, const Clock& clock, TimerService& timers, Store store);
    DeltaStorePacing(const DeltaStorePacing&) = delete;
    DeltaStorePacing& operator=(const DeltaStorePacing&) = delete;

    /// A batch of changes reached the delta: a store owed waits for quiet again.
    void changed();
    /// Where the build starting now keeps its index.
    LiveDelta::Storage storageForBuild();
    /// Whether a build held in memory waits to be stored.
    bool isStoreOwed() const { return owed_; }

private:
    void schedule();
    bool isBusy() const;

    Seconds quiet_;
    const Clock& clock_;
    TimerService& timers_;
    Store store_;
    std::optional<WallTime> lastBuild_;
    bool owed_ = false;
    bool storing_ = false;
    std::unique_ptr<Timer> timer_;
};

} // namespace ulmaro
