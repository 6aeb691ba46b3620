#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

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

/// Hands an absolute path (raw bytes) to xdg-open, which applies the desktop's rules, and
/// watches it for `launcherSettle`; a failure names the item `what` ("it", "folders").
/// Blocks up to that while: run it off the main thread. xdg-open takes no "--", so a
/// relative path is refused.
XdgOpenOutcome runXdgOpen(const std::string& path, std::string_view what = "it");

/// `runXdgOpen`'s failure alone.
inline ActionFailure openWithXdgOpen(const std::string& path, std::string_view what = "it") {
    return runXdgOpen(path, what).failure;
}

/// The words for how xdg-open ended: its documented exit statuses 1 to 4, any other, or -1
/// for a signal.
std::string xdgOpenFailure(int exitStatus, std::string_view what = "it");

} // namespace ulmaro
