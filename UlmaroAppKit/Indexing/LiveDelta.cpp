#include "UlmaroAppKit/Indexing/LiveDelta.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Platform/LongPath.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace ulmaro {
namespace {

enum class Presence { present, gone, unknown };

// Gone only when the entry is certainly absent: a path the kernel cannot judge (a folder on
// the way not searchable) must not hide the main index's record of it.
Presence presence(const std::string& path) {
    if (path.find('\0') != std::string::npos) return Presence::unknown; // no such name
    struct stat st;
    if (LongPath::lstat(path, st) == 0) return Presence::present;
    return errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown;
}

// Whether a folder above `path` (by whole components) is one of `folders`.
bool liesBelowAny(std::string_view path, const std::unordered_set<std::string_view>& folders) {
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        if (folders.contains(path.substr(0, slash))) return true;
    return false;
}

void removeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

LiveDelta::LiveDelta(const std::filesystem::path& indexPath, std::size_t cap,
                     std::shared_ptr<SerialQueue> buildQueue, MainQueue& mainQueue)
    : deltaPath_(indexPath.parent_path() / "delta.bin"), cap_(cap),
      buildQueue_(std::move(buildQueue)), mainQueue_(mainQueue),
      self_(std::make_shared<LiveDelta*>(this)) {}

void LiveDelta::apply(std::span<const std::string> paths,
                      std::span<const std::string> arrivedFolders) {
    std::vector<std::string_view> leftFolders;
    bool tombstonesChanged = false;
    for (const std::string& path : paths) {
        switch (presence(path)) {
        case Presence::present:
            changed_.insert_or_assign(path, nextSequence_);
            tombstonesChanged |= tombstones_.erase(path) != 0;
            break;
        case Presence::gone:
            tombstones_.insert_or_assign(path, nextSequence_);
            tombstonesChanged = true;
            changed_.erase(path);
            leftFolders.push_back(path);
            break;
        case Presence::unknown:
            // Neither shown nor hidden: whatever the main index says stands.
            changed_.erase(path);
            tombstonesChanged |= tombstones_.erase(path) != 0;
            leftFolders.push_back(path);
            break;
        }
        ++nextSequence_;
    }
    if (tombstonesChanged) ++tombstonesGeneration_;
    // A folder gone from where it arrived takes its listing along, and those below it.
    if (!arrived_.empty())
        for (std::string_view gone : leftFolders)
            std::erase_if(arrived_, [gone](const auto& entry) {
                const std::string& folder = entry.first;
                return isAtOrUnder(folder, gone);
            });
    std::unordered_set<std::string_view> came;
    for (const std::string& folder : arrivedFolders)
        if (auto found = changed_.find(folder); found != changed_.end()) {
            arrived_.insert_or_assign(folder, found->second);
            came.insert(found->first);
        }
    // What was held below a folder that came is the old folder's: its listing stands for
    // all of it now, and an old tombstone would hide a file of the same name that came.
    if (!came.empty()) {
        auto below = [&came](const auto& entry) { return liesBelowAny(entry.first, came); };
        if (std::erase_if(tombstones_, below) != 0) ++tombstonesGeneration_;
        std::erase_if(arrived_, below);
    }

    if (changed_.size() <= cap_) return;
    const std::size_t keep = cap_ / 4 * 3 + cap_ % 4 * 3 / 4; // 3/4 of any cap, no overflow
    const std::size_t drop = changed_.size() - keep;
    // Sequence numbers are unique, so the drop-th smallest one splits old from new exactly.
    std::vector<std::uint64_t> sequences;
    sequences.reserve(changed_.size());
    for (const auto& [path, sequence] : changed_)
        sequences.push_back(sequence);
    std::nth_element(sequences.begin(), sequences.begin() + static_cast<std::ptrdiff_t>(drop),
                     sequences.end());
    const std::uint64_t oldestKept = keep == 0 ? nextSequence_ : sequences[drop];
    std::erase_if(changed_, [oldestKept](const auto& entry) { return entry.second < oldestKept; });
}

bool LiveDelta::isAtOrUnder(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

std::unordered_set<std::string> LiveDelta::removed() const {
    std::unordered_set<std::string> paths;
    paths.reserve(tombstones_.size());
    for (const auto& [path, sequence] : tombstones_)
        paths.insert(path);
    return paths;
}

void LiveDelta::setListingRules(FolderListing::Rules rules) {
    listingRules_ = std::make_shared<const FolderListing::Rules>(std::move(rules));
}

std::size_t LiveDelta::forget(std::string_view folder) {
    auto inside = [folder](const auto& entry) { return isAtOrUnder(entry.first, folder); };
    const std::size_t tombstones = std::erase_if(tombstones_, inside);
    if (tombstones != 0) ++tombstonesGeneration_;
    return std::erase_if(changed_, inside) + tombstones + std::erase_if(arrived_, inside);
}

void LiveDelta::clear(std::uint64_t before, bool rebuild) {
    auto older = [before](const auto& entry) { return entry.second < before; };
    std::erase_if(changed_, older);
    if (std::erase_if(tombstones_, older) != 0) ++tombstonesGeneration_;
    std::erase_if(arrived_, older);
    if (rebuild) this->rebuild();
}

void LiveDelta::clear() {
    changed_.clear();
    if (!tombstones_.empty()) ++tombstonesGeneration_;
    tombstones_.clear();
    arrived_.clear();
    dropStore();
}

void LiveDelta::rebuild() {
    if (changed_.empty() && arrived_.empty()) return dropStore();
    // A build still in flight describes older changes than this one.
    ++rebuildGeneration_;
    FolderListing::Rules rules = *listingRules_;
    rules.maxEntries = listingLimit_;
    std::vector<std::string> tooLarge;
    Built built = build(changed_, deltaPath_, listings_->listingsOf(arrived_, rules, tooLarge));
    store_ = std::move(built.store);
    writeError_ = built.writeError;
    const Entries listed = arrived_;
    leaveOut(std::move(tooLarge), listed);
}

void LiveDelta::leaveOut(std::vector<std::string> folders, const Entries& listedFrom) {
    for (std::string& folder : folders) {
        const auto listed = listedFrom.find(folder);
        const auto found = arrived_.find(folder);
        // Arrived again since: the new arrival is listed afresh.
        if (listed == listedFrom.end() || found == arrived_.end() ||
            found->second != listed->second)
            continue;
        arrived_.erase(found);
        tooLarge_.push_back(std::move(folder));
    }
}

LiveDelta::Listings LiveDelta::ListingCache::listingsOf(const Entries& arrived,
                                                        const FolderListing::Rules& rules,
                                                        std::vector<std::string>& tooLarge) {
    Listings listings;
    std::unordered_map<std::string, Listed> kept;
    for (const auto& [folder, sequence] : arrived) {
        std::shared_ptr<const FolderListing> listing;
        {
            std::lock_guard lock(mutex);
            if (auto found = byFolder.find(folder);
                found != byFolder.end() && found->second.sequence == sequence)
                listing = found->second.listing;
        }
        // Read outside the lock: a large folder takes a while.
        if (!listing)
            listing = std::make_shared<const FolderListing>(FolderListing::of(folder, rules));
        if (listing->cutShort()) {
            tooLarge.push_back(folder);
            continue;
        }
        kept.emplace(folder, Listed{sequence, listing});
        listings.push_back(std::move(listing));
    }
    std::lock_guard lock(mutex);
    byFolder = std::move(kept);
    return listings;
}

void LiveDelta::rebuildInBackground(Completion completion) {
    if (changed_.empty() && arrived_.empty()) {
        dropStore();
        if (completion) completion();
        return;
    }
    const std::uint64_t generation = ++rebuildGeneration_;
    std::weak_ptr<LiveDelta*> weak = self_;
    MainQueue* mainQueue = &mainQueue_;
    auto rules = std::make_shared<FolderListing::Rules>(*listingRules_);
    rules->maxEntries = listingLimit_;
    buildQueue_->async([snapshot = changed_, arrived = arrived_, cache = listings_,
                        rules = std::move(rules), path = deltaPath_, weak, generation, mainQueue,
                        returnMemory = std::exchange(returnMemoryAfterBuild_, false),
                        completion = std::move(completion)]() mutable {
        std::vector<std::string> tooLarge;
        auto built = build(snapshot, path, cache->listingsOf(arrived, *rules, tooLarge));
        built.tooLarge = std::move(tooLarge);
        // The burst's entries and this build's tables are gone: their pages go back.
        snapshot = {};
        if (returnMemory) returnFreeMemory();
        mainQueue->post([weak, generation, built = std::move(built), arrived = std::move(arrived),
                         completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            LiveDelta& delta = **self;
            if (delta.rebuildGeneration_ != generation) return;
            delta.store_ = std::move(built.store);
            delta.writeError_ = built.writeError;
            delta.leaveOut(std::move(built.tooLarge), arrived);
            if (completion) completion();
        });
    });
}

void LiveDelta::dropStore() {
    // Also voids a build in flight: it would bring back paths deleted since.
    ++rebuildGeneration_;
    store_.reset();
    writeError_.clear();
    removeFile(deltaPath_);
    std::lock_guard lock(listings_->mutex);
    listings_->byFolder.clear();
}

} // namespace ulmaro
