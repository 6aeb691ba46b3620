#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexStore;

/// The records that several words may match, found without reading the names: for each word
/// whose trigrams the store lists (`TrigramPostings`), a record can hold it only in its own name
/// (then the lists name it) or in a folder above it (then it lies below one of the listed
/// folders whose name holds it, by the children table). A record must pass every such word; a
/// word without lists narrows nothing. What is found is a superset of the answer, for the
/// record tests to decide.
class WordCandidates {
public:
    /// Over `words` (folded; an empty one is skipped), in a store that keeps trigram lists and
    /// its children table; no candidates when its name windows hold some word nowhere. None when it
    /// keeps neither, when no word has lists, or when more than `limit` records would remain to
    /// be tested.
    static std::optional<WordCandidates>
    find(const IndexStore& store, const std::vector<std::string_view>& words, std::size_t limit);

    /// The records to test, ascending.
    const std::vector<std::uint32_t>& ids() const { return ids_; }
    /// How many records the words' lists named, all words together.
    std::size_t listed() const { return listed_; }
    /// Whether record `id`, whose parent is `parent`, lies where the children table says: a
    /// store whose table does not describe it must be answered otherwise.
    bool placedAsRanged(std::uint32_t id, std::uint32_t parent) const;

private:
    // The records one word allows: those its lists name, and the entries of each run below
    // the folders among them whose names hold it (by first record).
    struct Allowed {
        std::vector<std::uint32_t> listed;
        std::vector<ChildrenTable::Run> below;
        std::size_t size() const;
        bool holds(std::uint32_t id) const;
        const ChildrenTable::Run* rangeOf(std::uint32_t id) const;
    };

    static Allowed allowedBy(const IndexStore& store, const ChildrenTable& children,
                             std::string_view word, std::vector<std::uint32_t> listed,
                             std::size_t limit);

    std::vector<Allowed> words_;
    std::vector<std::uint32_t> ids_;
    std::size_t listed_ = 0;
};

} // namespace ulmaro
