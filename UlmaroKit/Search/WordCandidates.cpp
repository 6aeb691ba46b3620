#include "UlmaroKit/Search/WordCandidates.h"

#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <unordered_set>

namespace ulmaro {

namespace {

using Range = ChildrenTable::Run;

bool byFirst(const Range& a, const Range& b) {
    return a.first < b.first;
}

bool standsInNoName(const IndexStore& store, std::string_view word) {
    const NameWindows* windows = word.empty() ? nullptr : store.nameWindows();
    if (!windows) return false;
    const std::optional<NameWindows::Passing> passing = windows->passing(word);
    return passing && passing->count() == 0;
}

} // namespace

std::size_t WordCandidates::Allowed::size() const {
    std::size_t n = listed.size();
    for (const Range& r : below)
        n += r.count;
    return n;
}

const ChildrenTable::Run* WordCandidates::Allowed::rangeOf(std::uint32_t id) const {
    // The ranges are apart: the last one starting at or before the record.
    const auto after =
        std::upper_bound(below.begin(), below.end(), id,
                         [](std::uint32_t v, const Range& r) { return v < r.first; });
    if (after == below.begin()) return nullptr;
    const Range& r = *std::prev(after);
    return id - r.first < r.count ? &r : nullptr;
}

bool WordCandidates::Allowed::holds(std::uint32_t id) const {
    return std::binary_search(listed.begin(), listed.end(), id) || rangeOf(id) != nullptr;
}

// Below the folders it names, as far down as any folder reaches: more than a folder test reads
// (255 names), which only adds records the tests refuse.
WordCandidates::Allowed WordCandidates::allowedBy(const IndexStore& store,
                                                  const ChildrenTable& children,
                                                  std::string_view word,
                                                  std::vector<std::uint32_t> listed,
                                                  std::size_t limit) {
    Allowed allowed;
    allowed.listed = std::move(listed);
    const FolderTable* table = store.folderTable();
    std::unordered_set<std::uint32_t> reached;
    std::vector<Range> stack;
    std::size_t size = allowed.listed.size();
    for (const std::uint32_t id : allowed.listed) {
        if (size > limit) break;
        const std::span<const Range> own = children.runsOf(id);
        if (own.empty() || reached.contains(id)) continue;
        // The lists name the names that may hold the word; the table tells which do.
        if (const FolderTable::Entry* entry = table ? table->find(id) : nullptr;
            entry && SubstringScan::find(word, table->name(*entry)) == std::string_view::npos)
            continue;
        reached.insert(id);
        stack.insert(stack.end(), own.begin(), own.end());
        while (!stack.empty() && size <= limit) {
            const Range range = stack.back();
            stack.pop_back();
            allowed.below.push_back(range);
            size += range.count;
            // Each folder's runs come together, all of them pushed with the first.
            for (const Range& child :
                 children.foldersWithin(range.first, range.first + range.count))
                if (reached.insert(child.folder).second) {
                    const std::span<const Range> runs = children.runsOf(child.folder);
                    stack.insert(stack.end(), runs.begin(), runs.end());
                }
        }
    }
    std::sort(allowed.below.begin(), allowed.below.end(), byFirst);
    return allowed;
}

std::optional<WordCandidates> WordCandidates::find(const IndexStore& store,
                                                   const std::vector<std::string_view>& words,
                                                   std::size_t limit) {
    WordCandidates found;
    // A word that no window of names holds is in no name, its own or a folder's: nothing
    // matches, and no list need be read.
    if (std::any_of(words.begin(), words.end(),
                    [&](std::string_view word) { return standsInNoName(store, word); }))
        return found;
    const TrigramPostings* postings = store.trigramPostings();
    const ChildrenTable* children = store.children();
    if (!postings || !children || !children->entriesAfterFolders()) return std::nullopt;
    for (const std::string_view word : words) {
        if (word.empty()) continue;
        // A word of common trigrams narrows nothing.
        std::optional<std::vector<std::uint32_t>> listed = postings->candidates(word);
        if (!listed) continue;
        found.listed_ += listed->size();
        Allowed allowed = allowedBy(store, *children, word, std::move(*listed), limit);
        // A word that allows too much is left to the tests.
        if (allowed.size() <= limit) found.words_.push_back(std::move(allowed));
    }
    if (found.words_.empty()) return std::nullopt;
    // From the narrowest word, what every other word allows.
    std::sort(found.words_.begin(), found.words_.end(),
              [](const Allowed& a, const Allowed& b) { return a.size() < b.size(); });
    const Allowed& narrowest = found.words_.front();
    auto keep = [&](std::uint32_t id) {
        for (std::size_t w = 1; w < found.words_.size(); ++w)
            if (!found.words_[w].holds(id)) return;
        found.ids_.push_back(id);
    };
    // The listed records and the ranges' entries, merged in ascending order.
    auto listed = narrowest.listed.begin();
    for (const Range& r : narrowest.below) {
        for (; listed != narrowest.listed.end() && *listed < r.first; ++listed)
            keep(*listed);
        for (std::uint32_t id = r.first; id < r.first + r.count; ++id) {
            if (listed != narrowest.listed.end() && *listed == id) ++listed;
            keep(id);
        }
    }
    for (; listed != narrowest.listed.end(); ++listed)
        keep(*listed);
    return found;
}

bool WordCandidates::placedAsRanged(std::uint32_t id, std::uint32_t parent) const {
    for (const Allowed& word : words_)
        if (const Range* r = word.rangeOf(id); r && r->folder != parent) return false;
    return true;
}

} // namespace ulmaro
