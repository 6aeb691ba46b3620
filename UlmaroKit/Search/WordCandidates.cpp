#include "UlmaroKit/Search/WordCandidates.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace ulmaro {

namespace {

using Run = ChildrenTable::Run;
using RecordBits = std::vector<std::uint64_t>;
constexpr std::uint32_t cellRecords = TrigramPostings::cellRecords;

bool standsInNoName(const IndexStore& store, std::string_view word) {
    const NameWindows* windows = word.empty() ? nullptr : store.nameWindows();
    if (!windows) return false;
    const std::optional<NameWindows::Passing> passing = windows->passing(word);
    return passing && passing->count() == 0;
}

bool bitOf(const RecordBits& bits, std::uint32_t id) {
    return (bits[id >> 6] >> (id & 63) & 1) != 0;
}

void setBit(RecordBits& bits, std::uint32_t id) {
    bits[id >> 6] |= std::uint64_t{1} << (id & 63);
}

void setRun(RecordBits& bits, std::uint32_t first, std::uint32_t count) {
    const std::uint64_t end = std::uint64_t{first} + count;
    for (std::uint64_t id = first; id < end;) {
        const std::uint64_t word = id >> 6, from = id & 63;
        const std::uint64_t to = std::min<std::uint64_t>(64, from + (end - id));
        const std::uint64_t mask = (to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) &
                                   ~((std::uint64_t{1} << from) - 1);
        bits[word] |= mask;
        id += to - from;
    }
}

void setCells(RecordBits& bits, const std::vector<std::uint32_t>& cells, std::uint32_t n) {
    for (const std::uint32_t cell : cells) {
        const std::uint32_t first = cell * cellRecords;
        if (first < n) setRun(bits, first, std::min(cellRecords, n - first));
    }
}

// The records of `cells` in a store of `n`.
std::size_t recordsIn(const std::vector<std::uint32_t>& cells, std::size_t n) {
    std::size_t count = 0;
    for (const std::uint32_t cell : cells)
        if (std::size_t{cell} * cellRecords < n)
            count += std::min<std::size_t>(cellRecords, n - std::size_t{cell} * cellRecords);
    return count;
}

std::size_t bitsSet(const RecordBits& bits) {
    std::size_t count = 0;
    for (const std::uint64_t w : bits)
        count += static_cast<std::size_t>(std::popcount(w));
    return count;
}

} // namespace

// Below the folders among the word's cells whose names hold it, as far down as any folder
// reaches: more than a folder test reads (255 names), which only adds records the tests refuse.
WordCandidates::Below WordCandidates::belowHolders(const IndexStore& store,
                                                   const ChildrenTable& children,
                                                   std::string_view word, const RecordBits& cells) {
    const auto n = static_cast<std::uint32_t>(store.count());
    Below below{RecordBits(cells.size(), 0), RecordBits(cells.size(), 0)};
    const FolderTable* table = store.folderTable();
    // Folders are reached in ascending order: each look-up in the table starts where the last
    // one ended, and gallops from there.
    const std::span<const FolderTable::Entry> entries =
        table ? table->entries() : std::span<const FolderTable::Entry>{};
    std::size_t cursor = 0;
    auto entryOf = [&](std::uint32_t folder) -> const FolderTable::Entry* {
        std::size_t from = cursor, to = cursor, step = 1;
        while (to < entries.size() && entries[to].folder < folder) {
            from = to;
            to = std::min(entries.size(), to + step);
            step *= 2;
        }
        const auto at = std::lower_bound(
            entries.begin() + static_cast<std::ptrdiff_t>(from),
            entries.begin() + static_cast<std::ptrdiff_t>(to), folder,
            [](const FolderTable::Entry& e, std::uint32_t f) { return e.folder < f; });
        cursor = static_cast<std::size_t>(at - entries.begin());
        return at != entries.end() && at->folder == folder ? &*at : nullptr;
    };
    std::vector<Run> stack;
    auto reach = [&](std::uint32_t folder, std::span<const Run> own) {
        if (own.empty() || folder >= n || !bitOf(cells, folder) || bitOf(below.folders, folder))
            return;
        // The lists name the cells whose names may hold the word; the table tells which do.
        if (const FolderTable::Entry* entry = entryOf(folder);
            entry && SubstringScan::find(word, table->name(*entry)) == std::string_view::npos)
            return;
        setBit(below.folders, folder);
        stack.assign(own.begin(), own.end());
        while (!stack.empty()) {
            const Run run = stack.back();
            stack.pop_back();
            setRun(below.entries, run.first, run.count);
            below.read += run.count;
            for (const Run& child : children.foldersWithin(run.first, run.first + run.count))
                if (child.folder < n && !bitOf(below.folders, child.folder)) {
                    setBit(below.folders, child.folder);
                    const std::span<const Run> runs = children.runsOf(child.folder);
                    stack.insert(stack.end(), runs.begin(), runs.end());
                }
        }
    };
    const std::span<const Run> runs = children.runs();
    if (bitsSet(cells) < runs.size()) {
        // Few cells: each of their records asks the table for its runs.
        for (std::uint32_t w = 0; w < cells.size(); ++w)
            for (std::uint64_t bits = cells[w]; bits != 0; bits &= bits - 1) {
                const auto id = static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits));
                if (id < n) reach(id, children.runsOf(id));
            }
    } else {
        // Many: every folder of the table, its runs side by side.
        for (std::size_t i = 0; i < runs.size();) {
            std::size_t j = i + 1;
            while (j < runs.size() && runs[j].folder == runs[i].folder)
                ++j;
            reach(runs[i].folder, runs.subspan(i, j - i));
            i = j;
        }
    }
    return below;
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
    struct Listed {
        std::string_view word;
        std::vector<std::uint32_t> cells;
    };
    std::vector<Listed> listed;
    // Whether the records holding some word in their own names are known: every word has lists.
    bool ownKnown = true;
    for (const std::string_view word : words) {
        if (word.empty()) continue;
        std::optional<std::vector<std::uint32_t>> cells = postings->cells(word);
        if (!cells) {
            ownKnown = false;
            continue;
        }
        // In no name, its own or a folder's: nothing matches.
        if (cells->empty()) return found;
        found.listed_ += cells->size() * cellRecords;
        listed.push_back({word, std::move(*cells)});
    }
    if (listed.empty()) return std::nullopt;
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.cells.size() < b.cells.size(); });
    const std::size_t n = store.count();
    const std::size_t bitWords = (n + 63) / 64;
    // The cells every word's lists name are allowed whatever lies below its folders: when they
    // are too many already, the folders are not read.
    std::vector<std::uint32_t> everyWord = listed.front().cells;
    for (std::size_t i = 1; i < listed.size() && !everyWord.empty(); ++i) {
        std::vector<std::uint32_t> both;
        std::set_intersection(everyWord.begin(), everyWord.end(), listed[i].cells.begin(),
                              listed[i].cells.end(), std::back_inserter(both));
        everyWord = std::move(both);
    }
    if (recordsIn(everyWord, n) > limit) return std::nullopt;
    RecordBits own(bitWords, ownKnown ? 0 : ~std::uint64_t{0});
    RecordBits allowed(bitWords, ~std::uint64_t{0});
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Listed& l = listed[i];
        RecordBits mine(bitWords, 0);
        setCells(mine, l.cells, static_cast<std::uint32_t>(n));
        if (ownKnown)
            for (std::size_t w = 0; w < bitWords; ++w)
                own[w] |= mine[w];
        // The folders of a wider word are looked for among all its cells, and all that lies
        // below them marked: once the narrower words leave far fewer records, the record tests
        // decide for it on those alone.
        if (i > 0 && bitsSet(allowed) * cellRecords < recordsIn(l.cells, n)) continue;
        Below below = belowHolders(store, *children, l.word, mine);
        for (std::size_t w = 0; w < bitWords; ++w)
            allowed[w] &= mine[w] | below.entries[w];
        found.belowRead_ += below.read;
        found.below_.push_back(std::move(below));
    }
    for (std::size_t w = 0; w < bitWords; ++w)
        allowed[w] &= own[w];
    if (n % 64 != 0) allowed.back() &= (std::uint64_t{1} << (n % 64)) - 1;
    const std::size_t count = bitsSet(allowed);
    if (count > limit) return std::nullopt;
    found.ids_.reserve(count);
    for (std::size_t w = 0; w < bitWords; ++w)
        for (std::uint64_t bits = allowed[w]; bits != 0; bits &= bits - 1)
            found.ids_.push_back(static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits)));
    return found;
}

bool WordCandidates::placedAsRanged(std::uint32_t id, std::uint32_t parent) const {
    for (const Below& word : below_)
        if (bitOf(word.entries, id) &&
            (parent >= word.folders.size() * 64 || !bitOf(word.folders, parent)))
            return false;
    return true;
}

} // namespace ulmaro
