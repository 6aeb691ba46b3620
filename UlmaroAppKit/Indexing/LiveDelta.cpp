#include "UlmaroAppKit/Indexing/LiveDelta.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <vector>

namespace ulmaro {
namespace {

// Entries listed afresh past which a build gives free memory back (a few MB of tables).
constexpr std::size_t returnMemoryAfterListing = 20000;

enum class Presence { folder, other, gone, unknown };

Presence presenceFrom(int result, const struct stat& st) {
    if (result == 0) return S_ISDIR(st.st_mode) ? Presence::folder : Presence::other;
    return errno == ENOENT || errno == ENOTDIR ? Presence::gone : Presence::unknown;
}

// Gone only when the entry is certainly absent: a path the kernel cannot judge (a folder on
// the way not searchable) must not hide the main index's record of it.
//
// A batch names the entries of one folder one after another (a tree unpacked or copied): the
// folder is opened once and each entry looked at by its name, rather than the kernel walking
// every path again from the root.
class PresenceReader {
public:
    Presence of(const std::string& path) {
        if (path.find('\0') != std::string::npos) return Presence::unknown; // no such name
        const std::size_t slash = path.rfind('/');
        struct stat st;
        if (slash == std::string::npos || slash == 0 || slash + 1 == path.size() ||
            path.size() - slash > NAME_MAX + 1)
            return presenceFrom(LongPath::lstat(path, st), st);
        const std::string_view folder(path.data(), slash);
        if (folder != folder_) {
            folder_.assign(folder);
            fd_ = UniqueFd(LongPath::open(folder_, O_PATH | O_DIRECTORY | O_CLOEXEC));
            folderGone_ = !fd_ && (errno == ENOENT || errno == ENOTDIR);
        }
        // Its folder missing or no folder, the entry is gone as its own lstat would say;
        // any other refusal is told by the path itself.
        if (folderGone_) return Presence::gone;
        if (!fd_) return presenceFrom(LongPath::lstat(path, st), st);
        return presenceFrom(
            ::fstatat(fd_.get(), path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW), st);
    }

private:
    std::string folder_;
    UniqueFd fd_;
    bool folderGone_ = false;
};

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
                      std::span<const std::string> arrivedFolders,
                      std::span<const std::pair<std::string, std::string>> renamedFolders) {
    if (!renamedFolders.empty()) {
        // What changed below a renamed folder since the index was made, there as elsewhere.
        std::vector<std::string_view> changed;
        for (const auto* table : {&changed_, &tombstones_})
            for (const auto& [path, sequence] : *table)
                changed.push_back(path);
        changed.insert(changed.end(), paths.begin(), paths.end());
        for (const auto& [from, to] : renamedFolders)
            moves_.moved(from, to, changed);
    }
    // A folder from outside the tree holds nothing the index knew.
    for (const std::string& folder : arrivedFolders)
        if (std::none_of(renamedFolders.begin(), renamedFolders.end(),
                         [&](const auto& rename) { return rename.second == folder; }))
            moves_.forget(folder);
    std::vector<std::string_view> leftFolders;
    // Paths where a folder stood that hold another kind now: they arrive in its place.
    std::vector<std::string_view> replacing;
    bool tombstonesChanged = false;
    PresenceReader presence;
    lookedAt_ += paths.size();
    for (const std::string& path : paths) {
        const Presence found = presence.of(path);
        // A folder's change (made, moved, swapped, its times set) or a path gone may have
        // touched what lies below it without a word of its own.
        if (found != Presence::other) pathStats_->readAgainAtOrUnder(path);
        switch (found) {
        case Presence::folder:
        case Presence::other:
            changedAt(path, nextSequence_);
            tombstonesChanged |= tombstones_.erase(path) != 0;
            if (found == Presence::other && stoodAsFolder(path, renamedFolders)) {
                replacing.push_back(path);
                pathStats_->readAgainAtOrUnder(path);
            }
            break;
        case Presence::gone:
            tombstones_.insert_or_assign(path, nextSequence_);
            tombstonesChanged = true;
            changedGone(path);
            leftFolders.push_back(path);
            break;
        case Presence::unknown:
            // Neither shown nor hidden: whatever the main index says stands.
            changedGone(path);
            tombstonesChanged |= tombstones_.erase(path) != 0;
            leftFolders.push_back(path);
            break;
        }
        ++nextSequence_;
    }
    if (tombstonesChanged) ++tombstonesGeneration_;
    for (std::string_view gone : leftFolders)
        moves_.forget(gone);
    // A folder gone from where it arrived takes its listing along, and those below it.
    if (!arrived_.empty())
        for (std::string_view gone : leftFolders)
            std::erase_if(arrived_, [gone](const auto& entry) {
                const std::string& folder = entry.first;
                return isAtOrUnder(folder, gone);
            });
    std::unordered_set<std::string_view> came;
    auto arrive = [&](std::string_view path) {
        if (auto found = changed_.find(std::string(path)); found != changed_.end()) {
            arrived_.insert_or_assign(found->first, found->second);
            came.insert(found->first);
            // Listed before and heard throughout since: only what was heard is read again.
            auto since = heard_.arrived(found->first, found->second);
            if (since && !since->missed)
                relists_.insert_or_assign(found->first, std::move(since));
            else
                relists_.erase(found->first);
        }
    };
    for (const std::string& folder : arrivedFolders) {
        pathStats_->readAgainAtOrUnder(folder);
        arrive(folder);
    }
    for (std::string_view path : replacing)
        arrive(path);
    // What was held below a folder that came is the old folder's: its listing stands for
    // all of it now, and an old tombstone would hide a file of the same name that came.
    if (!came.empty()) {
        auto below = [&came](const auto& entry) { return liesBelowAny(entry.first, came); };
        if (std::erase_if(tombstones_, below) != 0) ++tombstonesGeneration_;
        std::erase_if(arrived_, below);
    }
    if (!leftFolders.empty() || !came.empty()) forgetHeardOfLeft();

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
    trimmed_ +=
        eraseChangedIf([oldestKept](const auto& entry) { return entry.second < oldestKept; });
}

void LiveDelta::changedAt(const std::string& path, std::uint64_t sequence) {
    changed_.insert_or_assign(path, sequence);
    journal_.push_back({path, sequence});
}

void LiveDelta::changedGone(const std::string& path) {
    if (changed_.erase(path) != 0) journal_.push_back({path, 0});
}

template <typename Predicate>
std::size_t LiveDelta::eraseChangedIf(Predicate predicate) {
    return std::erase_if(changed_, [&](const auto& entry) {
        if (!predicate(entry)) return false;
        journal_.push_back({entry.first, 0});
        return true;
    });
}

void LiveDelta::handOver(bool stale) {
    if (journal_.empty() && !stale) return;
    recordsHold_ = true;
    std::lock_guard lock(records_->mutex);
    auto& handed = records_->handed;
    if (handed.empty())
        handed = std::move(journal_);
    else
        handed.insert(handed.end(), std::make_move_iterator(journal_.begin()),
                      std::make_move_iterator(journal_.end()));
    journal_.clear();
    records_->stale = records_->stale || stale;
}

void LiveDelta::RecordsCache::takeHanded() {
    std::vector<BuiltRecords::Change> changes;
    bool wasCleared = false;
    bool wasStale = false;
    {
        std::lock_guard lock(mutex);
        changes.swap(handed);
        wasCleared = std::exchange(cleared, false);
        wasStale = std::exchange(stale, false);
    }
    if (wasCleared) records.clear();
    if (wasStale) records.forgetRecords();
    records.take(changes);
}

void LiveDelta::forgetHeardOfLeft() {
    if (heard_.empty() && relists_.empty()) return;
    heard_.keepOnly([&](const std::string& folder) { return arrived_.contains(folder); });
    std::erase_if(relists_, [&](const auto& entry) { return !arrived_.contains(entry.first); });
}

std::vector<std::string> LiveDelta::eventsMissed() {
    heard_.missedEverywhere();
    // What the builds read stands only while every change comes as an event: a file written
    // while they were lost is read again.
    pathStats_->clear();
    std::vector<std::string> folders;
    for (const auto& [folder, since] : relists_)
        folders.push_back(folder);
    return folders;
}

bool LiveDelta::stoodAsFolder(
    std::string_view path,
    std::span<const std::pair<std::string, std::string>> renamedFolders) const {
    // Most batches meet no arrived folder: no path is copied to ask.
    if (!arrived_.empty() && arrived_.contains(std::string(path))) return true;
    if (std::any_of(renamedFolders.begin(), renamedFolders.end(),
                    [&](const auto& rename) { return rename.first == path; }))
        return true;
    return moves_.movedAwayFrom(path);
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

bool LiveDelta::takeMoves(const std::vector<FolderMoves::Move>& moves, std::uint64_t before) {
    if (moves_.moves() != moves) return false;
    moves_.takenIntoIndex();
    std::vector<std::string> again;
    for (const FolderMoves::Move& move : moves) {
        if (move.from.empty()) continue;
        arrived_.erase(move.to);
        // The rename's own entries say nothing the index does not hold now.
        if (auto found = changed_.find(move.to); found != changed_.end() && found->second < before)
            changedGone(move.to);
        if (auto found = tombstones_.find(move.from);
            found != tombstones_.end() && found->second < before) {
            tombstones_.erase(found);
            ++tombstonesGeneration_;
        }
        for (const std::string& inside : move.changedInside)
            again.push_back(move.to + inside);
        pathStats_->readAgainAtOrUnder(move.to);
        pathStats_->readAgainAtOrUnder(move.from);
    }
    hear(again);
    if (!again.empty()) apply(again);
    return true;
}

void LiveDelta::setListingRules(FolderListing::Rules rules) {
    listingRules_ = std::make_shared<const FolderListing::Rules>(std::move(rules));
}

std::size_t LiveDelta::forget(std::string_view folder) {
    auto inside = [folder](const auto& entry) { return isAtOrUnder(entry.first, folder); };
    const std::size_t tombstones = std::erase_if(tombstones_, inside);
    if (tombstones != 0) ++tombstonesGeneration_;
    moves_.forget(folder);
    // A folder listed there stays found until it arrives again, and its new listing takes the
    // old one's place: dropped now, what it holds would vanish for as long as the take lasts.
    return eraseChangedIf([&](const auto& entry) {
               return inside(entry) && !arrived_.contains(entry.first);
           }) +
           tombstones;
}

bool LiveDelta::holdsOnlyListingsIn(std::span<const std::string> folders) const {
    auto listedThere = [&](const auto& entry) {
        return arrived_.contains(entry.first) &&
               std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                   return isAtOrUnder(entry.first, folder);
               });
    };
    return tombstones_.empty() && std::all_of(changed_.begin(), changed_.end(), listedThere) &&
           std::all_of(arrived_.begin(), arrived_.end(), listedThere);
}

void LiveDelta::clear(std::uint64_t before, bool rebuild) {
    auto older = [before](const auto& entry) { return entry.second < before; };
    eraseChangedIf(older);
    if (std::erase_if(tombstones_, older) != 0) ++tombstonesGeneration_;
    std::erase_if(arrived_, older);
    forgetHeardOfLeft();
    // They said where things lay in the index the scan replaced.
    moves_.clear();
    if (rebuild) this->rebuild();
}

void LiveDelta::clear() {
    changed_.clear();
    journal_.clear();
    if (!tombstones_.empty()) ++tombstonesGeneration_;
    tombstones_.clear();
    arrived_.clear();
    heard_.clear();
    relists_.clear();
    moves_.clear();
    dropStore();
}

void LiveDelta::rebuild() {
    if (changed_.empty() && arrived_.empty()) return dropStore();
    // A build still in flight describes older changes than this one.
    ++rebuildGeneration_;
    FolderListing::Rules rules = *listingRules_;
    rules.maxEntries = listingLimit_;
    Built listed;
    const Listings listings =
        listings_->listingsOf(arrived_, rules, moves_, servedIndex_, relists_, listed);
    // Made afresh here, beside the builds' own copy: the next of them makes its records
    // afresh too.
    handOver(true);
    Built built = build(changed_, deltaPath_, listings, Storage::file, pathStats_.get());
    changedPathsRead_ += built.pathsRead;
    recordsMade_ += built.recordsMade;
    store_ = std::move(built.store);
    writeError_ = built.writeError;
    listingAttributesRead_ += listed.attributesRead;
    listingFoldersRead_ += listed.foldersRead;
    listedRecordsMade_ += listed.listedRecordsMade;
    heldInMemory_ = false;
    const Entries arrived = arrived_;
    leaveOut(std::move(listed.tooLarge), arrived);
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
    forgetHeardOfLeft();
}

LiveDelta::Listings LiveDelta::ListingCache::listingsOf(
    const Entries& arrived, const FolderListing::Rules& rules, const FolderMoves& moves,
    const std::shared_ptr<const IndexStore>& served, const Relists& relists, Built& built) {
    Listings listings;
    std::unordered_map<std::string, Listed> kept;
    // The served index's children table, made once per index when a renamed folder first
    // needs it and kept with it.
    std::shared_ptr<const ChildrenTable> children;
    for (const auto& [folder, sequence] : arrived) {
        std::shared_ptr<const ListedRecords> listing;
        // The listing of its arrival before, when what was heard since is known.
        std::shared_ptr<const ListedRecords> before;
        const auto relist = relists.find(folder);
        {
            std::lock_guard lock(mutex);
            if (auto found = byFolder.find(folder); found != byFolder.end()) {
                if (found->second.sequence == sequence)
                    listing = found->second.listing;
                else if (relist != relists.end() &&
                         found->second.sequence == relist->second->listed &&
                         found->second.listing->knowsFolders())
                    before = found->second.listing;
            }
        }
        // Read outside the lock: a large folder takes a while.
        if (!listing) {
            const auto origin = served ? moves.origin(folder) : std::nullopt;
            std::uint32_t at = FileRecord::rootParentID;
            if (origin && !origin->path.empty()) {
                if (!children) children = ChildrenTable::of(served);
                at = children->recordAt(*served, origin->path);
                if (at != FileRecord::rootParentID &&
                    !served->recordSpan()[at].flags.contains(RecordFlags::isDirectory))
                    at = FileRecord::rootParentID;
            }
            // Renamed, its size is known from the index: one far past the limit is not read.
            if (at != FileRecord::rootParentID && rules.maxEntries != 0 &&
                children->countBelow(*served, at, rules.maxEntries) > rules.maxEntries + 1) {
                built.tooLarge.push_back(folder);
                continue;
            }
            // Renamed, what it holds is where the index held it: nothing is read again but
            // what changed inside since.
            FolderListing fresh =
                at != FileRecord::rootParentID
                    ? FolderListing::ofMoved(folder, served, *children, at, origin->changedInside,
                                             rules)
                : before ? FolderListing::again(folder, *before, relist->second->folders, rules)
                         : FolderListing::of(folder, rules);
            built.foldersRead += fresh.foldersRead();
            built.entriesListedAfresh += fresh.cutShort() ? rules.maxEntries : fresh.size();
            if (fresh.cutShort()) {
                built.tooLarge.push_back(folder);
                continue;
            }
            fresh.readAttributes();
            built.attributesRead += fresh.attributesRead();
            // Made into records once: later builds append them as they stand.
            listing = ListedRecords::of(fresh);
            built.listedRecordsMade += listing->size();
        }
        kept.emplace(folder, Listed{sequence, listing});
        listings.push_back(std::move(listing));
    }
    std::lock_guard lock(mutex);
    byFolder = std::move(kept);
    return listings;
}

void LiveDelta::rebuildInBackground(Completion completion, Storage storage) {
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
    handOver();
    // Given back only into the file: while builds follow one another, the pages freed serve
    // the next.
    const bool returnMemory = storage == Storage::file && std::exchange(memoryOwed_, false);
    buildQueue_->async([arrived = arrived_, cache = listings_, records = records_,
                        pathStats = pathStats_, moves = moves_, served = servedIndex_,
                        relists = relists_, rules = std::move(rules), path = deltaPath_, weak,
                        generation, mainQueue, returnMemory, storage,
                        completion = std::move(completion)]() mutable {
        Built listed;
        const Listings listings =
            cache->listingsOf(arrived, *rules, moves, served, relists, listed);
        records->takeHanded();
        Built built;
        try {
            const BuiltRecords::Made made = records->records.build(listings, pathStats.get());
            built = store(records->records.records(), path, storage);
            built.pathsRead = made.pathsRead;
            built.recordsMade = made.records;
        } catch (const std::exception&) {
            // No delta rows until a later build succeeds.
            records->records.forgetRecords();
        }
        built.tooLarge = std::move(listed.tooLarge);
        built.attributesRead = listed.attributesRead;
        built.foldersRead = listed.foldersRead;
        built.listedRecordsMade = listed.listedRecordsMade;
        // Into the file, the changes are quiet (or came alone): the records are not kept for
        // a next build.
        if (storage == Storage::file) records->records.forgetRecords();
        // The burst's entries, a large fresh listing's tables and this build's are gone: their
        // pages go back once the changes are quiet. Giving pages back walks every arena, at a
        // cost that follows the heap rather than the change.
        const bool large = listed.entriesListedAfresh >= returnMemoryAfterListing;
        if (storage == Storage::file && (returnMemory || large)) {
            returnFreeMemory();
            built.memoryReturned = true;
        } else {
            built.memoryOwed = large || returnMemory;
        }
        mainQueue->post([weak, generation, built = std::move(built), arrived = std::move(arrived),
                         storage, completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            LiveDelta& delta = **self;
            delta.memoryReturns_ += built.memoryReturned ? 1 : 0;
            delta.memoryOwed_ = delta.memoryOwed_ || built.memoryOwed;
            if (delta.rebuildGeneration_ != generation) return;
            delta.store_ = std::move(built.store);
            delta.writeError_ = built.writeError;
            delta.listingAttributesRead_ += built.attributesRead;
            delta.listingFoldersRead_ += built.foldersRead;
            delta.listedRecordsMade_ += built.listedRecordsMade;
            delta.changedPathsRead_ += built.pathsRead;
            delta.recordsMade_ += built.recordsMade;
            delta.heldInMemory_ = storage == Storage::memory && delta.store_;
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
    heldInMemory_ = false;
    removeFile(deltaPath_);
    pathStats_->clear();
    // The builds' copy of the changed paths goes too: nothing is left to build.
    journal_.clear();
    {
        std::lock_guard lock(records_->mutex);
        records_->handed.clear();
        records_->cleared = true;
    }
    if (std::exchange(recordsHold_, false) && buildQueue_)
        buildQueue_->async([records = records_] { records->takeHanded(); });
    std::lock_guard lock(listings_->mutex);
    listings_->byFolder.clear();
}

} // namespace ulmaro
