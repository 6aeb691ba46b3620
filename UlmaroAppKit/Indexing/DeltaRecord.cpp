/*
 * Turns a path's mode, size and time into index records for the delta through IndexBuilder. `add`
 * appends a new entry and `update` rewrites an existing one. Both derive kind, flags and clamped
 * attributes the same way, so a record looks alike whichever made it. `split` and `trimmed` cut
 * raw paths into views without copying.
 */
#include "UlmaroAppKit/Indexing/DeltaRecord.h"

#include "UlmaroKit/Scanning/AppRule.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace ulmaro {
namespace {

// Anything other than a folder, link or regular file, such as a device, pipe or socket, becomes
// other.
EntryKind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISLNK(mode)) return EntryKind::symbolicLink;
    if (S_ISREG(mode)) return EntryKind::regularFile;
    return EntryKind::other;
}

// Times past the record's 32 bits are clamped, as the attribute filler does.
std::uint32_t clampedTime(std::int64_t seconds) {
    // For example, -5 becomes 0, and 5,000,000,000 becomes 4,294,967,295.
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

RecordFlags flagsOf(std::string_view name, EntryKind kind, std::string_view folderName) {
    RecordFlags flags;
    if (kind == EntryKind::directory) flags |= RecordFlags::isDirectory;
    if (kind == EntryKind::symbolicLink) flags |= RecordFlags::isSymlink;
    if (isApplication(name, kind, folderName)) flags |= RecordFlags::isApp;
    return flags;
}

} // namespace

std::string_view DeltaRecord::trimmed(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::pair<std::string_view, std::string_view> DeltaRecord::split(std::string_view path) {
    const auto slash = path.rfind('/');
    // A path with no slash is a name in the root. "/a/b" gives ("/a", "b"). "/b" leaves an empty
    // folder part, which becomes "/".
    if (slash == std::string_view::npos) return {"/", path};
    std::string_view folder = trimmed(path.substr(0, slash));
    return {folder.empty() ? std::string_view("/") : folder, path.substr(slash + 1)};
}

mode_t DeltaRecord::mode(const FileRecord& record) {
    if (record.flags.contains(RecordFlags::isDirectory)) return S_IFDIR;
    if (record.flags.contains(RecordFlags::isSymlink)) return S_IFLNK;
    return S_IFREG;
}

std::uint32_t DeltaRecord::add(IndexBuilder& builder, std::string_view name, std::uint32_t parent,
                               std::string_view folderName, mode_t mode, std::uint64_t size,
                               std::int64_t mtime) {
    const EntryKind kind = kindOf(mode);
    const std::uint32_t id = builder.addEntry(name, parent, flagsOf(name, kind, folderName), 0);
    // A folder's record always gets size 0, whatever size was read.
    builder.setAttributes(id, kind == EntryKind::directory ? 0 : size, clampedTime(mtime));
    return id;
}

void DeltaRecord::update(IndexBuilder& builder, std::uint32_t id, std::string_view folderName,
                         mode_t mode, std::uint64_t size, std::int64_t mtime) {
    const EntryKind kind = kindOf(mode);
    FileRecord& record = builder.records.at(id);
    // Flags are worked out afresh rather than merged: a file that became a folder loses any app
    // flag it had and gains isDirectory, judged by the name already recorded.
    record.flags = flagsOf(builder.nameBytes(id), kind, folderName);
    builder.setAttributes(id, kind == EntryKind::directory ? 0 : size, clampedTime(mtime));
}

} // namespace ulmaro
