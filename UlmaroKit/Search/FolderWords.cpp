#include "UlmaroKit/Search/FolderWords.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <bit>

namespace ulmaro {

namespace {

// A record reads its own name and this many names above it.
constexpr std::size_t reach = Matcher::maxAncestorNames - 1;

} // namespace

FolderWords::FolderWords(const IndexStore& store, std::vector<std::string_view> needles)
    : store_(store), records_(store), needles_(std::move(needles)) {
    if (needles_.size() > 64) needles_.resize(64);
}

FolderWords::FolderWords(const IndexStore& store, const std::vector<std::uint64_t>& holding)
    : store_(store), records_(store), holding_(&holding) {}

// The high bits of a multiplicative hash: folder IDs come in strides.
std::size_t FolderWords::slotOf(std::uint32_t folder) const {
    return static_cast<std::size_t>((std::uint64_t{folder} * 0x9E3779B97F4A7C15ull) >> shift_);
}

bool FolderWords::remembered(std::uint32_t folder, Chain& chain) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(folder);; i = (i + 1) & mask) {
        if (slots_[i].folder == folder) {
            chain = Chain{slots_[i].words, slots_[i].names};
            return true;
        }
        if (slots_[i].folder == UINT32_MAX) return false;
    }
}

void FolderWords::remember(std::uint32_t folder, Chain chain) {
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(1024, old.size() * 2), Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.folder != UINT32_MAX) remember(slot.folder, Chain{slot.words, slot.names});
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slotOf(folder);
    while (slots_[i].folder != UINT32_MAX && slots_[i].folder != folder)
        i = (i + 1) & mask;
    if (slots_[i].folder == UINT32_MAX) ++used_;
    slots_[i] = Slot{chain.words, chain.names, folder};
}

// The table is read at the first folder: a query that climbs none does not read it. Once the
// store has built its page tables, records are read in place for a fraction of a copy, and the
// table's pages would only add to them.
const FolderTable::Entry* FolderWords::entryOf(std::uint32_t folder) {
    if (!tableRead_) {
        table_ = store_.pageTablesBuilt() ? nullptr : store_.folderTable();
        tableRead_ = true;
    }
    return table_ ? table_->find(folder) : nullptr;
}

std::uint32_t FolderWords::parentOf(std::uint32_t folder) {
    const FolderTable::Entry* known = entryOf(folder);
    return known ? known->parent : records_.record(folder).parentID;
}

bool FolderWords::isRecord(std::uint32_t id) const {
    return id != FileRecord::rootParentID && id < store_.count();
}

std::uint64_t FolderWords::ownWords(std::uint32_t folder) {
    if (holding_ != nullptr) return ((*holding_)[folder >> 6] >> (folder & 63)) & 1;
    // A deleted folder was left out of the scans but still lends its name.
    const FolderTable::Entry* known = entryOf(folder);
    const std::string_view name = known ? table_->name(*known) : records_.name(folder);
    std::uint64_t words = 0;
    for (std::size_t w = 0; w < needles_.size(); ++w) {
        if (needles_[w].empty()) continue;
        ++namesTested_;
        if (SubstringScan::find(needles_[w], name) != std::string_view::npos)
            words |= std::uint64_t{1} << w;
    }
    return words;
}

// The words of a folder and of every folder above it, and how many names that is (reach + 1
// and more: too long, or a loop).
FolderWords::Chain FolderWords::chainOf(std::uint32_t folder) {
    path_.clear();
    Chain above;
    for (std::uint32_t f = folder; isRecord(f); f = parentOf(f)) {
        if (remembered(f, above)) break;
        if (path_.size() > reach) {
            above.names = static_cast<std::uint32_t>(reach + 1);
            break;
        }
        path_.push_back(f);
    }
    for (auto f = path_.rbegin(); f != path_.rend(); ++f) {
        above =
            Chain{above.words | ownWords(*f),
                  static_cast<std::uint32_t>(std::min<std::size_t>(above.names + 1, reach + 1))};
        remember(*f, above);
    }
    return above;
}

// A chain longer than the reach is read name by name, as far as the reach goes.
std::uint64_t FolderWords::wordsWithinReach(std::uint32_t folder) {
    std::uint64_t words = 0;
    for (std::size_t names = 0; names < reach && isRecord(folder); ++names) {
        words |= ownWords(folder);
        folder = parentOf(folder);
    }
    return words;
}

std::uint64_t FolderWords::above(std::uint32_t parent) {
    // Neighbouring records mostly share their parent.
    if (parent == lastFolder_) return lastWords_;
    std::uint64_t words = 0;
    if (isRecord(parent)) {
        const Chain chain = chainOf(parent);
        words = chain.names <= reach ? chain.words : wordsWithinReach(parent);
    }
    lastFolder_ = parent;
    lastWords_ = words;
    return words;
}

} // namespace ulmaro
