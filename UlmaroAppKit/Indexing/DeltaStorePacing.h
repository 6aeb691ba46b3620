#pragma once

#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/TimerService.h"

#include <algorithm>
#include <cstddef>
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
/// It also says how long a change waits for the build that takes it in: each build writes the
/// whole delta again, so a burst built at a fixed pace costs the square of its size. A delta
/// past `paced` entries waits longer, in step with its size, up to `longestBuildDelay`.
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

    /// A batch of changes reached the delta, which holds `held` entries (changed paths,
    /// tombstones or records built): a build is asked for `buildDelay` from now, unless one
    /// is due already, and a store owed waits for quiet again.
    void changed(std::size_t held);
    /// Whether a build was asked for and has not started.
    bool isBuildDue() const { return buildDue_; }
    /// A build starts now (its delay cut short, or none asked): none is due.
    void buildStarts();
    /// How long a change waits for its build while the delta holds `held` entries:
    /// `shortest` for a small delta.
    static Seconds buildDelay(Seconds shortest, std::size_t held);
    /// Where the build starting now keeps its index.
    LiveDelta::Storage storageForBuild();
    /// Whether a build held in memory waits to be stored.
    bool isStoreOwed() const { return owed_; }

    /// A delta this large is built no later than this after a change reaches it: with the
    /// watcher's latency and a build, a new file is found well within ten seconds.
    static constexpr Seconds longestBuildDelay{3.0};
    /// Entries a delta holds before its builds are spaced out: a user's own work stays far
    /// below them.
    static constexpr std::size_t paced = 1500;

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
