#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ulmaro {

class ChildrenTable;
class IndexStore;

/// The records that several words may match, found without reading the names: for each word
/// the store's trigram lists (`TrigramPostings`) cover, a record can hold it only in its own
/// name (then it lies in a cell of the word's lists) or in a folder above it (then it lies below
/// one of the folders of those cells whose names hold it, by the children table). A record must
/// pass every such word, and hold some word in its own name: when every word has lists, only
/// the cells they name are read, however common each word is and however much lies below the
/// folders holding it. A word under 3 bytes narrows nothing. What is found is a superset of the
/// answer, for the record tests to decide.
class WordCandidates {
public:
    /// Over `words` (folded; an empty one is skipped), in a store that keeps trigram lists and
    /// its children table; no candidates when some word stands in no name. None when it keeps
    /// neither, when no word narrows, or when more than `limit` records would remain to be
    /// tested.
    static std::optional<WordCandidates>
    find(const IndexStore& store, const std::vector<std::string_view>& words, std::size_t limit);

    /// The records to test, ascending.
    const std::vector<std::uint32_t>& ids() const { return ids_; }
    /// How many records the words' lists named, all words together.
    std::size_t listed() const { return listed_; }
    /// How many records were marked below the folders holding a word, all words together: their
    /// parents, as the children table tells them, were read.
    std::size_t belowRead() const { return belowRead_; }
    /// The bytes of the sets of records the plan made, all together: they follow the words'
    /// lists and what lies below their folders, never the store's size.
    std::size_t setBytes() const { return setBytes_; }
    /// Whether record `id`, whose parent is `parent`, lies where the children table says: a
    /// store whose table does not describe it must be answered otherwise.
    bool placedAsRanged(std::uint32_t id, std::uint32_t parent) const;

private:
    // Ascending, disjoint stretches of records [first, end): a query's sets follow its lists and
    // what lies below its folders, never the store's size.
    struct Stretch {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };
    using Stretches = std::vector<Stretch>;
    // What lies below the folders whose names hold one word, and those folders, ascending.
    struct Below {
        Stretches entries;
        std::vector<std::uint32_t> folders;
        std::size_t read = 0;
    };

    // A bit per cell of `TrigramPostings::cellRecords` records, and how many are set.
    struct Cells {
        std::vector<std::uint64_t> bits;
        std::size_t count = 0;
    };

    static Below belowHolders(const IndexStore& store, const ChildrenTable& children,
                              std::string_view word, const Cells& cells);
    static Stretches united(const Stretches& a, const Stretches& b);
    static Stretches common(const Stretches& a, const Stretches& b);
    static bool holds(const Stretches& s, std::uint32_t id);

    std::vector<Below> below_;
    std::vector<std::uint32_t> ids_;
    std::size_t listed_ = 0;
    std::size_t belowRead_ = 0;
    std::size_t setBytes_ = 0;
};

} // namespace ulmaro
