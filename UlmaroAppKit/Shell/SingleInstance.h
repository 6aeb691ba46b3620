#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ulmaro {

/// One running copy per user and machine: an exclusive `flock` on "instance.lock" in the
/// first private folder of a fixed list (the runtime folder, then fallbacks), so every launch
/// of one user picks the same place. The lock belongs to the open descriptor, not to the file,
/// so a copy that crashed leaves a file behind but no lock.
class SingleInstance {
public:
    enum class Outcome {
        /// This process holds the lock: it is the first copy.
        primary,
        /// Another process holds it: this launch only summons that one.
        secondary,
        /// The lock file cannot be opened (a folder stands there, permissions forbid it), or
        /// no folder of the list is private: whether a copy runs cannot be told, so this
        /// launch must not start.
        failed,
    };

    /// The start-up decision.
    struct Role {
        Outcome outcome = Outcome::primary;
        /// The folder holding the lock; the summon socket lives beside it.
        std::filesystem::path folder{};
        /// Why, for `failed`: one line for the user.
        std::string problem{};
        bool isPrimary() const { return outcome == Outcome::primary; }
    };

    /// `DataLocations::runtimeDirectory()`, worked out anew on each use.
    static std::filesystem::path runtimeFolder();
    /// Where the lock may live, in the order tried: the runtime folder, "instance" in the
    /// cache folder, "/tmp/ulmaro-<uid>".
    static std::vector<std::filesystem::path> lockFolders();
    static std::filesystem::path lockPath(const std::filesystem::path& runtimeFolder) {
        return runtimeFolder / "instance.lock";
    }
    static std::filesystem::path summonSocketPath(const std::filesystem::path& runtimeFolder) {
        return runtimeFolder / "summon";
    }

    /// Makes the folder (mode 0700, parents as needed) and checks it with `lstat`: a real
    /// folder, ours, mode 0700, whose summon socket's path fits an address. `why` says what
    /// is wrong when it is not.
    static bool prepareRuntimeFolder(const std::filesystem::path& folder,
                                     std::string* why = nullptr);

    /// The lock, taken without waiting: creates the lock file's folder (errors ignored),
    /// opens the file read-write (created 0644, close-on-exec, never through a link) and
    /// asks for an exclusive lock. The descriptor comes back, so tests can let the lock go.
    struct Lock {
        Outcome outcome = Outcome::primary;
        UniqueFd descriptor;
        std::string problem{};
        bool isPrimary() const { return outcome == Outcome::primary; }
    };
    static Lock tryLock(const std::filesystem::path& lockPath);

    /// `tryLock` whose descriptor stays open, and the lock held, until the process ends.
    static Lock acquire(const std::filesystem::path& lockPath);

    /// The first of `folders` that is private, then the lock in it. Each folder passed over
    /// writes one line to standard error; a lock that cannot be had in the chosen folder is
    /// `failed`, never a move to the next (the running copy may hold it there).
    static Role claim(const std::vector<std::filesystem::path>& folders);
};

} // namespace ulmaro
