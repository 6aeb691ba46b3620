#pragma once

#include "UlmaroKit/Platform/FolderPaths.h"
#include "UlmaroKit/Platform/InotifyReader.h"
#include "UlmaroKit/Platform/KeptDescriptor.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/WatchNodes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulmaro {

/// What a round of inotify events means, in the order the kernel reported them.
struct InotifyChanges {
    /// Paths as raw bytes; a path may repeat.
    std::vector<std::string> paths;
    /// Folders among `paths` that came whole, renamed or moved in: no event tells what they
    /// hold, so whoever keeps the paths lists them.
    std::vector<std::string> arrivedFolders;
    /// Of those, the folders renamed inside the trees, as (old path, new path): what they
    /// hold is what the old path held.
    std::vector<std::pair<std::string, std::string>> renamedFolders;
    /// Folders among `paths` that came (made or moved in) and got no watch for some of what
    /// they hold: nothing is heard of what comes into those folders.
    std::vector<std::string> arrivedBeyondWatches;
    /// A root went away (or could not be read on): nobody can tell from the paths alone what
    /// changed.
    bool mustRescan = false;
};

/// A folder as a root's walk found it once its watch was in place: whatever changes in it
/// later is reported, so these times tell what changed before.
struct WatchedFolder {
    std::uint64_t changedAt = 0; // the later of mtime and ctime, in ns
    std::uint32_t devMajor = 0;
    std::uint32_t devMinor = 0;
    /// Its link count: a folder holds one link a child folder beyond two, on the file systems
    /// that count them (ext4, xfs, tmpfs; btrfs and others say 1).
    std::uint32_t links = 0;
    /// mtime, in ns: before `changedAt` when the folder itself changed since what it holds
    /// did (renamed or moved there, its own attributes).
    std::uint64_t modifiedAt = 0;
};

/// Folder path (raw bytes) → how the walk found it.
using WatchedFolders = std::unordered_map<std::string, WatchedFolder>;

/// What a walk may know of folders without reading them: the child folders of folders
/// unchanged since an index of the tree was made. Folders go by the source's own numbers.
/// Asked from several threads at once.
class KnownFolders {
public:
    static constexpr std::uint32_t unknown = 0xFFFFFFFF;

    virtual ~KnownFolders() = default;
    /// The number of a root, or `unknown`.
    virtual std::uint32_t rootFolder(const std::string& path) const = 0;
    /// The child folders (name, number) of a folder, when they are known without reading it,
    /// given how the walk found it once its watch was on.
    virtual bool childFolders(std::uint32_t folder, const WatchedFolder& found,
                              std::vector<std::pair<std::string, std::uint32_t>>& out) const = 0;
    /// The number of each named child folder of a folder that was read, given how the walk
    /// found it (`unknown` where the source holds none).
    virtual void numberChildren(std::uint32_t folder, const WatchedFolder& found,
                                const std::vector<std::string_view>& names,
                                std::vector<std::uint32_t>& numbers) const = 0;
    /// Whether a folder may hold child folders (true when the source cannot tell): one that
    /// holds none is watched without being opened.
    virtual bool mayHoldFolders(std::uint32_t) const { return true; }
};

/// inotify over whole folder trees: one watch per folder, folders that appear are watched
/// at once (and what they already hold is reported, since it came before their watch),
/// folders renamed inside a tree are followed, folders moved out are dropped.
///
/// Folders on kernel or network file systems met below a root (/proc, /sys, NFS, …) are
/// not entered: their changes do not come through inotify.
///
/// The events are taken from the kernel's queue as they come, by an `InotifyReader` of its
/// own, and handled when read (`readEvents`). When they are lost anyway (the queue
/// overflowed), the watches that stand are kept: every watched folder is looked at by its
/// times, the ones changed meanwhile read again, and watches put on the folders that came and
/// taken off those that went; what changed inside is for the owner to find by those times
/// (`takeLost`).
///
/// Not thread-safe: one thread handles the events.
class InotifyTree {
public:
    /// Whether a folder below a root gets no watch (so nothing inside it is reported); the
    /// folder itself is still reported by its parent's watch.
    using SkipInside = std::function<bool(const std::string& folderPath)>;
    /// `maxWatches` caps the watches below the kernel's own budget (0: no cap of ours). While
    /// `cancel` (when given) is set, walks of large trees stop early.
    /// Throws std::system_error when the kernel refuses an inotify instance.
    /// `readAhead`: the bytes of events read ahead of their handling (`InotifyReader`).
    explicit InotifyTree(std::size_t maxWatches = 0, const std::atomic<bool>* cancel = nullptr,
                         SkipInside skipInside = {},
                         std::size_t readAhead = InotifyReader::defaultCapacity);

    /// The descriptor to poll for events. It changes after the instance could not be read on.
    int fd() const { return reader_->fd(); }
    /// Readable once the events read must be taken soon (`InotifyReader::urgentFd`).
    int urgentFd() const { return reader_->urgentFd(); }
    std::size_t watchCount() const { return nodes_.size(); }
    /// The folders walks have read to find their child folders, over this tree's life: those
    /// the known folders could not tell.
    std::size_t foldersRead() const { return foldersRead_; }
    /// The bytes the watches' bookkeeping holds on the heap.
    std::size_t bytesHeld() const { return nodes_.bytesHeld() + unwatched_.bytesHeld(); }

    /// Watches `root` and every folder below it. False when the root cannot be watched. A root
    /// that is a symbolic link is followed; its changes are reported under the given path.
    /// Folders a budget that runs out on the way leaves unwatched go to `unwatched()`: their
    /// owner looks at them by their times. `betweenLevels` runs after
    /// each level of folders is watched (a large tree takes seconds), and may read events.
    /// `watched`, when given, receives every folder the walk put a watch on whose later of
    /// mtime and ctime is `watchedFrom` (ns) or later; `folderLists` spares reading the folders
    /// whose child folders it knows.
    bool addRoot(const std::string& root, InotifyChanges& changes,
                 const std::function<void()>& betweenLevels = {}, WatchedFolders* watched = nullptr,
                 const KnownFolders* folderLists = nullptr, std::uint64_t watchedFrom = 0);

    /// Folders whose trees are watched before the rest of a root's, in this order, when the
    /// watches may run short: each with the folders that lead to it, then all below it.
    void watchFirst(std::vector<std::string> folders) { firstFolders_ = std::move(folders); }
    /// The highest folders left without a watch for want of watches, each once: nothing at or
    /// below them is reported (their own names still are, by their parents' watches).
    std::vector<std::string> unwatched() const;
    /// Whether the kernel refused a watch for want of them (rather than the cap).
    bool kernelRefused() const { return kernelRefused_; }
    /// Counts the kernel's refusals: one that grew means every watch the user may place is
    /// placed.
    std::size_t refusals() const { return refusals_; }
    /// Changes whenever a folder is left without a watch.
    std::size_t unwatchedCount() const { return unwatched_.size(); }

    /// The cap below the kernel's own budget (0: none); walks to come keep to it.
    void setMaxWatches(std::size_t maxWatches) { maxWatches_ = maxWatches; }
    /// Lets go of (about) `count` watches, those placed last first, never a root's nor a
    /// folder's taken whole (or of one that leads to it): the folders they leave join
    /// `unwatched()`.
    void release(std::size_t count);
    /// Each of `folders` (arrived beyond the watches) becomes the highest folder at or above
    /// it that has no watch, below one that has: the watches above it may have been let go
    /// of since, and nothing is heard of what comes into those folders either. Each once.
    void liftToUnwatched(std::vector<std::string>& folders) const;
    /// Watches the folders left without one, as far as the cap and the kernel allow; those
    /// still left over stay in `unwatched()`.
    void placeUnwatched(InotifyChanges& changes);
    /// How many more watches, up to `wanted`, the kernel would let the user place now: tried
    /// in an instance of its own (on folders this tree watches) that is closed at once.
    std::size_t roomFor(std::size_t wanted) const;

    /// The user's watch budget (fs.inotify.max_user_watches); 0 when it cannot be read.
    static std::size_t userWatchBudget();

    /// Reads what is queued, without blocking, and appends what it means to `changes`.
    /// After lost events the watches are set right (see the class comment); only an instance
    /// that cannot be read on is made anew, every watch placed again.
    void readEvents(InotifyChanges& changes);

    /// Events lost since then, and the folders whose times moved since (a few seconds
    /// before, for coarse clocks), as the watches set right found them: what changed in them
    /// is what nobody was told. Each lost stretch is handed out once; false when none waits.
    bool takeLost(std::uint64_t& since, WatchedFolders& changed);

    /// A folder was moved away and its arrival has not been read (yet).
    bool hasUnpairedMoves() const { return !moves_.empty(); }
    /// Folders whose move out has stayed unpaired past a later read (or any, when `all`) have
    /// left the trees: their watches go.
    void settleMoves(bool all);

    /// Bulk change: the owner takes `folder` whole for a while (it lists it once quiet), so
    /// inside it folders that appear are neither watched nor read, and no change is reported
    /// one by one: a round of events names each watched folder inside (or the folder itself)
    /// whose watch heard something, once. A folder inside one taken already adds nothing; one that
    /// holds taken folders takes their place. An unwatched folder is not taken.
    void absorb(const std::string& folder);
    /// Ends the taking of `folder` (as it was named to `absorb`): every folder inside gets its
    /// watch, then the folder is reported as arrived, where it is now and where it was, so
    /// that its owner lists it with nothing made meanwhile missed.
    void handBack(const std::string& folder, InotifyChanges& changes);
    /// The folders taken now, as named to `absorb`.
    std::vector<std::string> absorbed() const;

private:
    struct Move {
        int wd;
        std::uint32_t cookie;
        unsigned round;
        std::string from;          // its path before the move
        bool fromAbsorbed = false; // left a folder taken whole: may hold folders unwatched
    };
    struct Absorbed {
        std::string path; // as named to absorb()
        unsigned reportedRound = 0;
        std::vector<int> reported; // the folders named in that round
    };

    std::string pathOf(int wd, bool& known) const;
    // The path of the folder `wd`, kept while the watches stand as they are: a copy's
    // events come folder by folder, dozens to a folder.
    const std::string& folderPath(int wd, bool& known);
    // The watch of a folder of the trees, by its path; -1 when it has none.
    int wdOf(const std::string& path) const;
    std::vector<int> rootWatches() const;
    // The deepest watch on the way to `path` from the root that holds it, and how much of
    // the path it stands for; -1 when no root holds it.
    std::pair<int, std::size_t> deepestWatchTowards(std::string_view path,
                                                    std::span<const int> roots) const;
    bool walk(int parent, const std::string& name, const std::string& path, InotifyChanges& changes,
              bool report, const std::function<void()>& betweenLevels = {},
              WatchedFolders* watched = nullptr, const KnownFolders* folderLists = nullptr);
    bool placeRoot(const std::string& root, InotifyChanges& changes,
                   const std::function<void()>& betweenLevels, WatchedFolders* watched,
                   const KnownFolders* folderLists);
    // Whether a walk goes on into a folder it found, given the part of the root it places.
    bool entersFolder(const std::string& path) const;
    bool isWatchedAlready(const std::string& path) const;
    void link(int wd, int parent, const std::string& name);
    void unlink(int wd);
    void forget(int wd);
    void handle(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name,
                InotifyChanges& changes);
    // The folder moved away under `cookie`, taken off the moves waiting for their arrival;
    // none when it came from outside the trees or its watch went meanwhile.
    std::optional<Move> takeMove(std::uint32_t cookie);
    // The folder taken whole at or above `wd`; -1 when none.
    int absorbedAbove(int wd) const;
    // Whether `wd` is a folder taken whole or one that leads to such a folder.
    bool leadsToAbsorbed(int wd) const;
    // Whether the folder `wd` is `top` or lies below it.
    bool isWithin(int wd, int top) const;
    // An event inside the folder `taken`: the watches kept right, the folder named once a
    // round. False when the usual handling is needed (the taken folder's own watch went).
    bool handleAbsorbed(int taken, int wd, std::uint32_t mask, std::uint32_t cookie,
                        std::string_view name, InotifyChanges& changes);
    void rebuild(InotifyChanges& changes);
    // Events were lost since `lostSince_`: sets the watches right by the folders' times.
    void recover(InotifyChanges& changes);
    void handleRead(const std::string& bytes, std::uint64_t emptySince, InotifyChanges& changes);
    // Deals with lost events, unless a walk is under way (then once it is done).
    void settleLost(InotifyChanges& changes);

    KeptDescriptor fd_; // its watches go after the process, in the keeper made at the quit
    std::size_t readAhead_;
    std::unique_ptr<InotifyReader> reader_;
    std::size_t maxWatches_;
    const std::atomic<bool>* cancel_;
    SkipInside skipInside_;
    std::vector<std::string> roots_;
    WatchNodes nodes_;
    std::vector<Move> moves_;
    unsigned round_ = 0;
    // The kernel's queue overflowed: events since `lostSince_` are gone.
    bool overflowed_ = false;
    std::uint64_t lostSince_ = 0;
    // Set right already, not yet handed out by `takeLost`.
    std::optional<std::uint64_t> lostTold_;
    WatchedFolders lostChanged_;
    // The instance could not be read on.
    bool readFailed_ = false;
    /// Folder descriptors a walk may keep for opening the next level by name.
    std::int64_t descriptorBudget_ = 0;
    /// A root is being walked: lost events are dealt with once it is done.
    bool addingRoot_ = false;
    /// While a root is walked: the folders changed before this go to no `WatchedFolders`.
    std::uint64_t watchedFrom_ = 0;
    std::vector<std::string> firstFolders_;
    // While the folders that come first are placed: the one whose tree is walked now, and
    // those whose trees are in place (the walk of the rest passes them by).
    std::string onlyTowards_;
    std::vector<std::string> placedFirst_;
    FolderPaths unwatched_;
    bool kernelRefused_ = false;
    std::size_t refusals_ = 0;
    std::size_t foldersRead_ = 0;
    // Folders taken whole by their owner, by watch.
    std::unordered_map<int, Absorbed> absorbed_;
    // `folderPath`'s last answer, as of `nodes_.changes()`; and the path an event names.
    int pathWd_ = -1;
    std::uint64_t pathAsOf_ = 0;
    bool pathKnown_ = false;
    std::string folderPath_;
    std::string eventPath_;
};

} // namespace ulmaro
