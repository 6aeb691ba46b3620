#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

#include <string>

namespace ulmaro {

/// Opens a file, folder or application the way the user's desktop would, in front of what
/// is there. Main thread only; nothing here waits on the program that opens it.
class WorkspaceOpener {
public:
    virtual ~WorkspaceOpener() = default;

    /// `path` is raw bytes. `done`, when given, is told how it went, later, on the main
    /// thread; without it a failure is only logged.
    virtual void open(const std::string& path, ActionDone done = {}) = 0;
};

} // namespace ulmaro
