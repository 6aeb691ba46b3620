#pragma once

#include "UlmaroKit/Index/FileRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexStore;

/// Where each folder's entries lie among an index's records: runs of consecutive records with
/// one parent, by folder. A scan lays each folder's entries out side by side, so the table
/// holds about one run (12 bytes) a folder where children lists take 8 bytes a record; an
/// index laid out otherwise only has more runs. The records without a parent (the roots) are
/// the runs of `FileRecord::rootParentID`.
///
/// The live index's look-ups in its main index (a renamed folder's listing, an engine's
/// shadowed records) share one table per main index, made when the first asks and kept for
/// as long as the index lives, so that a batch's work follows the batch rather than the
/// index. Immutable once built; safe to read from any thread.
class FolderRuns {
public:
    struct Run {
        std::uint32_t folder = FileRecord::rootParentID;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };
    static_assert(sizeof(Run) == 12);

    /// One pass over the parents, then a sort of the runs when the folders' do not come in
    /// record order.
    explicit FolderRuns(std::span<const FileRecord> records);

    /// The table of `store`, shared: made the first time any reader asks, kept while the store
    /// lives. Null for no store.
    static std::shared_ptr<const FolderRuns> of(const std::shared_ptr<const IndexStore>& store);

    /// The runs of `folder`'s entries, in record order; none when it holds none.
    std::span<const Run> runsOf(std::uint32_t folder) const;
    std::span<const Run> roots() const { return runsOf(FileRecord::rootParentID); }
    std::span<const Run> runs() const { return runs_; }

    /// Calls `visit` with each entry of `folder`, in record order.
    template <class Visit>
    void forEachEntry(std::uint32_t folder, Visit&& visit) const {
        for (const Run& run : runsOf(folder))
            for (std::uint32_t id = run.first, end = run.first + run.count; id < end; ++id)
                visit(id);
    }

    /// The record of `store` (whose table this is) at the absolute `path`: from a root with
    /// an empty name, one name per level, of two siblings with one name the later, deleted
    /// records included. 0xFFFFFFFF when there is none.
    std::uint32_t recordAt(const IndexStore& store, std::string_view path) const;
    /// How many records lie at and below `folder`, counted up to `limit` + 1.
    std::size_t countBelow(const IndexStore& store, std::uint32_t folder, std::size_t limit) const;

    std::size_t bytes() const { return runs_.capacity() * sizeof(Run); }

private:
    std::vector<Run> runs_;
};

} // namespace ulmaro
