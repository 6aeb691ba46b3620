#pragma once

#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/VolumeEntry.h"
#include "UlmaroKit/Platform/Spool.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace ulmaro {

/// The tree of an imported file list while it is built: its records and names as the index
/// will hold them, the table that finds a folder by its parent and name, and the files whose
/// repeats are merged once every row is in.
///
/// All of it lies in spools: in memory, or in files of a folder of the import's own, the
/// records where the index file will hold them. In files, what the process holds stays in
/// proportion to one row whatever the list's shape (a list of short rows that each open a
/// new chain of folders makes an index many times its own size), and the disk's room is
/// judged as the files grow.
class EFUTree {
public:
    /// In memory.
    EFUTree();
    /// In files in `folder`: "index.bin" and working files beside it, which go once the
    /// index is written or the tree is dropped. `onGrow` sees each step by which they grow on
    /// the disk and may refuse it by throwing.
    EFUTree(const std::filesystem::path& folder, Spool::OnGrow onGrow);

    std::size_t count() const { return records_.size(); }
    std::size_t nameBytes() const { return names_.size(); }
    const FileRecord& operator[](std::uint32_t id) const { return records_[id]; }

    /// The folder named `name` (as Windows compares names: `ListedName::key`) in `parent`,
    /// made as written when there is none.
    std::uint32_t folder(std::uint32_t parent, std::string_view name);
    /// A new file record, whatever stands in the folder already.
    std::uint32_t file(std::uint32_t parent, std::string_view name);
    void setAttributes(std::uint32_t id, std::uint64_t size, std::uint32_t mtime);

    /// Once every row is in: files listed twice in a folder become one record, the first,
    /// with the last row's size and date; folder sizes are rolled up. The folder table and
    /// the files' list go. Returns how many file rows were merged.
    std::int64_t finish();

    std::span<const FileRecord> records() const { return records_.values(); }
    std::span<const unsigned char> names() const { return {names_.data(), names_.size()}; }
    /// A copy as a builder (memory only, for callers that want one).
    IndexBuilder builder() const;
    /// The tree as "index.bin" in its folder, synced, with these volumes; the working files
    /// go. Files only.
    std::filesystem::path writeIndex(std::span<const VolumeEntry> volumes);

private:
    struct ListedFile {
        std::uint32_t parent;
        std::uint32_t id;
        std::uint64_t hash;
    };

    bool isNamed(std::uint32_t id, std::uint32_t parent, std::string_view name) const;
    std::uint32_t add(std::string_view name, std::uint32_t parent, RecordFlags flags);
    void growTable();
    Spool spool(const char* name, std::size_t headerRoom = 0) const;
    std::int64_t mergeRepeatedFiles();
    void dropRecords(const std::vector<std::uint64_t>& dropped);

    std::filesystem::path folder_;
    Spool::OnGrow onGrow_;
    SpoolArray<FileRecord> records_;
    Spool names_;
    /// Open addressing: a slot holds the top 32 bits of its folder's hash over its record ID
    /// + 1, 0 when empty; the hash's top bits place it, so the table grows from the slots
    /// alone.
    SpoolArray<std::uint64_t> table_;
    unsigned tableBits_ = 0;
    std::size_t tableCount_ = 0;
    SpoolArray<ListedFile> files_;
};

} // namespace ulmaro
