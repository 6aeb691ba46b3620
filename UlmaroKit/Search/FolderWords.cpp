#include "UlmaroKit/Search/FolderWords.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>

namespace ulmaro {

namespace {

// A record reads its own name and this many names above it.
constexpr std::size_t reach = Matcher::maxAncestorNames - 1;

} // namespace

FolderWords::FolderWords(const IndexStore& store, std::vector<std::string_view> needles)
    : store_(store), needles_(std::move(needles)) {
    if (needles_.size() > 64) needles_.resize(64);
}

FolderWords::FolderWords(const IndexStore& store, const std::vector<std::uint64_t>& holding)
    : store_(store), holding_(&holding) {}

bool FolderWords::isRecord(std::uint32_t id) const {
    return id != FileRecord::rootParentID && id < store_.count();
}

std::uint64_t FolderWords::ownWords(std::uint32_t folder) {
    if (holding_ != nullptr) return ((*holding_)[folder >> 6] >> (folder & 63)) & 1;
    // A deleted folder was left out of the scans but still lends its name.
    const std::string_view name = store_.nameBytes(folder);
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
    for (std::uint32_t f = folder; isRecord(f); f = store_[f].parentID) {
        if (const auto it = chains_.find(f); it != chains_.end()) {
            above = it->second;
            break;
        }
        if (path_.size() > reach) {
            above.names = reach + 1;
            break;
        }
        path_.push_back(f);
    }
    for (auto f = path_.rbegin(); f != path_.rend(); ++f) {
        above = Chain{above.words | ownWords(*f), std::min(above.names + 1, reach + 1)};
        chains_.emplace(*f, above);
    }
    return above;
}

// A chain longer than the reach is read name by name, as far as the reach goes.
std::uint64_t FolderWords::wordsWithinReach(std::uint32_t folder) {
    std::uint64_t words = 0;
    for (std::size_t names = 0; names < reach && isRecord(folder); ++names) {
        words |= ownWords(folder);
        folder = store_[folder].parentID;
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
