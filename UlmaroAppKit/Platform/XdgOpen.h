#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

#include <string>
#include <string_view>

namespace ulmaro {

/// Hands an absolute path (raw bytes) to xdg-open, which applies the desktop's rules, and
/// watches it for `launcherSettle`: none when it opened the item or is still opening it,
/// else why not, naming the item `what` ("it", "its folder"). Blocks up to that while:
/// run it off the main thread. xdg-open takes no "--", so a relative path is refused.
ActionFailure openWithXdgOpen(const std::string& path, std::string_view what = "it");

/// The words for how xdg-open ended: its documented exit statuses 1 to 4, any other, or -1
/// for a signal.
std::string xdgOpenFailure(int exitStatus, std::string_view what = "it");

} // namespace ulmaro
