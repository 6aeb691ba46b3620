/*
 * Carries out result actions on the desktop. Reveal, trash and terminal run on the background
 * queue through `inBackground`, which posts their outcome to the main queue. Copying goes straight
 * to the pasteboard. `applications` looks up the item's content type through `ContentTypes`, which
 * is built on the examining queue. Late reveal failures are logged and then handed to
 * `lateFailures_` on the main thread.
 */
#include "UlmaroAppKit/Platform/SystemResultActions.h"

#include "UlmaroAppKit/Platform/DesktopApplications.h"
#include "UlmaroAppKit/Platform/FileManagerReveal.h"
#include "UlmaroAppKit/Platform/TerminalLauncher.h"
#include "UlmaroAppKit/Platform/Trash.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <cstdio>

namespace ulmaro {

namespace {

void writeToStandardError(const std::string& line) {
    // Writes the bytes as they are, with no formatting, then flushes so the line appears at once.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

// An empty `log` is replaced by a writer to standard error, so `log_` can always be called.
SystemResultActions::SystemResultActions(std::shared_ptr<Pasteboard> pasteboard,
                                         std::shared_ptr<MainQueue> main,
                                         std::shared_ptr<SerialQueue> background,
                                         std::shared_ptr<SerialQueue> examining, LineWriter log)
    : pasteboard_(std::move(pasteboard)), main_(std::move(main)),
      background_(std::move(background)), contentTypes_(ContentTypes::make(std::move(examining))),
      log_(log ? std::move(log) : LineWriter(writeToStandardError)) {}

void SystemResultActions::inBackground(std::function<ActionFailure()> work, ActionDone done) {
    // The main queue is captured by value, so posting the outcome does not depend on this object
    // still living.
    background_->async([work = std::move(work), done = std::move(done), main = main_] {
        ActionFailure failure = work();
        // When `done` is empty the work still runs but its outcome is dropped. Otherwise `done`
        // runs on the main thread with the moved failure.
        if (done) main->post([done, failure = std::move(failure)] { done(failure); });
    });
}

void SystemResultActions::reveal(const std::string& path, ActionDone done) {
    revealAll({path}, std::move(done));
}

void SystemResultActions::copyToPasteboard(const std::string& text) {
    // Paths are raw bytes, so the text goes through `repairUtf8` before it reaches the pasteboard.
    pasteboard_->setText(repairUtf8(text));
}

void SystemResultActions::trash(const std::string& path, ActionDone done) {
    inBackground(
        [path]() -> ActionFailure {
            // Refused here without touching the file system. A NUL would cut the path short.
            if (path.empty() || path.find('\0') != std::string::npos)
                return "its path cannot be trashed";
            return moveToTrash(std::filesystem::path(path));
        },
        std::move(done));
}

void SystemResultActions::openTerminal(const std::string& folder, ActionDone done) {
    inBackground([folder] { return launchTerminal(folder); }, std::move(done));
}

// `late` is read only when a failure arrives, so whatever handler it holds at that moment is the
// one called.
void SystemResultActions::revealAll(const std::vector<std::string>& paths, ActionDone done) {
    // The panel may have hidden by then: the failure is said on standard error too.
    LateFailure failedLater = [paths, main = main_, log = log_,
                               late = lateFailures_](const std::string& failure) {
        main->post([paths, failure, log, late] {
            // One path is named after going through `repairUtf8`. Three paths read "3 items".
            const std::string what = paths.size() == 1 ? repairUtf8(paths.front())
                                                       : std::to_string(paths.size()) + " items";
            log("Ulmaro: could not reveal " + what + ": " + failure + "\n");
            if (*late) (*late)(paths, failure);
        });
    };
    inBackground(
        [paths, failedLater = std::move(failedLater)]() -> ActionFailure {
            // An empty list fails at once with its own words rather than reaching the bus.
            if (paths.empty()) return "nothing was chosen";
            return revealInFileManager(paths, failedLater);
        },
        std::move(done));
}

void SystemResultActions::open(const std::vector<std::string>& paths,
                               const std::string& application) {
    // No outcome comes back. Whatever `openWithApplication` does on failure is not reported to the
    // panel.
    background_->async([paths, application] { openWithApplication(paths, application); });
}

std::vector<std::string> SystemResultActions::applications(const std::string& path) {
    // Looks up the item's content type first, then the applications registered for that type.
    return applicationsForContentType(contentTypes_->of(path));
}

} // namespace ulmaro
