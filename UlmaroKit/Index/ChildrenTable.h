#pragma once

#include "UlmaroKit/Index/FileRecord.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexStore;

/// Where each folder's entries lie among an index's records: runs of consecutive records with
/// one parent, by folder, each folder's in record order. A scan lays a folder's entries out side
/// by side, so the table holds about one run (12 bytes) a folder; an index laid out otherwise
/// only has more runs. The records without a parent (the roots) are the runs of
/// `FileRecord::rootParentID`. Every reader of an index's folders reads this one table: the
/// search's check (remembered in its check record), the live index's look-ups in its main index,
/// the carry of attributes into a fresh scan, the catch-up and the watcher's known folders.
///
/// Immutable once built; safe to read from any thread.
class ChildrenTable {
public:
    struct Run {
        std::uint32_t folder = FileRecord::rootParentID;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };
    static_assert(sizeof(Run) == 12);

    /// Which records are entries: every one, or only those not flagged deleted (then a deleted
    /// record lies in no run, and a folder's runs end at it).
    enum class Which { all, live };

    /// The entries of one folder as IDs, ascending.
    class Entries {
    public:
        class iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = std::uint32_t;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = std::uint32_t;
            iterator() = default;
            iterator(const Run* run, const Run* end)
                : run_(run), end_(end), id_(run != end ? run->first : 0) {}
            std::uint32_t operator*() const { return id_; }
            iterator& operator++() {
                if (++id_ == run_->first + run_->count) {
                    ++run_;
                    id_ = run_ != end_ ? run_->first : 0;
                }
                return *this;
            }
            iterator operator++(int) {
                iterator was = *this;
                ++*this;
                return was;
            }
            friend bool operator==(const iterator& a, const iterator& b) {
                return a.run_ == b.run_ && a.id_ == b.id_;
            }

        private:
            const Run* run_ = nullptr;
            const Run* end_ = nullptr;
            std::uint32_t id_ = 0;
        };

        explicit Entries(std::span<const Run> runs) : runs_(runs) {}
        iterator begin() const { return {runs_.data(), runs_.data() + runs_.size()}; }
        iterator end() const { return {runs_.data() + runs_.size(), runs_.data() + runs_.size()}; }
        bool empty() const { return runs_.empty(); }
        std::size_t size() const;
        std::span<const Run> runs() const { return runs_; }
        /// The IDs, copied.
        std::vector<std::uint32_t> ids() const;

    private:
        std::span<const Run> runs_;
    };

    /// Fed every record in record order.
    class Builder {
    public:
        explicit Builder(Which which = Which::all) : which_(which) {}
        void note(std::uint32_t id, const FileRecord& record);
        void note(std::uint32_t firstID, std::span<const FileRecord> records);
        ChildrenTable finish() &&;

    private:
        std::vector<Run> runs_;
        Run run_;
        Which which_;
    };

    ChildrenTable() = default;
    /// One pass over the records, then a sort of the runs when the folders' do not come in
    /// record order.
    explicit ChildrenTable(std::span<const FileRecord> records, Which which = Which::all);

    /// The table of every record of `store`, shared: the one its check found when it has one,
    /// else made the first time any reader asks and kept while the store lives. Null for no
    /// store.
    static std::shared_ptr<const ChildrenTable> of(const std::shared_ptr<const IndexStore>& store);

    /// Runs sorted by folder and then by first record, each non-empty and inside a store of
    /// `recordCount` records, read in place (`owner` keeps them alive); none when they are not.
    /// Whether a run holds its folder's entries is for the reader to confirm from each entry's
    /// parent.
    static std::optional<ChildrenTable>
    adopt(std::span<const Run> runs, std::shared_ptr<const void> owner, std::size_t recordCount);

    std::span<const Run> runs() const { return runs_; }
    /// The runs of `folder`'s entries, in record order; none when it holds none.
    std::span<const Run> runsOf(std::uint32_t folder) const;
    Entries entries(std::uint32_t folder) const { return Entries(runsOf(folder)); }
    Entries roots() const { return entries(FileRecord::rootParentID); }
    /// The runs of the folders among records [first, end), by ascending folder.
    std::span<const Run> foldersWithin(std::uint32_t first, std::uint32_t end) const;

    /// The record of `store` (whose table this is) at the absolute `path`: from a root with
    /// an empty name, one name per level, of two siblings with one name the later, deleted
    /// records included. 0xFFFFFFFF when there is none.
    std::uint32_t recordAt(const IndexStore& store, std::string_view path) const;
    /// The record at the absolute `path` among `records` and their names in `blob`.
    std::uint32_t recordAt(std::span<const FileRecord> records, std::string_view blob,
                           std::string_view path) const;
    /// How many records lie at and below `folder`, counted up to `limit` + 1.
    std::size_t countBelow(const IndexStore& store, std::uint32_t folder, std::size_t limit) const;

    std::size_t bytes() const { return runs_.size_bytes(); }
    /// Whether every folder's entries come after it, as a scan lays them out: then no chain of
    /// folders read down from the table returns to one of them.
    bool entriesAfterFolders() const { return entriesAfterFolders_; }

    /// Records read by every table built so far in this process: a table costs a pass over its
    /// index, and tests of what a batch of changes costs read this.
    static std::uint64_t recordsReadByBuilds();

    friend bool operator==(const ChildrenTable& a, const ChildrenTable& b);

private:
    ChildrenTable(std::span<const Run> runs, std::shared_ptr<const void> owner);
    void own(std::vector<Run> runs);
    void noteLayout();

    std::span<const Run> runs_;
    std::shared_ptr<const void> owner_;
    bool entriesAfterFolders_ = true;
};

} // namespace ulmaro
