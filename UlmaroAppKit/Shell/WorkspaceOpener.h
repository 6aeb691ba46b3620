#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

#include <functional>
#include <string>

namespace ulmaro {

/// Opens a file, folder or application the way the user's desktop would, in front of what
/// is there. Main thread only; nothing here waits on the program that opens it.
class WorkspaceOpener {
public:
    virtual ~WorkspaceOpener() = default;

    /// `path` is raw bytes. `done`, when given, is told how it went, later, on the main
    /// thread; without it a failure is only logged. `failedLater`, when given, is told on the
    /// main thread of a failure that came after `done` was told it opened.
    virtual void open(const std::string& path, ActionDone done = {},
                      LateFailure failedLater = {}) = 0;

    /// Told, on the main thread, of a failure that came after the opening looked done (a
    /// launcher that gave up after its watch ended). Openers that cannot learn of one keep
    /// no handler.
    using LateFailureHandler =
        std::function<void(const std::string& path, const std::string& failure)>;
    virtual void setOnLateFailure(LateFailureHandler) {}
};

} // namespace ulmaro
