#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FileRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// The parent and the name of each folder that holds entries, apart from the records: a search
/// that reads the names above its hits climbs their folder chains without copying a record or a
/// name of the index for each folder, which lie scattered over the file.
///
/// Found by a check read through a small buffer (`Builder`) and remembered with it; a folder
/// missing from it is read from its record. Immutable once built.
class FolderTable {
public:
    /// One folder: its record, its parent's, and where its name lies in the table's names.
    struct Entry {
        std::uint32_t folder = 0;
        std::uint32_t parent = FileRecord::rootParentID;
        std::uint32_t nameAt = 0;
        std::uint32_t nameLen = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    static_assert(sizeof(Entry) == 16);

    /// Fed every record in record order, then every byte of the name blob in order. Builds the
    /// table in the memory it notes into: on virtual machines each fresh page costs the first
    /// check microseconds, and the check is paid by a search.
    class Builder {
    public:
        /// For a store of `recordCount` records.
        explicit Builder(std::size_t recordCount);
        /// A folder's record (flagged as one), noted as the records pass by.
        void noteFolder(std::uint32_t id, const FileRecord& record);
        /// Name blob bytes [offset, offset + bytes.size()), in ascending pieces.
        void noteNames(std::size_t offset, std::span<const unsigned char> bytes);
        /// The folders of `children` that hold entries; none when the names were not noted in
        /// full, the folders' names do not follow one another in record order, or a folder's
        /// parent does not come before it.
        std::optional<FolderTable> finish(const ChildrenTable& children) &&;

    private:
        // Each entry's nameAt is its name's offset in the blob until `finish`.
        std::vector<Entry> folders_;
        std::string names_;       // each folder's name in record order, made at the first names
        std::size_t next_ = 0;    // the first folder whose name is not yet whole
        std::size_t written_ = 0; // where its name starts in names_
        std::size_t noted_ = 0;   // blob bytes noted so far
        std::uint64_t nameEnd_ = 0;
        bool sound_ = true;
    };

    /// Entries sorted by folder, each with its parent before it (or none) and its name inside
    /// `names`, in a store of `recordCount` records; none when they are not. Read in place
    /// (`owner` keeps them alive).
    static std::optional<FolderTable> adopt(std::span<const Entry> entries, std::string_view names,
                                            std::shared_ptr<const void> owner,
                                            std::size_t recordCount);

    std::span<const Entry> entries() const { return entries_; }
    std::string_view names() const { return names_; }
    /// The folder's entry; none when the table does not hold it.
    const Entry* find(std::uint32_t folder) const;
    std::string_view name(const Entry& entry) const {
        return names_.substr(entry.nameAt, entry.nameLen);
    }

    friend bool operator==(const FolderTable& a, const FolderTable& b);

private:
    FolderTable(std::span<const Entry> entries, std::string_view names,
                std::shared_ptr<const void> owner)
        : entries_(entries), names_(names), owner_(std::move(owner)) {}

    std::span<const Entry> entries_;
    std::string_view names_;
    std::shared_ptr<const void> owner_;
};

} // namespace ulmaro
