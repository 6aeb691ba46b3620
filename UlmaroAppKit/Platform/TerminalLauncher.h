#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"
#include "UlmaroAppKit/Platform/ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>

namespace ulmaro {

/// The terminal program to start: the first of "x-terminal-emulator", `$TERMINAL`,
/// "gnome-terminal", "konsole", "xfce4-terminal" and "xterm" found on PATH (`$TERMINAL`
/// may also be a path), as a path to execute.
std::optional<std::string> findTerminal();

/// Starts the terminal with `folder` (raw bytes) as its working directory: no argument and
/// no shell, so no name can be taken for an option or a command. Its standard input is
/// /dev/null and it inherits no other descriptor of ours. It is watched for `watch`
/// (blocking the caller that long at most) and reaped when it ends. None when it started
/// and did not fail at once, else why not: a folder that is not there, no terminal, one
/// that ended with an error.
ActionFailure launchTerminal(const std::string& folder,
                             std::chrono::milliseconds watch = launcherSettle);

} // namespace ulmaro
