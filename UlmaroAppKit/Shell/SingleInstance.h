#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro {

/// One running copy per data folder: an exclusive `flock` on "instance.lock" in the data
/// folder, the one place every launch that would write there agrees on whatever its runtime
/// folder. The summon socket is named from the data folder (copies of other data folders
/// share a runtime folder) and lives in the first private folder of a fixed list (the
/// runtime folder, then fallbacks), which a launch in another environment may work out
/// differently, so the copy holding the lock writes its socket's path into the lock file.
/// The lock belongs to the open descriptor, not to the file, so a copy that crashed leaves a
/// file behind but no lock.
class SingleInstance {
public:
    enum class Outcome {
        /// This process holds the lock: it is the first copy.
        primary,
        /// Another process holds it: this launch only summons that one.
        secondary,
        /// The lock file cannot be opened (a folder stands there, permissions forbid it):
        /// whether a copy runs cannot be told, so this launch must not start. Nor does a
        /// first copy with no private folder for its socket, which no summon could reach.
        failed,
    };

    /// The start-up decision.
    struct Role {
        Outcome outcome = Outcome::primary;
        /// The first copy's summon socket, announced in the lock file; for `secondary`, the
        /// socket that answered at this data folder's name although the lock was free (the
        /// running copy's lock file was replaced), else empty.
        std::filesystem::path socket{};
        /// Why, for `failed`: one line for the user.
        std::string problem{};
        bool isPrimary() const { return outcome == Outcome::primary; }
    };

    /// `DataLocations::runtimeDirectory()`, worked out anew on each use.
    static std::filesystem::path runtimeFolder();
    /// "instance.lock" in the data folder.
    static std::filesystem::path lockFile();
    /// Where the summon socket may live, in the order tried: the runtime folder, "instance"
    /// in the cache folder, "/tmp/ulmaro-<uid>".
    static std::vector<std::filesystem::path> socketFolders();
    static std::filesystem::path lockPath(const std::filesystem::path& folder) {
        return folder / "instance.lock";
    }
    /// "summon-" and 16 hexadecimal digits of a hash of the lock file's folder, the data
    /// folder, as it is reached without links.
    static std::string summonSocketName(const std::filesystem::path& lockFile);
    static constexpr std::size_t summonSocketNameLength = 23;
    static std::filesystem::path summonSocketPath(const std::filesystem::path& runtimeFolder,
                                                  const std::filesystem::path& lockFile) {
        return runtimeFolder / summonSocketName(lockFile);
    }

    /// Makes the folder (mode 0700, parents as needed) and checks it with `lstat`: a real
    /// folder, ours, mode 0700, whose summon socket's path fits an address. `why` says what
    /// is wrong when it is not.
    static bool prepareRuntimeFolder(const std::filesystem::path& folder,
                                     std::string* why = nullptr);
    /// The checks of `prepareRuntimeFolder` on a folder that is not made.
    static bool isPrivateFolder(const std::filesystem::path& folder, std::string* why = nullptr);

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

    /// The lock at `lockFile`; for the first copy, then the first of `socketFolders` that is
    /// private, announced in the lock file. Each folder passed over writes one line to
    /// standard error. A socket of this data folder's name that answers there is a running
    /// copy's: the launch is then `secondary`, never binding over it.
    static Role claim(const std::filesystem::path& lockFile,
                      const std::vector<std::filesystem::path>& socketFolders);

    /// The socket the first copy announced in `lockFile`, when it names one in a private
    /// folder; none while the first copy has not written it yet.
    static std::optional<std::filesystem::path>
    announcedSocket(const std::filesystem::path& lockFile);
    /// Where a later launch looks for the running copy: the announced socket, then this data
    /// folder's socket in each of `socketFolders` that is private (a running copy whose lock
    /// file was replaced announces nothing there).
    static std::vector<std::filesystem::path>
    socketsToSummon(const std::filesystem::path& lockFile,
                    const std::vector<std::filesystem::path>& socketFolders);
};

} // namespace ulmaro
