/*
 * Resolves the per-user folders the program keeps files in. Each XDG location takes its variable
 * when it holds an absolute path, otherwise a fixed subfolder of the home folder, and then appends
 * "Ulmaro". The home folder comes from HOME, then the password database, then "/".
 */
#include "UlmaroKit/Platform/DataLocations.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace ulmaro {
namespace {

// The XDG rule: a variable that is unset, empty or relative is ignored.
std::filesystem::path xdgDirectory(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    // A relative value fails the '/' test and falls back: XDG_DATA_HOME=data gives ~/.local/share.
    if (value != nullptr && value[0] == '/') return value;
    return DataLocations::homeDirectory() / fallbackUnderHome;
}

} // namespace

std::filesystem::path DataLocations::homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path DataLocations::dataDirectory() {
    return xdgDirectory("XDG_DATA_HOME", ".local/share") / "Ulmaro";
}

std::filesystem::path DataLocations::configDirectory() {
    return xdgDirectory("XDG_CONFIG_HOME", ".config") / "Ulmaro";
}

std::filesystem::path DataLocations::cacheDirectory() {
    return xdgDirectory("XDG_CACHE_HOME", ".cache") / "Ulmaro";
}

std::filesystem::path DataLocations::runtimeDirectory() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && value[0] == '/')
        return std::filesystem::path(value) / "Ulmaro";
    // The fallback is named by user id, so uid 1000 gets /tmp/Ulmaro-1000 and users sharing /tmp
    // get separate folders.
    return std::filesystem::path("/tmp") / ("Ulmaro-" + std::to_string(::getuid()));
}

} // namespace ulmaro
