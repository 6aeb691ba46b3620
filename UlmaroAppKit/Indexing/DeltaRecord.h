#pragma once

#include "UlmaroKit/Index/IndexBuilder.h"

#include <cstdint>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace ulmaro {

/// How the delta makes the record of an entry it holds, alike for changed paths and for the
/// entries of an arrived folder's listing. Paths are raw bytes.
struct DeltaRecord {
    /// The path without trailing slashes ("/" stays).
    static std::string_view trimmed(std::string_view path);
    /// Folder and name of a path without trailing slashes; an empty folder is the root.
    static std::pair<std::string_view, std::string_view> split(std::string_view path);
    /// The kind a record says, as a mode (a file for anything but a folder or a link).
    static mode_t mode(const FileRecord& record);
    /// Appends the entry (`mode` its kind) named `name` under `parent`, a folder named
    /// `folderName`, with its size (none for a folder) and time. Returns its ID.
    static std::uint32_t add(IndexBuilder& builder, std::string_view name, std::uint32_t parent,
                             std::string_view folderName, mode_t mode, std::uint64_t size,
                             std::int64_t mtime);
    /// Gives record `id` the kind, size and time of its entry as read now.
    static void update(IndexBuilder& builder, std::uint32_t id, std::string_view folderName,
                       mode_t mode, std::uint64_t size, std::int64_t mtime);
};

} // namespace ulmaro
