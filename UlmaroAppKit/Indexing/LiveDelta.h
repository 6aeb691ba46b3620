#pragma once

#include "UlmaroAppKit/Indexing/BuiltRecords.h"
#include "UlmaroAppKit/Indexing/DeltaPathStats.h"
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroAppKit/Indexing/FolderMoves.h"
#include "UlmaroAppKit/Indexing/HeardFolders.h"
#include "UlmaroAppKit/Indexing/ListedRecords.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroKit/Index/IndexBuilder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ulmaro {

class IndexStore;

/// What the change stream reported since the last full scan: paths that existed when their
/// change arrived (`changed`) and paths that were gone (tombstones), each with the sequence
/// number of its latest change. The changed paths become a small second index, "delta.bin"
/// beside the main one, that searches read beside the main index while hiding `removed()`.
///
/// Lives on the main thread: every member is called there. Builds run on the shared build
/// queue over a snapshot and come back through the main queue, where only the newest
/// request's result is installed. Paths are raw bytes.
///
/// A folder that arrived whole (renamed or moved in) brings what it holds: the next build
/// lists it once (`FolderListing`) and makes records of it (`ListedRecords`), which later
/// builds append as they stand, until the folder goes or a full scan takes it in. Listed entries
/// are not trimmed by the cap: dropping them would lose a moved folder's files until the next full
/// scan.
///
/// A folder that arrives replaces what was held below its path (a swap brings another
/// folder to a path the index knew): tombstones and listings below it go, a listing of a
/// folder around it no longer stands for what lies below it, and searches leave out the main
/// index's entries at and below the paths in `arrived()`. So does anything else that comes
/// where a folder stood (a folder exchanged with a file, a file moved onto a folder renamed
/// away): it arrives too, holding nothing.
class LiveDelta {
public:
    /// Path to the sequence number of its latest change.
    using Entries = std::unordered_map<std::string, std::uint64_t>;
    using Completion = std::function<void()>;
    using Listings = BuiltRecords::Listings;
    /// Where a build keeps its index: in "delta.bin", mapped, or in memory alone (while
    /// changes keep coming, a file rewritten at every turn is written for nobody: no run
    /// reads it back).
    enum class Storage { file, memory };

    /// What one build made.
    struct Built {
        /// Null when no path exists or the index could not be made at all.
        std::shared_ptr<const IndexStore> store;
        /// Why "delta.bin" could not be written (a full or read-only data folder); the store
        /// is then held in memory. Empty when the file was written.
        std::error_code writeError;
        /// Arrived folders past the listing limit, left out: a rescan takes them.
        std::vector<std::string> tooLarge;
        /// Sizes and times of listed entries read from disk (the rest came from the index).
        std::size_t attributesRead = 0;
        /// Folders of listed entries read from disk.
        std::size_t foldersRead = 0;
        /// How many entries the folders listed afresh held (their tables are gone after the
        /// build), at most: a listing cut short at the limit counts the limit.
        std::size_t entriesListedAfresh = 0;
        /// Listed entries made into records by this build.
        std::size_t listedRecordsMade = 0;
        /// Changed paths this build read from disk (the others stood as the build before
        /// read them).
        std::size_t pathsRead = 0;
        /// Records this build made or gave what it read (see `BuiltRecords::Made`).
        std::size_t recordsMade = 0;
        /// Whether it gave the free pages back.
        bool memoryReturned = false;
        /// Whether it freed enough that the pages are worth giving back once the changes are
        /// quiet.
        bool memoryOwed = false;
    };

    /// `buildQueue` is the one utility queue that all deltas share, so builds never overlap.
    LiveDelta(const std::filesystem::path& indexPath, std::size_t cap,
              std::shared_ptr<SerialQueue> buildQueue, MainQueue& mainQueue);
    LiveDelta(const LiveDelta&) = delete;
    LiveDelta& operator=(const LiveDelta&) = delete;

    /// Records one batch: each path goes to `changed` when its entry exists (`lstat`, links
    /// not followed), to the tombstones when it is certainly gone (`ENOENT`, `ENOTDIR`), with
    /// the next sequence number; a path that cannot be judged leaves both. Then, past the
    /// cap, only the newest three quarters of the cap stay in `changed`.
    /// `arrivedFolders` (among `paths`) came with their contents, which the next build lists.
    /// `renamedFolders` (old path, new path) are those of them renamed inside the tree: their
    /// listings take sizes and times from the index.
    void apply(std::span<const std::string> paths, std::span<const std::string> arrivedFolders = {},
               std::span<const std::pair<std::string, std::string>> renamedFolders = {});
    /// The main index that renamed folders are looked up in; `clear(before:)` forgets the
    /// renames, which said where things lay in the index a scan replaced.
    void setServedIndex(std::shared_ptr<const IndexStore> store) {
        servedIndex_ = std::move(store);
    }
    /// The folders renamed since the served index was made.
    const FolderMoves& moves() const { return moves_; }
    /// The index now holds the renamed folders of `moves` (what `moves()` said when they
    /// were taken, `before` the number the next change had then) where they are: their
    /// moves go, with what the delta held only for them, and the paths that changed inside
    /// them since the index was made are looked at again where they are now. False, with
    /// nothing changed, when a folder moved again meanwhile.
    bool takeMoves(const std::vector<FolderMoves::Move>& moves, std::uint64_t before);
    /// Sizes and times that listings of arrived folders read from disk, over every
    /// installed build.
    std::size_t listingAttributesRead() const { return listingAttributesRead_; }
    /// Folders that listings of arrived folders read from disk, over every installed build.
    std::size_t listingFoldersRead() const { return listingFoldersRead_; }
    /// Listed entries made into records, over every installed build: each listing's once,
    /// whatever builds follow it.
    std::size_t listedRecordsMade() const { return listedRecordsMade_; }
    /// Changed paths read from disk, over every installed build: each change's once, whatever
    /// builds follow it, but for folders and what a folder's change may have touched.
    std::size_t changedPathsRead() const { return changedPathsRead_; }
    /// Records made or given what was read, over every installed build: while builds follow
    /// one another, each change's once, but for folders.
    std::size_t recordsMade() const { return recordsMade_; }
    /// Times a build gave the free pages back, over every build.
    std::size_t memoryReturns() const { return memoryReturns_; }
    /// What listings of arrived folders leave out: what the live filter drops.
    void setListingRules(FolderListing::Rules rules);
    /// The most entries an arrived folder is listed with; a larger one is left out of the
    /// delta and named by `takeTooLarge` once its build is installed (0: no limit).
    void setListingLimit(std::size_t entries) { listingLimit_ = entries; }
    /// The arrived folders that installed builds left out as too large, since last asked.
    std::vector<std::string> takeTooLarge() { return std::exchange(tooLarge_, {}); }
    /// Changes reported, and where `namesFolder` says so folders whose watches heard
    /// something (inside a tree taken whole): an arrived folder listed again reads only the
    /// folders they lie in (see `FolderListing::again`). Every path the watcher reports comes
    /// here, those taken whole too.
    void hear(std::span<const std::string> paths,
              const std::function<bool(const std::string&)>& namesFolder = {}) {
        heard_.hear(paths, namesFolder);
    }
    /// What was heard inside `folder` may be incomplete (a watch was missing): when it arrives
    /// again, it is listed whole.
    void missedIn(std::string_view folder) { heard_.missedIn(folder); }
    /// Events were lost: every arrived folder is listed whole when it next arrives, and every
    /// changed path is read again at the next build. Returns those listed from what was
    /// heard, whose listing may have missed them already.
    std::vector<std::string> eventsMissed();
    /// Drops the single changes at or under `folder`, changed paths and tombstones (the folder
    /// is taken whole elsewhere). Folders that arrived there keep their listings until they
    /// arrive again. Returns how many went.
    std::size_t forget(std::string_view folder);
    /// Whether the delta holds nothing but the listings of folders arrived at or under
    /// `folders`.
    bool holdsOnlyListingsIn(std::span<const std::string> folders) const;
    /// The free pages go back once the changes are quiet (the next build into the file): a
    /// burst's entries went. Given back at every turn of a copy, they were taken again by the
    /// next.
    void returnMemoryAfterBuild() { memoryOwed_ = true; }

    const Entries& changed() const { return changed_; }
    /// Folders that arrived with their contents, and other entries that came where a folder
    /// stood, with the number of their arrival: the main index's entries at and below them
    /// are the old folders'.
    const Entries& arrived() const { return arrived_; }
    const Entries& tombstones() const { return tombstones_; }
    /// Changes when the tombstones do, so a reader rebuilds what it made of them only then.
    std::uint64_t tombstonesGeneration() const { return tombstonesGeneration_; }
    /// Paths whose entries were looked at on disk, over the delta's life.
    std::size_t lookedAt() const { return lookedAt_; }
    /// Changed paths the cap dropped, over the delta's life: only a rescan finds them again.
    std::size_t trimmed() const { return trimmed_; }
    /// The single changes held: changed paths and tombstones.
    std::size_t pending() const { return changed_.size() + tombstones_.size(); }
    /// The tombstones' paths: what searches hide.
    std::unordered_set<std::string> removed() const;
    /// The mapped delta index, or null when nothing is changed or no build succeeded.
    const std::shared_ptr<const IndexStore>& store() const { return store_; }
    /// Why the installed store is held in memory rather than in "delta.bin"; empty when its
    /// file was written (or nothing was built).
    std::error_code writeError() const { return writeError_; }
    /// The installed store was built to be held in memory: "delta.bin" is behind it.
    bool isHeldInMemory() const { return heldInMemory_; }
    bool isEmpty() const { return changed_.empty() && tombstones_.empty() && arrived_.empty(); }
    /// The number the next applied path receives; a full scan reads it when it starts.
    std::uint64_t nextSequence() const { return nextSequence_; }
    std::uint64_t rebuildGeneration() const { return rebuildGeneration_; }
    const std::filesystem::path& deltaPath() const { return deltaPath_; }
    std::size_t cap() const { return cap_; }

    /// Drops every entry numbered below `before` from both maps, then rebuilds when asked.
    void clear(std::uint64_t before, bool rebuild);
    /// Forgets everything and deletes the delta file.
    void clear();
    /// Builds on the calling thread.
    void rebuild();
    /// Builds on the build queue; `completion` runs on the main queue once this request's
    /// store is installed, and never when a newer request (or a clear) overtook it. With
    /// nothing changed, the store and file go and `completion` runs before this returns.
    void rebuildInBackground(Completion completion, Storage storage = Storage::file);

    /// Whether `path` is `folder` or lies inside it, by whole components.
    static bool isAtOrUnder(std::string_view path, std::string_view folder);

    /// The records of a delta over `paths`: sorted, each path that still exists under its
    /// ancestor folders (the root record first, each folder once; a changed folder is the
    /// parent of the changed paths below it), with size and time read from the entry itself.
    /// Empty when no path exists.
    /// The records of `listings` stand beside the paths, appended as they are; a path in both
    /// is read afresh. A listing inside another's folder stands for what it holds there.
    /// With `stats`, a path whose change is the one read by the build before keeps what it
    /// read (`DeltaPathStats`), and what this one reads is kept; `pathsRead` is how many
    /// paths it read from disk.
    static IndexBuilder records(const Entries& paths, const Listings& listings = {},
                                DeltaPathStats* stats = nullptr, std::size_t* pathsRead = nullptr);
    /// Writes the delta file at `path` and maps it. When the file cannot be written, the
    /// same index is held in memory instead, so searches still see the changes; an old file
    /// then stays as it was. No store when no path exists.
    static Built build(const Entries& paths, const std::filesystem::path& path,
                       const Listings& listings = {}, Storage storage = Storage::file,
                       DeltaPathStats* stats = nullptr);

private:
    /// Arrived folders listed before, with what was heard inside since that listing.
    using Relists = std::unordered_map<std::string, std::shared_ptr<const HeardFolders::Since>>;
    /// The listings of arrived folders, kept across builds; used on the build queue and by
    /// a synchronous rebuild.
    struct ListingCache {
        struct Listed {
            std::uint64_t sequence;
            std::shared_ptr<const ListedRecords> listing;
        };
        std::mutex mutex;
        std::unordered_map<std::string, Listed> byFolder;

        /// The listing of each arrived folder, made once per arrival; the others are dropped.
        /// Folders past the rules' limit are left out and added to `tooLarge`. Renamed
        /// folders take sizes and times from `served`.
        /// A folder that arrived again with what was heard since its listing before
        /// (`relists`) is read again only there.
        Listings listingsOf(const Entries& arrived, const FolderListing::Rules& rules,
                            const FolderMoves& moves,
                            const std::shared_ptr<const IndexStore>& served, const Relists& relists,
                            Built& built);
    };

    /// The delta's changed paths as the builds hold them, brought up to date with what changed
    /// since the build before (`journal_`), and the records the builds keep.
    struct RecordsCache {
        std::mutex mutex;
        // Guarded by `mutex`: changes handed over and not taken yet; whether everything before
        // them went; whether the records kept must be made afresh.
        std::vector<BuiltRecords::Change> handed;
        bool cleared = false;
        bool stale = false;
        // The build queue's alone.
        BuiltRecords records;

        /// Takes what was handed over into `records`.
        void takeHanded();
    };

    void dropStore();
    /// Hands the changes since the build before to the builds.
    void handOver(bool stale = false);
    void changedAt(const std::string& path, std::uint64_t sequence);
    void changedGone(const std::string& path);
    template <typename Predicate>
    std::size_t eraseChangedIf(Predicate predicate);
    /// Builds `records` into "delta.bin" (or memory) as `build` does.
    static Built store(const IndexBuilder& records, const std::filesystem::path& path,
                       Storage storage);
    /// Whether a folder stood at `path` as far as the delta knows: one arrived there, or was
    /// renamed away from it (in this batch's `renamedFolders` or since the served index).
    bool stoodAsFolder(std::string_view path,
                       std::span<const std::pair<std::string, std::string>> renamedFolders) const;
    /// Takes the arrived folders a build found too large out of `arrived_`, unless they
    /// arrived again since `listedFrom` was taken, and names them in `tooLarge_`.
    void leaveOut(std::vector<std::string> folders, const Entries& listedFrom);
    /// Follows only the folders still arrived.
    void forgetHeardOfLeft();

    Entries changed_;
    Entries tombstones_;
    Entries arrived_;
    HeardFolders heard_;
    Relists relists_;
    FolderMoves moves_;
    std::shared_ptr<const IndexStore> servedIndex_;
    std::size_t listingAttributesRead_ = 0;
    std::size_t listingFoldersRead_ = 0;
    std::size_t listedRecordsMade_ = 0;
    std::size_t changedPathsRead_ = 0;
    std::size_t recordsMade_ = 0;
    std::size_t memoryReturns_ = 0;
    // Changes to `changed_` since they were last handed to the builds (0: gone).
    std::vector<BuiltRecords::Change> journal_;
    std::shared_ptr<RecordsCache> records_ = std::make_shared<RecordsCache>();
    std::shared_ptr<DeltaPathStats> pathStats_ = std::make_shared<DeltaPathStats>();
    std::shared_ptr<ListingCache> listings_ = std::make_shared<ListingCache>();
    std::shared_ptr<const FolderListing::Rules> listingRules_ =
        std::make_shared<const FolderListing::Rules>();
    std::size_t listingLimit_ = 0;
    std::vector<std::string> tooLarge_;
    bool memoryOwed_ = false;
    // Changes were handed to the builds since the delta was last emptied.
    bool recordsHold_ = false;
    std::uint64_t tombstonesGeneration_ = 0;
    std::size_t trimmed_ = 0;
    std::size_t lookedAt_ = 0;
    std::uint64_t nextSequence_ = 1;
    std::filesystem::path deltaPath_;
    std::shared_ptr<const IndexStore> store_;
    std::error_code writeError_;
    bool heldInMemory_ = false;
    std::size_t cap_;
    std::uint64_t rebuildGeneration_ = 0;
    std::shared_ptr<SerialQueue> buildQueue_;
    MainQueue& mainQueue_;
    // Background results hold this weakly: a delta that is gone installs nothing.
    std::shared_ptr<LiveDelta*> self_;
};

} // namespace ulmaro
