#pragma once

#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroAppKit/Platform/XdgOpen.h"
#include "UlmaroAppKit/Shell/WorkspaceOpener.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// How a path is opened.
enum class OpenRoad {
    /// An installed application's ".desktop" file, launched through GIO.
    desktopApplication,
    /// Everything else, handed to xdg-open, which applies the desktop's rules.
    xdgOpen,
};

/// The XDG application folders: `$XDG_DATA_HOME/applications` (else
/// ~/.local/share/applications) and each absolute `$XDG_DATA_DIRS` entry (else
/// /usr/local/share and /usr/share) + "/applications".
std::vector<std::string> xdgApplicationFolders();

/// Only a ".desktop" file below one of `applicationFolders` is launched as an
/// application: a file's name alone never makes us run its Exec line. A path with "." or
/// ".." components never counts as inside.
OpenRoad openRoad(std::string_view path, const std::vector<std::string>& applicationFolders);

/// What actually starts programs; tests record instead. Each may block while it watches
/// the program it started; it runs off the main thread.
class OpenLauncher {
public:
    virtual ~OpenLauncher() = default;
    /// Launches the application of a ".desktop" file with no documents. None when started.
    virtual ActionFailure launchDesktopApplication(const std::string& desktopFile) = 0;
    /// Hands `path` to xdg-open. None when it opened it or is still opening it; a failure
    /// after that goes to `failedLater`.
    virtual ActionFailure xdgOpen(const std::string& path, LateFailure failedLater) = 0;
};

/// The launcher of this computer: GIO's `GDesktopAppInfo`, and xdg-open spawned with an
/// argument vector and watched (`openWithXdgOpen`).
class SystemOpenLauncher final : public OpenLauncher {
public:
    ActionFailure launchDesktopApplication(const std::string& desktopFile) override;
    ActionFailure xdgOpen(const std::string& path, LateFailure failedLater) override;
};

/// The opener of this computer: the launcher runs on `background` and its outcome comes
/// back through `main`. A failure nobody takes writes "Ulmaro: could not open " + path
/// (repaired for display) + ": " + why to `log`, by default standard error.
class SystemWorkspaceOpener final : public WorkspaceOpener {
public:
    using LineWriter = std::function<void(const std::string& line)>;

    SystemWorkspaceOpener(
        std::shared_ptr<MainQueue> main, std::shared_ptr<SerialQueue> background,
        std::shared_ptr<OpenLauncher> launcher = std::make_shared<SystemOpenLauncher>(),
        LineWriter log = {});

    void open(const std::string& path, ActionDone done = {}, LateFailure failedLater = {}) override;
    void setOnLateFailure(LateFailureHandler handler) override {
        *lateFailures_ = std::move(handler);
    }

private:
    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<SerialQueue> background_;
    std::shared_ptr<OpenLauncher> launcher_;
    LineWriter log_;
    /// Shared with the watches still running, which may outlive a change of handler.
    std::shared_ptr<LateFailureHandler> lateFailures_ = std::make_shared<LateFailureHandler>();
};

} // namespace ulmaro
