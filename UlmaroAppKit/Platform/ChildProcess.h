#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// `name` as a path to execute: itself when it holds a "/", else the first executable
/// regular file of that name in a PATH folder (empty entries, the current folder, skipped).
std::optional<std::string> findProgram(std::string_view name);

/// Starts `program` (a path) with `arguments` as its whole argument vector, no shell, in a
/// session of its own with default signals. Its standard input is /dev/null, it shares our
/// standard output and error and no other descriptor, and it is reaped off the caller's
/// thread when it ends. `workingDirectory`, when given, is its current folder. True when
/// it was started.
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::optional<std::string>& workingDirectory = std::nullopt);

/// How long a launcher is watched: xdg-open that finds no application ends well within it,
/// while one that runs the application in its place (as it does on desktops it does not
/// know) is still running.
inline constexpr std::chrono::milliseconds launcherSettle{500};

/// How a program started by `launchAndWatch` went, as far as it was waited for.
struct LaunchOutcome {
    /// The errno of a start that failed; 0 when it started.
    int startError = 0;
    /// Its exit status when it ended within the wait; -1 when a signal ended it.
    std::optional<int> exitStatus{};

    bool started() const { return startError == 0; }
    /// Started and neither failed nor was killed while it was waited for: a launcher that
    /// still runs is waiting on the program it started.
    bool succeeded() const { return started() && exitStatus.value_or(0) == 0; }
};

/// Starts `program` as `spawnDetached` does, then waits up to `settle` for it to end, so
/// that a launcher that fails at once (xdg-open finding no application) is told from one
/// that started what it was asked to. One that still runs is reaped whenever it ends, and
/// `endedLater`, when given, is told its exit status then (-1 for a signal), on a thread of
/// its own. Blocks the caller up to `settle`: run it off the main thread.
LaunchOutcome launchAndWatch(const std::string& program, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& workingDirectory,
                             std::chrono::milliseconds settle,
                             std::function<void(int exitStatus)> endedLater = {});

} // namespace ulmaro
