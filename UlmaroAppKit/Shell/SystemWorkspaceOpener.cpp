/*
 * Opens a path in one of two ways: a ".desktop" file inside an XDG applications folder is launched
 * as an application, and anything else goes to xdg-open. open makes the choice and the launch on a
 * background queue. The immediate result is posted to the main queue through done, or only logged
 * when no done is given. Failures the launcher reports later go through toldLater, which posts to
 * the main queue, logs, and tells both the caller's handler and the listener in lateFailures_. The
 * applications folder list is read from the environment again on each open.
 */
#include "UlmaroAppKit/Shell/SystemWorkspaceOpener.h"

#include "UlmaroAppKit/Platform/DesktopApplications.h"
#include "UlmaroAppKit/Platform/XdgOpen.h"
#include "UlmaroKit/Platform/DataLocations.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <cstdio>
#include <cstdlib>

namespace ulmaro {
namespace {

bool isAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// No "." or ".." component, so a prefix test says where the file really is named.
bool isPlainAbsolute(std::string_view path) {
    // Empty components are allowed, so "//a" and "/a/" pass; "/usr/share/../x.desktop" does not.
    if (!isAbsolute(path)) return false;
    std::string_view rest = path.substr(1);
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

std::string_view withoutTrailingSlashes(std::string_view folder) {
    // A lone "/" is kept, never reduced to an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return folder;
}

bool isBelow(std::string_view path, std::string_view folder) {
    // E.g. folder "/usr/share/applications/" is trimmed, and "/usr/share/applications/app.desktop"
    // is then below it.
    folder = withoutTrailingSlashes(folder);
    return path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

void writeToStandardError(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

std::vector<std::string> xdgApplicationFolders() {
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is absolute; otherwise the folder under the home
    // directory is used.
    folders.push_back(
        dataHome != nullptr && isAbsolute(dataHome)
            ? std::string(dataHome) + "/applications"
            : (DataLocations::homeDirectory() / ".local/share/applications").string());
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs =
        dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        // Empty and relative entries are skipped. E.g. "/opt/share/:rel" yields only
        // "/opt/share/applications".
        if (isAbsolute(dir))
            folders.push_back(std::string(withoutTrailingSlashes(dir)) + "/applications");
    }
    return folders;
}

OpenRoad openRoad(std::string_view path, const std::vector<std::string>& applicationFolders) {
    // Both the path and the folder must be free of "." and "..", so a path such as
    // "/usr/share/applications/../x.desktop" cannot pass the prefix test.
    if (!path.ends_with(".desktop") || !isPlainAbsolute(path)) return OpenRoad::xdgOpen;
    for (const auto& folder : applicationFolders)
        if (isPlainAbsolute(folder) && isBelow(path, folder)) return OpenRoad::desktopApplication;
    return OpenRoad::xdgOpen;
}

namespace {

ActionFailure handOn(OpenLauncher& launcher, const std::string& path, LateFailure failedLater) {
    // xdg-open takes no "--": a relative path could pass for an option.
    if (!isAbsolute(path) || path.find('\0') != std::string::npos)
        return "only an absolute path can be opened";
    return openRoad(path, xdgApplicationFolders()) == OpenRoad::desktopApplication
               ? launcher.launchDesktopApplication(path)
               : launcher.xdgOpen(path, std::move(failedLater));
}

} // namespace

ActionFailure SystemOpenLauncher::launchDesktopApplication(const std::string& desktopFile) {
    if (openWithApplication({}, desktopFile)) return std::nullopt;
    return "the application could not be started";
}

ActionFailure SystemOpenLauncher::xdgOpen(const std::string& path, LateFailure failedLater) {
    return openWithXdgOpen(path, "it", std::move(failedLater));
}

SystemWorkspaceOpener::SystemWorkspaceOpener(std::shared_ptr<MainQueue> main,
                                             std::shared_ptr<SerialQueue> background,
                                             std::shared_ptr<OpenLauncher> launcher, LineWriter log)
    : main_(std::move(main)), background_(std::move(background)), launcher_(std::move(launcher)),
      log_(log ? std::move(log) : LineWriter(writeToStandardError)) {}

void SystemWorkspaceOpener::open(const std::string& path, ActionDone done,
                                 LateFailure failedLater) {
    // The task holds what it uses: the opener may go while it runs.
    // A failure after the watch is said too, on standard error and to whoever listens: the
    // panel may be gone by then.
    LateFailure toldLater = [path, main = main_, log = log_, late = lateFailures_,
                             taker = std::move(failedLater)](const std::string& failure) {
        main->post([path, failure, log, late, taker] {
            // The late failure is logged even when a handler takes it.
            log("Ulmaro: could not open " + repairUtf8(path) + ": " + failure + "\n");
            if (taker) taker(failure);
            if (*late) (*late)(path, failure);
        });
    };
    background_->async([path, done = std::move(done), main = main_, log = log_,
                        launcher = launcher_, toldLater = std::move(toldLater)] {
        // handOn returns at once with the immediate outcome; later failures arrive only through
        // toldLater.
        ActionFailure failure = handOn(*launcher, path, toldLater);
        if (done) {
            // done runs on the main queue with either the failure or no value. Without done, only
            // a failure is reported, as a log line.
            main->post([done, failure = std::move(failure)] { done(failure); });
        } else if (failure) {
            log("Ulmaro: could not open " + repairUtf8(path) + ": " + *failure + "\n");
        }
    });
}

} // namespace ulmaro
