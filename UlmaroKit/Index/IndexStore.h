#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/IndexHeader.h"
#include "UlmaroKit/Index/IndexLoadOutcome.h"
#include "UlmaroKit/Platform/MappedFile.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexCheckRecord;
class NameLetters;
class NameWindows;
class TrigramPostings;

/// The read side of an index file: mapped read-only, validated once, then served in place.
/// Immutable after opening and safe to read from any number of threads. Shared as
/// std::shared_ptr<const IndexStore> so the mapping lives as long as any reader.
///
/// Opening checks the header, the length, the checksum, and every record: its parentID is
/// 0xFFFFFFFF or below the record count and its name lies inside the blob. So IDs taken from
/// the store (0 to count − 1, parentIDs, matches) and name ranges are always safe to use.
class IndexStore {
public:
    /// How opening reads the file for its check.
    struct Opening {
        /// Faults the whole mapping in while checking it, for a reader about to read all of it
        /// many times (the application). Otherwise the check reads the file through a small
        /// buffer and leaves the mapping's pages to the reads that need them (a one-off search).
        bool faultIn = true;
        /// Where a passed check is remembered (IndexCheckRecord), so that opening the same,
        /// unchanged file again skips it. Empty: every opening checks.
        std::filesystem::path checkRecord;
    };

    /// Throws IndexError. A record that points outside the file is a checksumMismatch
    /// (damage, as far as callers are concerned).
    explicit IndexStore(const std::filesystem::path& path);
    IndexStore(const std::filesystem::path& path, const Opening& opening);
    /// The same checks over bytes already mapped (an index held in memory only).
    explicit IndexStore(MappedFile mapping);
    static std::shared_ptr<const IndexStore> open(const std::filesystem::path& path);
    static std::shared_ptr<const IndexStore> open(const std::filesystem::path& path,
                                                  const Opening& opening);

    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    std::size_t count() const { return header_.recordCount; }
    const IndexHeader& header() const { return header_; }

    /// `id` must be below count().
    const FileRecord& operator[](std::uint32_t id) const { return records_[id]; }
    const FileRecord* records() const { return records_; }
    std::span<const FileRecord> recordSpan() const { return {records_, count()}; }

    /// The name bytes in the mapping: no copy, no terminator.
    std::string_view nameBytes(std::uint32_t id) const {
        const FileRecord& r = records_[id];
        return {blob_ + r.nameOffset, r.nameLen};
    }
    /// The name as text, each invalid UTF-8 sequence replaced by U+FFFD.
    std::string name(std::uint32_t id) const;
    /// The whole name blob.
    std::string_view nameBlob() const { return {blob_, header_.nameBlobLength}; }
    /// Whether each record's name starts at or after the end of the previous record's name, as
    /// the writer lays them out, so that a scan of the blob meets names in record order. Found
    /// while opening.
    bool namesInRecordOrder() const { return namesInRecordOrder_; }
    /// Where each folder's entries lie, when this opening found them: a check read through a
    /// small buffer finds them on the way, and a check record remembers them.
    const ChildrenTable* children() const;
    /// Each folder's parent and name apart from the records, when this opening found them by a
    /// check read through (or a check record remembers them).
    const FolderTable* folderTable() const;
    /// Which windows of the name blob may hold a word, when this opening has them: a check read
    /// through a small buffer, with a check record to remember it in, notes them on the way, and
    /// the record keeps them. A scan of a store read through copies only the windows that pass.
    const NameWindows* nameWindows() const;
    /// For each trigram, the cells of records whose names hold it, when this
    /// opening has them: found as the name windows are (a check read through, with a check
    /// record to remember them in, and names in record order), or read from the record that
    /// vouches.
    const TrigramPostings* trigramPostings() const;
    /// Which classes of bytes each record's name holds, when this opening has them: found and
    /// kept as the trigrams' lists are.
    const NameLetters* nameLetters() const;
    /// Name blob bytes copied through the kernel so far (`copyNames`).
    std::size_t nameBytesCopied() const { return namesCopied_.load(std::memory_order_relaxed); }
    /// Whether this opening read the whole file to check it (not when a check record vouched
    /// for this very version).
    bool checkedWhole() const { return checkedWhole_; }

    /// Windows spread evenly over the name blob (the whole blob when it is small): names of
    /// one store share their vocabulary throughout, so these tell how often a word stands in
    /// them. Taken once per store; a store that reads through copies them through the kernel,
    /// so that judging words builds none of the mapping's pages.
    std::span<const std::string_view> nameSample() const;

    /// Whether the mapping was left unfaulted (`Opening::faultIn` false): a scan over many
    /// names then costs less read through `copyNames` than through the mapping.
    bool readsThrough() const { return static_cast<bool>(file_); }
    /// A reader about to read `records` more records and their names, scattered over the file,
    /// says so. Once a store that reads through has been told of enough, it builds the
    /// mapping's page tables in one call, and `RecordReader`s read the mapping from then on:
    /// on virtual machines a record copied through the kernel costs a fraction of the first
    /// read of its page of the mapping, but a query that reads thousands of records scattered
    /// over the file reads most pages many times over, and then the mapping costs less.
    void readingScattered(std::size_t records) const;
    /// Whether every page table of the mapping has been built, by faulting it in while
    /// opening or by `readingScattered`.
    bool pageTablesBuilt() const { return !file_ || populated_.load(std::memory_order_relaxed); }
    /// Records announced before the page tables are built.
    static constexpr std::size_t scatteredRecordsBeforePageTables = 8192;

    /// Copies name blob bytes [offset, offset + into.size()) from the very file mapped, through
    /// the kernel, building none of the mapping's pages. False when the store does not read
    /// through, or the range passes the blob, or the read fails: read the mapping then.
    bool copyNames(std::size_t offset, std::span<unsigned char> into) const;
    /// Copies records [first, first + into.size()) the same way. False when the store does not
    /// read through, or the range passes the records, or the read fails.
    bool copyRecords(std::uint32_t first, std::span<FileRecord> into) const;

private:
    void adopt(bool namesInRecordOrder);
    void readThrough(UniqueFd fd);

    IndexHeader header_;
    MappedFile mapping_;
    const FileRecord* records_ = nullptr;
    const char* blob_ = nullptr;
    bool namesInRecordOrder_ = false;
    bool checkedWhole_ = true;
    // The check record that vouched for this file: what its check found (the child ranges,
    // the folder table, the name windows) is read from it when first asked for.
    std::shared_ptr<const IndexCheckRecord> vouchingRecord_;
    // Found by the check, or read from the vouching record.
    mutable std::once_flag childrenRead_;
    mutable std::optional<ChildrenTable> children_;
    mutable std::once_flag folderTableRead_;
    mutable std::optional<FolderTable> folderTable_;
    mutable std::once_flag nameWindowsRead_;
    mutable std::shared_ptr<const NameWindows> nameWindows_;
    mutable std::once_flag trigramPostingsRead_;
    mutable std::shared_ptr<const TrigramPostings> trigramPostings_;
    mutable std::once_flag nameLettersRead_;
    mutable std::shared_ptr<const NameLetters> nameLetters_;
    mutable std::atomic<std::size_t> namesCopied_{0};
    mutable std::once_flag sampleTaken_;
    mutable std::vector<std::string_view> sample_;
    mutable std::unique_ptr<char[]> sampleBytes_; // the copies, when read through
    UniqueFd file_;                               // kept only to read through
    mutable std::atomic<std::size_t> scattered_{0};
    mutable std::atomic<bool> populated_{false};
};

/// Opens the index at `path`, or says why it must be rebuilt. Never throws.
IndexLoadOutcome loadIndex(const std::filesystem::path& path,
                           const IndexStore::Opening& opening = {}) noexcept;

} // namespace ulmaro
