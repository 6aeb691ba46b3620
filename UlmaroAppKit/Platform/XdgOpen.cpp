/*
 * Runs xdg-open on one path and words its exit status as a failure; status 3, or an xdg-open that
 * is not found, marks that no application can open the item.
 */
#include "UlmaroAppKit/Platform/XdgOpen.h"

#include "UlmaroAppKit/Platform/ChildProcess.h"

#include <cstring>

namespace ulmaro {

std::string xdgOpenFailure(int exitStatus, std::string_view what) {
    const std::string item(what);
    switch (exitStatus) {
    case 1:
        return "xdg-open refused to open " + item;
    case 2:
        return item + " is not there";
    case 3:
        return "no application is set up to open " + item;
    case 4:
        return "the application failed to open " + item;
    case -1:
        return "xdg-open was stopped";
    default:
        return "xdg-open failed (exit status " + std::to_string(exitStatus) + ")";
    }
}

XdgOpenOutcome runXdgOpen(const std::string& path, std::string_view what,
                          LateXdgOpenFailure failedLater) {
    // Only an absolute path without a NUL passes: the leading '/' keeps it from being read as an
    // option.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return {"its path cannot be handed to xdg-open"};
    const auto program = findProgram("xdg-open");
    if (!program) return {"xdg-open is not installed", true};
    std::function<void(int)> endedLater;
    if (failedLater)
        endedLater = [failedLater = std::move(failedLater), item = std::string(what)](int status) {
            if (status != 0) failedLater({xdgOpenFailure(status, item), status == 3});
        };
    const LaunchOutcome outcome = launchAndWatch(*program, {"xdg-open", path}, std::nullopt,
                                                 launcherSettle, std::move(endedLater));
    if (!outcome.started())
        return {"xdg-open could not be started (" + std::string(std::strerror(outcome.startError)) +
                ")"};
    if (outcome.succeeded()) return {};
    // Example: exit status 3 with `what` "it" gives "no application is set up to open it" and sets
    // noApplication.
    return {xdgOpenFailure(*outcome.exitStatus, what), *outcome.exitStatus == 3};
}

} // namespace ulmaro
