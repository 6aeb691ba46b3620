#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

#include <functional>
#include <string>
#include <string_view>

namespace ulmaro {

/// How a hand-over to xdg-open went.
struct XdgOpenOutcome {
    /// None when it opened the item or is still opening it.
    ActionFailure failure;
    /// Nothing could open it: xdg-open is not installed, or found no application (exit 3).
    bool noApplication = false;
};

/// Told of an xdg-open that failed after its watch, on a thread of its own.
using LateXdgOpenFailure = std::function<void(const XdgOpenOutcome& outcome)>;

/// Hands an absolute path (raw bytes) to xdg-open, which applies the desktop's rules, and
/// watches it for `launcherSettle`; a failure names the item `what` ("it", "folders").
/// Blocks up to that while: run it off the main thread. One still running then is watched
/// on, and a failure of it (it tries a dozen browsers before it gives up) goes to
/// `failedLater`, on a thread of its own. xdg-open takes no "--", so a relative
/// path is refused.
XdgOpenOutcome runXdgOpen(const std::string& path, std::string_view what = "it",
                          LateXdgOpenFailure failedLater = {});

/// `runXdgOpen`'s failures alone.
inline ActionFailure openWithXdgOpen(const std::string& path, std::string_view what = "it",
                                     LateFailure failedLater = {}) {
    LateXdgOpenFailure late;
    if (failedLater)
        late = [failedLater = std::move(failedLater)](const XdgOpenOutcome& outcome) {
            if (outcome.failure) failedLater(*outcome.failure);
        };
    return runXdgOpen(path, what, std::move(late)).failure;
}

/// The words for how xdg-open ended: its documented exit statuses 1 to 4, any other, or -1
/// for a signal.
std::string xdgOpenFailure(int exitStatus, std::string_view what = "it");

} // namespace ulmaro
