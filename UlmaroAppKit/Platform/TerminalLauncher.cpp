/*
 * Picks a terminal program and starts it in a folder, turning how the launch went into a reason.
 * launchTerminal checks the folder, then calls findTerminal and launchAndWatch in that order.
 */
#include "UlmaroAppKit/Platform/TerminalLauncher.h"

#include "UlmaroAppKit/Platform/ChildProcess.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace ulmaro {

std::optional<std::string> findTerminal() {
    const char* chosen = std::getenv("TERMINAL");
    // An unset $TERMINAL leaves an empty name in the second slot.
    const std::array<std::string_view, 6> candidates{
        "x-terminal-emulator", chosen != nullptr ? chosen : "",
        "gnome-terminal",      "konsole",
        "xfce4-terminal",      "xterm"};
    for (auto name : candidates)
        if (auto program = findProgram(name)) return program;
    return std::nullopt;
}

ActionFailure launchTerminal(const std::string& folder, std::chrono::milliseconds watch) {
    struct stat st {};
    // A NUL would end c_str() early, so such a path is refused before stat is called.
    if (folder.find('\0') != std::string::npos || ::stat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return "the folder is not there";
    auto program = findTerminal();
    if (!program) return "no terminal is installed";
    const auto outcome = launchAndWatch(*program, {*program}, folder, watch);
    // With no '/', rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
    const std::string name = program->substr(program->rfind('/') + 1);
    if (!outcome.started())
        return name + " could not be started (" + std::strerror(outcome.startError) + ")";
    if (outcome.succeeded()) return std::nullopt;
    if (*outcome.exitStatus < 0) return name + " was stopped";
    return name + " failed (exit status " + std::to_string(*outcome.exitStatus) + ")";
}

} // namespace ulmaro
