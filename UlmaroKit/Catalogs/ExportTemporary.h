#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace ulmaro {

/// The file an export writes beside its destination and renames over it at the end, named
/// ".ulmaro-export-" and 8 hex digits: short, so that any destination name a folder takes
/// will do. Its export holds an exclusive lock (flock) on it from its making to its rename,
/// so that one a kill left behind, which nobody holds, is known and removed by the next
/// export into that folder.
class ExportTemporary {
public:
    static constexpr std::string_view prefix = ".ulmaro-export-";

    /// A new, empty, locked temporary in `folder`. Throws std::system_error.
    explicit ExportTemporary(const std::filesystem::path& folder);
    ExportTemporary(const ExportTemporary&) = delete;
    ExportTemporary& operator=(const ExportTemporary&) = delete;
    /// Removes the file unless it was put in place.
    ~ExportTemporary();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

    /// Syncs the file, renames it over `destination` and syncs the folder. Throws
    /// std::system_error.
    void commit(const std::filesystem::path& destination);

    /// Removes from `folder` every export temporary that no export holds: what a kill left,
    /// and the temporaries of libzip's own that earlier exports made beside them. Returns
    /// how many went; a folder that cannot be read is no error.
    static std::size_t removeStale(const std::filesystem::path& folder);

private:
    std::filesystem::path path_;
    UniqueFd fd_;
    bool committed_ = false;
};

} // namespace ulmaro
