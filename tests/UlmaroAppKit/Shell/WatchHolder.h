#pragma once

// Another program of the user holding inotify watches, for tests run by the CTest entry
// "shell.own-watch-limit" in a user namespace whose limit they may set.

#include "UlmaroKit/Platform/UniqueFd.h"
#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>

namespace ulmaro::test {

/// Sets the namespace's own watch limit (the user's budget as every program meets it).
inline void setOwnWatchLimit(std::size_t limit) {
    std::ofstream("/proc/sys/user/max_inotify_watches") << limit;
}

/// Watches `count` folders of its own (as many as the limit lets it), as another program of
/// the user would.
struct WatchHolder {
    TempDir dir;
    UniqueFd fd{::inotify_init1(IN_CLOEXEC)};
    std::size_t held = 0;

    explicit WatchHolder(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::filesystem::path folder = dir / ("h" + std::to_string(k));
            std::filesystem::create_directories(folder);
            if (::inotify_add_watch(fd.get(), folder.c_str(), IN_CREATE) >= 0) ++held;
        }
    }
    /// Lets go of all but `count` of its watches.
    void keepOnly(std::size_t count) {
        fd.reset();
        fd = UniqueFd(::inotify_init1(IN_CLOEXEC));
        held = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (::inotify_add_watch(fd.get(), (dir / ("h" + std::to_string(k))).c_str(),
                                    IN_CREATE) >= 0)
                ++held;
    }
    /// How many watches one more program could add now (given back at once).
    std::size_t roomLeft() const {
        UniqueFd probe(::inotify_init1(IN_CLOEXEC));
        std::size_t added = 0;
        for (std::size_t k = 0; k < held; ++k)
            if (::inotify_add_watch(probe.get(), (dir / ("h" + std::to_string(k))).c_str(),
                                    IN_CREATE) >= 0)
                ++added;
        return added;
    }
};

} // namespace ulmaro::test
