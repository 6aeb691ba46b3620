#pragma once

#include "UlmaroAppKit/Shell/WorkspaceOpener.h"

#include <string>
#include <vector>

namespace ulmaro {

/// Opens nothing and records each path, in order; tells `fails` (none: opened) at once.
class RecordingWorkspaceOpener final : public WorkspaceOpener {
public:
    std::vector<std::string> opened;
    ActionFailure fails;

    void open(const std::string& path, ActionDone done = {}, LateFailure = {}) override {
        opened.push_back(path);
        if (done) done(fails);
    }
};

} // namespace ulmaro
