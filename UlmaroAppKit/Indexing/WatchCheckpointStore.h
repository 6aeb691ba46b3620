#pragma once

#include "UlmaroAppKit/Indexing/WatchCheckpoint.h"
#include "UlmaroKit/Platform/AtomicFile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ulmaro {

/// "watch-checkpoint.json" beside the index: one JSON object with the members "eventID"
/// (an unsigned 64-bit integer) and "deviceUUID" (a string). A missing or damaged file
/// means watching starts from now; a failed save leaves the previous file as it was and
/// says why, for the caller to tell.
namespace WatchCheckpointStore {

/// The index's path with its last component replaced by "watch-checkpoint.json".
std::filesystem::path defaultURL(const std::filesystem::path& indexPath);

/// The checkpoint in the file, when it is a small regular file holding an object with
/// both members of the right types (other members are ignored).
std::optional<WatchCheckpoint> load(const std::filesystem::path& path);

/// Writes the checkpoint compactly, replacing the file atomically and creating its folder
/// when needed; a file that holds the same checkpoint is left as it is. A device UUID that is not
/// UTF-8 cannot be JSON: nothing is written. Answers why the save failed (the system's reason);
/// none when it succeeded.
std::optional<std::string> save(const WatchCheckpoint& checkpoint,
                                const std::filesystem::path& path,
                                Durability durability = Durability::synced);

/// The event ID to resume from: the checkpoint's, when it was taken on the device that now
/// holds the watched root (exact string equality); otherwise none.
std::optional<std::uint64_t> resumeEventID(const std::optional<WatchCheckpoint>& checkpoint,
                                           const std::optional<std::string>& currentDeviceUUID);

} // namespace WatchCheckpointStore
} // namespace ulmaro
