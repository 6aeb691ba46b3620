#pragma once

#include "UlmaroAppKit/Platform/ContentTypes.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/Pasteboard.h"
#include "UlmaroAppKit/Platform/ResultActionPerforming.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"

#include <memory>

namespace ulmaro {

/// The result actions on this computer: the file manager over D-Bus, the freedesktop.org
/// Trash and applications through GIO, a terminal started directly, and the clipboard.
/// Paths reach the file system as the raw bytes they came in; only the clipboard text is
/// repaired. Revealing, trashing, the terminal and opening with an application run on
/// `background`, so the panel never waits on another program or a slow file system, and
/// their outcomes come back through `main`; the files whose names do not tell their
/// content type are examined on `examining`, so the panel never waits on a slow or hung
/// mount either.
///
/// A reveal that fails after it was told done writes "Ulmaro: could not reveal " + the path
/// (or the count of items) + ": " + why to `log`, by default standard error, and tells the
/// late-failure handler.
class SystemResultActions final : public ResultActionPerforming {
public:
    using LineWriter = std::function<void(const std::string& line)>;

    SystemResultActions(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<MainQueue> main,
                        std::shared_ptr<SerialQueue> background,
                        std::shared_ptr<SerialQueue> examining, LineWriter log = {});

    void reveal(const std::string& path, ActionDone done) override;
    void copyToPasteboard(const std::string& text) override;
    void trash(const std::string& path, ActionDone done) override;
    void openTerminal(const std::string& folder, ActionDone done) override;
    /// An empty list shows nothing and fails.
    void revealAll(const std::vector<std::string>& paths, ActionDone done) override;
    void open(const std::vector<std::string>& paths, const std::string& application) override;
    std::vector<std::string> applications(const std::string& path) override;
    void setOnLateFailure(LateFailureHandler handler) override {
        *lateFailures_ = std::move(handler);
    }

private:
    /// Runs `work` on the background queue and tells its outcome to `done` on the main one.
    void inBackground(std::function<ActionFailure()> work, ActionDone done);

    std::shared_ptr<Pasteboard> pasteboard_;
    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<SerialQueue> background_;
    std::shared_ptr<ContentTypes> contentTypes_;
    LineWriter log_;
    /// Shared with the watches still running, which may outlive a change of handler.
    std::shared_ptr<LateFailureHandler> lateFailures_ = std::make_shared<LateFailureHandler>();
};

} // namespace ulmaro
