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
#include <unordered_set>

namespace ulmaro {

namespace {

using Run = ChildrenTable::Run;
constexpr std::uint32_t cellRecords = TrigramPostings::cellRecords;

bool standsInNoName(const IndexStore& store, std::string_view word) {
    const NameWindows* windows = word.empty() ? nullptr : store.nameWindows();
    if (!windows) return false;
    const std::optional<NameWindows::Passing> passing = windows->passing(word);
    return passing && passing->count() == 0;
}

bool cellHeld(const std::vector<std::uint64_t>& bits, std::uint32_t cell) {
    return std::size_t{cell >> 6} < bits.size() && ((bits[cell >> 6] >> (cell & 63)) & 1) != 0;
}

// Calls `visit` with each cell set in `bits`, ascending.
template <typename Visit>
void eachCell(const std::vector<std::uint64_t>& bits, Visit&& visit) {
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
            visit(static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(b))));
}

std::size_t cellsSet(const std::vector<std::uint64_t>& bits) {
    std::size_t count = 0;
    for (const std::uint64_t w : bits)
        count += static_cast<std::size_t>(std::popcount(w));
    return count;
}

// The records of `count` cells, `bits`, in a store of `n`: the last cell may be short.
std::size_t recordsIn(const std::vector<std::uint64_t>& bits, std::size_t count, std::size_t n) {
    std::size_t records = count * cellRecords;
    if (n % cellRecords != 0 && cellHeld(bits, static_cast<std::uint32_t>(n / cellRecords)))
        records -= cellRecords - n % cellRecords;
    return records;
}

} // namespace

WordCandidates::Stretches WordCandidates::united(const Stretches& a, const Stretches& b) {
    Stretches out;
    out.reserve(a.size() + b.size());
    auto take = [&](const Stretch& s) {
        if (!out.empty() && s.first <= out.back().end)
            out.back().end = std::max(out.back().end, s.end);
        else
            out.push_back(s);
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size())
        take(j == b.size() || (i < a.size() && a[i].first < b[j].first) ? a[i++] : b[j++]);
    return out;
}

WordCandidates::Stretches WordCandidates::common(const Stretches& a, const Stretches& b) {
    Stretches out;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t first = std::max(a[i].first, b[j].first);
        const std::uint32_t end = std::min(a[i].end, b[j].end);
        if (first < end) out.push_back({first, end});
        if (a[i].end < b[j].end)
            ++i;
        else
            ++j;
    }
    return out;
}

bool WordCandidates::holds(const Stretches& s, std::uint32_t id) {
    const auto after = std::upper_bound(
        s.begin(), s.end(), id, [](std::uint32_t v, const Stretch& x) { return v < x.first; });
    return after != s.begin() && id < std::prev(after)->end;
}

// Below the folders among the word's cells whose names hold it, as far down as any folder
// reaches: more than a folder test reads (255 names), which only adds records the tests refuse.
WordCandidates::Below WordCandidates::belowHolders(const IndexStore& store,
                                                   const ChildrenTable& children,
                                                   std::string_view word, const Cells& cells) {
    const auto n = static_cast<std::uint32_t>(store.count());
    Below below;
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
    std::unordered_set<std::uint32_t> reached;
    std::vector<Run> stack;
    auto reach = [&](std::uint32_t folder, std::span<const Run> own) {
        if (own.empty() || folder >= n || reached.contains(folder)) return;
        // The lists name the cells whose names may hold the word; the table tells which do.
        if (const FolderTable::Entry* entry = entryOf(folder);
            entry && SubstringScan::find(word, table->name(*entry)) == std::string_view::npos)
            return;
        reached.insert(folder);
        stack.assign(own.begin(), own.end());
        while (!stack.empty()) {
            const Run run = stack.back();
            stack.pop_back();
            if (run.first < n)
                below.entries.push_back(
                    {run.first, run.first + std::min(run.count, n - run.first)});
            below.read += run.count;
            for (const Run& child : children.foldersWithin(run.first, run.first + run.count))
                if (child.folder < n && reached.insert(child.folder).second) {
                    const std::span<const Run> runs = children.runsOf(child.folder);
                    stack.insert(stack.end(), runs.begin(), runs.end());
                }
        }
    };
    const std::span<const Run> runs = children.runs();
    if (recordsIn(cells.bits, cells.count, n) < runs.size()) {
        // Few cells: each of their records asks the table for its runs.
        eachCell(cells.bits, [&](std::uint32_t cell) {
            for (std::uint32_t id = cell * cellRecords; id < n && id < (cell + 1) * cellRecords;
                 ++id)
                reach(id, children.runsOf(id));
        });
    } else {
        // Many: every folder of the table, its runs side by side.
        for (std::size_t i = 0; i < runs.size();) {
            std::size_t j = i + 1;
            while (j < runs.size() && runs[j].folder == runs[i].folder)
                ++j;
            if (runs[i].folder < n && cellHeld(cells.bits, runs[i].folder / cellRecords))
                reach(runs[i].folder, runs.subspan(i, j - i));
            i = j;
        }
    }
    below.folders.assign(reached.begin(), reached.end());
    std::sort(below.folders.begin(), below.folders.end());
    std::sort(below.entries.begin(), below.entries.end(),
              [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
    below.entries = united(below.entries, {});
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
        Cells cells;
    };
    std::vector<Listed> listed;
    // Whether the records holding some word in their own names are known: every word has lists.
    bool ownKnown = true;
    for (const std::string_view word : words) {
        if (word.empty()) continue;
        std::optional<std::vector<std::uint64_t>> bits = postings->cellBits(word);
        if (!bits) {
            ownKnown = false;
            continue;
        }
        const std::size_t count = cellsSet(*bits);
        // In no name, its own or a folder's: nothing matches.
        if (count == 0) return found;
        found.listed_ += count * cellRecords;
        listed.push_back({word, {std::move(*bits), count}});
    }
    if (listed.empty()) return std::nullopt;
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.cells.count < b.cells.count; });
    const std::size_t n = store.count();
    // The cells every word's lists name are allowed whatever lies below its folders: when they
    // are too many already, the folders are not read.
    std::vector<std::uint64_t> everyWord = listed.front().cells.bits;
    for (std::size_t i = 1; i < listed.size(); ++i)
        for (std::size_t w = 0; w < everyWord.size(); ++w)
            everyWord[w] &= listed[i].cells.bits[w];
    if (recordsIn(everyWord, cellsSet(everyWord), n) > limit) return std::nullopt;
    // The stretches of `cells`, within `among` when given.
    auto stretchesOf = [&](const Cells& cells, const Stretches* among) {
        Stretches s;
        auto add = [&](std::uint32_t first, std::uint32_t end) {
            if (!s.empty() && s.back().end == first)
                s.back().end = end;
            else
                s.push_back({first, end});
        };
        if (!among) {
            eachCell(cells.bits, [&](std::uint32_t cell) {
                const auto first = cell * cellRecords;
                if (first < n)
                    add(first,
                        static_cast<std::uint32_t>(std::min<std::size_t>(n, first + cellRecords)));
            });
            return s;
        }
        for (const Stretch& x : *among) {
            const std::uint32_t last = (x.end - 1) / cellRecords;
            for (std::uint32_t cell = x.first / cellRecords; cell <= last;) {
                // Sixty-four cells held by none at a time.
                if ((cell & 63) == 0 && cell + 63 <= last && cells.bits[cell >> 6] == 0) {
                    cell += 64;
                    continue;
                }
                if (cellHeld(cells.bits, cell))
                    add(std::max(x.first, cell * cellRecords),
                        std::min(x.end, (cell + 1) * cellRecords));
                ++cell;
            }
        }
        return s;
    };
    auto recordsOf = [](const Stretches& s) {
        std::size_t count = 0;
        for (const Stretch& x : s)
            count += x.end - x.first;
        return count;
    };
    auto made = [&](const Stretches& s) { found.setBytes_ += s.size() * sizeof(Stretch); };
    std::optional<Stretches> allowed; // none: every record
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Listed& l = listed[i];
        // The folders of a wider word are looked for among all its cells, and all that lies
        // below them marked: once the narrower words leave far fewer records, the record tests
        // decide for it on those alone.
        if (allowed &&
            recordsOf(*allowed) * cellRecords < recordsIn(l.cells.bits, l.cells.count, n))
            continue;
        Below below = belowHolders(store, *children, l.word, l.cells);
        made(below.entries);
        found.setBytes_ += below.folders.size() * sizeof(std::uint32_t);
        if (!allowed) {
            const Stretches mine = stretchesOf(l.cells, nullptr);
            made(mine);
            allowed = united(mine, below.entries);
        } else {
            // What stays allowed lies in its cells or below its folders: a wide word's own
            // stretches are never made whole, only those within what is allowed.
            const Stretches within = stretchesOf(l.cells, &*allowed);
            const Stretches belowWithin = common(*allowed, below.entries);
            made(within);
            made(belowWithin);
            allowed = united(within, belowWithin);
        }
        made(*allowed);
        found.belowRead_ += below.read;
        found.below_.push_back(std::move(below));
    }
    // Every match holds some word in its own name: what is allowed, within some word's cells.
    Stretches result;
    if (!ownKnown)
        result = std::move(*allowed);
    else
        for (const Listed& l : listed)
            made(result = united(result, stretchesOf(l.cells, &*allowed)));
    const std::size_t count = recordsOf(result);
    if (count > limit) return std::nullopt;
    found.ids_.reserve(count);
    for (const Stretch& x : result)
        for (std::uint32_t id = x.first; id < x.end; ++id)
            found.ids_.push_back(id);
    return found;
}

bool WordCandidates::placedAsRanged(std::uint32_t id, std::uint32_t parent) const {
    for (const Below& word : below_)
        if (holds(word.entries, id) &&
            !std::binary_search(word.folders.begin(), word.folders.end(), parent))
            return false;
    return true;
}

} // namespace ulmaro
