#pragma once

#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/RecordReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexStore;

/// Which of up to 64 words stand in the names above a record: its parent's and those of the
/// folders over it, as far as a folder test reads (255 names). Each folder's name is tested
/// once per word and each folder's chain remembered, so the records of one folder, and the
/// folders of one tree, share the work instead of each reading its whole path. A store that
/// keeps a `FolderTable` lends the folders' parents and names from it, without their records.
///
/// One per thread: it remembers as it answers. The store must outlive it.
class FolderWords {
public:
    /// Word w is the folded needles[w] (at most 64); an empty needle stands for no word.
    FolderWords(const IndexStore& store, std::vector<std::string_view> needles);
    /// One word (bit 0), already looked for: bit r of `holding` is set when record r's own name
    /// holds it. `holding` must outlive the object.
    FolderWords(const IndexStore& store, const std::vector<std::uint64_t>& holding);

    /// The words in the names of `parent` and of up to 254 folders above it; none when
    /// `parent` is no record (rootParentID, or past the store).
    std::uint64_t above(std::uint32_t parent);

    /// How many folder names were tested against one word.
    std::size_t namesTested() const { return namesTested_; }
    /// Pieces of the store's file its reads copied through the kernel (`RecordReader`).
    std::size_t copies() const { return records_.copies(); }

private:
    struct Chain {
        std::uint64_t words = 0;
        std::uint32_t names = 0; // past the reach: too long to tell from the chain
    };
    // Open addressing: a folder's chain is looked up far more often than remembered.
    struct Slot {
        std::uint64_t words = 0;
        std::uint32_t names = 0;
        std::uint32_t folder = UINT32_MAX; // UINT32_MAX: empty
    };

    bool isRecord(std::uint32_t id) const;
    const FolderTable::Entry* entryOf(std::uint32_t folder);
    std::uint32_t parentOf(std::uint32_t folder);
    std::uint64_t ownWords(std::uint32_t folder);
    Chain chainOf(std::uint32_t folder);
    std::uint64_t wordsWithinReach(std::uint32_t folder);
    std::size_t slotOf(std::uint32_t folder) const;
    bool remembered(std::uint32_t folder, Chain& chain) const;
    void remember(std::uint32_t folder, Chain chain);

    const IndexStore& store_;
    RecordReader records_; // folders lie scattered: copied through the kernel when it reads so
    // The folders' parents and names apart from the records, when the store has them.
    const FolderTable* table_ = nullptr;
    bool tableRead_ = false;
    std::vector<std::string_view> needles_;
    const std::vector<std::uint64_t>* holding_ = nullptr;
    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    std::size_t used_ = 0;
    std::vector<std::uint32_t> path_;
    std::uint32_t lastFolder_ = UINT32_MAX;
    std::uint64_t lastWords_ = 0;
    std::size_t namesTested_ = 0;
};

} // namespace ulmaro
