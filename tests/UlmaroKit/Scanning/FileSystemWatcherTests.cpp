#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"
#include "UlmaroKit/Scanning/FileSystemWatcher.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"
#include "support/LostEvents.h"
#include "support/ScannedIndex.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Signal = FileSystemWatcherSignal;
using Kind = FileSystemWatcherSignal::Kind;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr auto timeout = std::chrono::seconds(10);

// Gathers what a watcher delivers; the test thread waits on conditions over it.
class Recorder {
public:
    FileSystemWatcher::SignalHandler handler() {
        return [this](const Signal& signal) {
            std::lock_guard guard(lock_);
            signals_.push_back(signal);
            changed_.notify_all();
        };
    }

    template <typename Predicate>
    bool waitUntil(Predicate predicate) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return predicate(signals_); });
    }

    bool waitForKinds(std::size_t count) {
        return waitUntil([&](const auto& s) { return s.size() >= count; });
    }

    // Waits until every path has been reported in some `changedPaths`.
    bool waitForPaths(const std::vector<std::string>& paths) {
        return waitUntil([&](const auto& signals) {
            auto seen = pathsIn(signals);
            return std::all_of(paths.begin(), paths.end(), [&](const std::string& p) {
                return std::find(seen.begin(), seen.end(), p) != seen.end();
            });
        });
    }

    std::vector<Signal> signals() {
        std::lock_guard guard(lock_);
        return signals_;
    }
    std::vector<std::string> paths() { return pathsIn(signals()); }
    std::vector<std::string> arrivedFolders() {
        std::vector<std::string> all;
        for (const auto& signal : signals())
            all.insert(all.end(), signal.arrivedFolders().begin(), signal.arrivedFolders().end());
        return all;
    }

    static std::vector<std::string> pathsIn(const std::vector<Signal>& signals) {
        std::vector<std::string> all;
        for (const auto& signal : signals) {
            all.insert(all.end(), signal.paths().begin(), signal.paths().end());
        }
        return all;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Signal> signals_;
};

void writeFile(const fs::path& path, std::string_view text = "x") {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void touchNew(const fs::path& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

std::size_t countKind(const std::vector<Signal>& signals, Kind kind) {
    return static_cast<std::size_t>(std::count_if(
        signals.begin(), signals.end(), [&](const Signal& s) { return s.kind() == kind; }));
}

// The budget is the user's, shared with every program on the machine: when they hold it
// all, a test cannot show anything, and says so at once rather than waiting for changes.
::testing::AssertionResult placedAll(const FileSystemWatcher& watcher) {
    const WatchCoverage coverage = watcher.coverage();
    if (!coverage.kernelRefused) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the kernel refused inotify watches (" << coverage.watched
           << " placed): other programs hold fs.inotify.max_user_watches; rerun when they let go";
}

// Starts a watcher on `root` from an old ID and waits until its watches are in place.
struct Watching {
    Recorder recorder;
    FileSystemWatcher watcher;

    Watching(const fs::path& root, double latency, FileSystemWatcher::Options options = {})
        : watcher({root.string()}, 0, latency, recorder.handler(), options) {
        watcher.start();
    }
    ::testing::AssertionResult ready() {
        if (!recorder.waitUntil([](const auto& s) { return countKind(s, Kind::historyDone) > 0; }))
            return ::testing::AssertionFailure() << "no historyDone";
        return placedAll(watcher);
    }
};

TEST(FileSystemWatcherSignalTests, ComparesCaseAndPathsInOrder) {
    EXPECT_EQ(Signal::changedPaths({"/a", "/b"}), Signal::changedPaths({"/a", "/b"}));
    EXPECT_NE(Signal::changedPaths({"/a", "/b"}), Signal::changedPaths({"/b", "/a"}));
    EXPECT_NE(Signal::mustFullRescan(), Signal::historyDone());
    EXPECT_EQ(Signal::historyDone(), Signal::historyDone());
}

// The signals of a fresh watcher on `root` started from `since`, up to its first
// `historyDone`.
std::vector<Signal> firstBatch(const fs::path& root, std::uint64_t since) {
    Recorder recorder;
    FileSystemWatcher watcher({root.string()}, since, 0.05, recorder.handler());
    EXPECT_EQ(watcher.lastKnownEventID(), 0u);
    watcher.start();
    EXPECT_TRUE(
        recorder.waitUntil([](const auto& s) { return countKind(s, Kind::historyDone) > 0; }));
    EXPECT_TRUE(placedAll(watcher));
    watcher.stop();
    EXPECT_GT(watcher.lastKnownEventID(), 0u);
    return recorder.signals();
}

TEST(FileSystemWatcherTests, AStartFromThePresentReplaysNothing) {
    TempDir dir;
    const std::vector<Signal> nothingMissed{Signal::historyDone()};
    EXPECT_EQ(firstBatch(dir.path(), FileSystemWatcher::currentEventID()), nothingMissed);

    // Taken, then held while another watcher delivers and time passes: still no gap.
    const std::uint64_t taken = FileSystemWatcher::currentEventID();
    {
        Watching other(dir.path(), 0.0);
        ASSERT_TRUE(other.ready());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(firstBatch(dir.path(), taken), nothingMissed);
    }
    // Nothing can have been missed since an ID that has not happened yet.
    EXPECT_EQ(firstBatch(dir.path(), std::numeric_limits<std::uint64_t>::max()), nothingMissed);
}

TEST(FileSystemWatcherTests, AStartFromBeforeAGapAsksForRescan) {
    TempDir dir;
    const std::vector<Signal> missed{Signal::mustFullRescan(), Signal::historyDone()};
    EXPECT_EQ(firstBatch(dir.path(), 0), missed);

    // A checkpoint of an earlier run: an hour ago.
    const auto hourAgo = std::chrono::system_clock::now() - std::chrono::hours(1);
    const auto since = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(hourAgo.time_since_epoch()).count());
    EXPECT_EQ(firstBatch(dir.path(), since), missed);

    // The checkpoint of a watcher stopped since, and an ID taken before that stop.
    const std::uint64_t beforeStop = FileSystemWatcher::currentEventID();
    std::uint64_t checkpoint = 0;
    {
        Watching earlier(dir.path(), 0.0);
        ASSERT_TRUE(earlier.ready());
        earlier.watcher.stop();
        checkpoint = earlier.watcher.lastKnownEventID();
    }
    EXPECT_EQ(firstBatch(dir.path(), checkpoint), missed);
    EXPECT_EQ(firstBatch(dir.path(), beforeStop), missed);
}

// The replay source answers for the gap: its paths, then `historyDone`; when it cannot tell,
// a rescan. Changes seen while it works go out meanwhile, before the replay's answer.
TEST(FileSystemWatcherTests, AReplaySourceFillsTheGap) {
    TempDir dir;
    struct Case {
        std::optional<std::vector<std::string>> answer;
        std::vector<Signal> replayed;
    };
    const std::vector<Case> cases{
        {std::vector<std::string>{"/gone/a", "/new/b"},
         {Signal::changedPaths({"/gone/a", "/new/b"}), Signal::historyDone()}},
        {std::vector<std::string>{}, {Signal::historyDone()}},
        {std::nullopt, {Signal::mustFullRescan(), Signal::historyDone()}},
    };
    for (const Case& c : cases) {
        std::mutex lock;
        std::condition_variable cv;
        bool release = false;
        std::uint64_t askedFrom = 0;
        FileSystemWatcher::Options options;
        options.replay = [&](std::uint64_t since, const WatchedFolders&, const KnownFolders*,
                             const std::atomic<bool>&) {
            std::unique_lock guard(lock);
            askedFrom = since;
            cv.notify_all();
            cv.wait(guard, [&] { return release; });
            return c.answer;
        };
        auto letGo = [&] {
            std::lock_guard guard(lock);
            release = true;
            cv.notify_all();
        };
        Recorder recorder;
        FileSystemWatcher watcher({dir.path().string()}, 7, 0.0, recorder.handler(), options);
        // However the test ends, the source returns, so the watcher can stop.
        std::shared_ptr<void> releaseOnExit(nullptr, [&](void*) { letGo(); });
        watcher.start();
        const fs::path meanwhile = dir / "meanwhile.txt";
        // Until a change gets through, the watches may not be in place yet.
        bool seen = false;
        for (auto until = std::chrono::steady_clock::now() + timeout;
             !seen && std::chrono::steady_clock::now() < until;) {
            writeFile(meanwhile);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            auto paths = recorder.paths();
            seen = std::find(paths.begin(), paths.end(), meanwhile.string()) != paths.end();
        }
        ASSERT_TRUE(seen);
        {
            // Changes go out while the watches are placed, before the source is asked.
            std::unique_lock guard(lock);
            cv.wait_for(guard, timeout, [&] { return askedFrom != 0; });
            EXPECT_EQ(askedFrom, 7u);
        }
        letGo();
        ASSERT_TRUE(
            recorder.waitUntil([](const auto& s) { return countKind(s, Kind::historyDone) > 0; }));
        watcher.stop();
        // Writes still in the queue when the answer comes go out with it, in its batch.
        std::vector<Signal> signals;
        for (const Signal& s : recorder.signals()) {
            if (s.kind() != Kind::changedPaths) {
                signals.push_back(s);
                continue;
            }
            std::vector<std::string> paths;
            std::copy_if(s.paths().begin(), s.paths().end(), std::back_inserter(paths),
                         [&](const std::string& p) { return p != meanwhile.string(); });
            if (!paths.empty())
                signals.push_back(
                    Signal::changedPaths(paths, s.arrivedFolders(), s.renamedFolders()));
        }
        auto replay = std::find_if(signals.begin(), signals.end(),
                                   [&](const Signal& s) { return s == c.replayed.front(); });
        ASSERT_NE(replay, signals.end());
        EXPECT_EQ(std::vector<Signal>(replay, signals.end()), c.replayed);
        EXPECT_EQ(countKind(std::vector<Signal>(signals.begin(), replay), Kind::changedPaths),
                  static_cast<std::size_t>(replay - signals.begin()));
        fs::remove(meanwhile);
    }
}

// A watcher stopped while its replay runs tells the source, and returns.
TEST(FileSystemWatcherTests, StopCancelsAReplayInProgress) {
    TempDir dir;
    std::atomic<bool> started{false};
    FileSystemWatcher::Options options;
    options.replay = [&](std::uint64_t, const WatchedFolders&, const KnownFolders*,
                         const std::atomic<bool>& cancel) {
        started = true;
        while (!cancel)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"/late"});
    };
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string()}, 0, 0.0, recorder.handler(), options);
    watcher.start();
    // Without its watches the watcher asks for a rescan instead of a replay.
    const auto gaveUp = [&] { return countKind(recorder.signals(), Kind::historyDone) > 0; };
    ASSERT_TRUE(test::waitFor([&] { return started || gaveUp(); }, std::chrono::seconds(10)))
        << "the replay never started";
    ASSERT_TRUE(placedAll(watcher));
    ASSERT_TRUE(started) << "no replay, though every watch was placed";
    watcher.stop();
    EXPECT_EQ(countKind(recorder.signals(), Kind::historyDone), 0u);
}

// Folders the owner does not want get no watch: nothing inside them is reported, while the
// folder itself still is, as an entry of its parent.
TEST(FileSystemWatcherTests, FoldersSkippedInsideAreNotWatched) {
    TempDir dir;
    fs::create_directories(dir / "cache" / "deep");
    fs::create_directories(dir / "kept");
    FileSystemWatcher::Options options;
    options.skipInside = [&](const std::string& folder) {
        return folder == (dir / "cache").string();
    };
    Watching w(dir.path(), 0.0, options);
    ASSERT_TRUE(w.ready());
    writeFile(dir / "cache" / "x");
    writeFile(dir / "cache" / "deep" / "y");
    writeFile(dir / "kept" / "z");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "kept" / "z"}));
    fs::remove_all(dir / "cache");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "cache"}));
    EXPECT_THAT(w.recorder.paths(), Not(Contains((dir / "cache" / "x").string())));
    EXPECT_THAT(w.recorder.paths(), Not(Contains((dir / "cache" / "deep" / "y").string())));
}

// The walk that places the watches hands the replay every folder it watched, with the times
// the folder has once its watch is on, so the replay need not look at them again.
TEST(FileSystemWatcherTests, TheReplayGetsEachWatchedFolderWithItsTimes) {
    TempDir dir;
    fs::create_directories(dir / "a" / "b");
    fs::create_directories(dir / "cache" / "deep");
    writeFile(dir / "a" / "file.txt");
    std::mutex lock;
    std::optional<WatchedFolders> handed;
    FileSystemWatcher::Options options;
    options.skipInside = [&](const std::string& folder) {
        return folder == (dir / "cache").string();
    };
    options.replay = [&](std::uint64_t, const WatchedFolders& watched, const KnownFolders*,
                         const std::atomic<bool>&) {
        std::lock_guard guard(lock);
        handed = watched;
        return std::optional<std::vector<std::string>>(std::vector<std::string>{});
    };
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string()}, 1, 0.0, recorder.handler(), options);
    watcher.start();
    ASSERT_TRUE(
        recorder.waitUntil([](const auto& s) { return countKind(s, Kind::historyDone) > 0; }));
    watcher.stop();
    std::lock_guard guard(lock);
    ASSERT_TRUE(handed);
    std::vector<std::string> paths;
    for (const auto& [path, found] : *handed)
        paths.push_back(path);
    EXPECT_THAT(paths, ::testing::UnorderedElementsAre(dir.path().string(), (dir / "a").string(),
                                                       (dir / "a" / "b").string()));
    for (const auto& [path, found] : *handed) {
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_CTIME, &sx), 0);
        auto ns = [](const statx_timestamp& t) {
            return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
        };
        EXPECT_EQ(found.changedAt, std::max(ns(sx.stx_mtime), ns(sx.stx_ctime))) << path;
        EXPECT_EQ(found.devMajor, sx.stx_dev_major) << path;
        EXPECT_EQ(found.devMinor, sx.stx_dev_minor) << path;
    }
}

// Knows the root's child folders, "told" and "read" (not "untold"), and nothing below them.
class KnownRoot final : public KnownFolders {
public:
    explicit KnownRoot(std::string root) : root_(std::move(root)) {}
    std::uint32_t rootFolder(const std::string& path) const override {
        return path == root_ ? 0 : unknown;
    }
    bool childFolders(std::uint32_t folder, const WatchedFolder& found,
                      std::vector<std::pair<std::string, std::uint32_t>>& out) const override {
        ++asked;
        EXPECT_NE(found.changedAt, 0u);
        if (folder != 0) return false;
        out = {{"told", 1}, {"read", 2}};
        return true;
    }
    void numberChildren(std::uint32_t, const WatchedFolder&,
                        const std::vector<std::string_view>& names,
                        std::vector<std::uint32_t>& numbers) const override {
        numbers.assign(names.size(), unknown);
    }
    mutable std::atomic<int> asked{0};

private:
    std::string root_;
};

// A folder whose child folders are known is not read: the walk watches the folders it is told
// of, and reads the folders it is not told about.
TEST(FileSystemWatcherTests, FoldersWhoseChildFoldersAreKnownAreNotRead) {
    TempDir dir;
    fs::create_directories(dir / "told" / "inner");
    fs::create_directories(dir / "untold");
    fs::create_directories(dir / "read" / "found");
    const auto known = std::make_shared<KnownRoot>(dir.path().string());
    FileSystemWatcher::Options options;
    options.knownFolders = [&] { return known; };
    Watching w(dir.path(), 0.0, options);
    ASSERT_TRUE(w.ready());
    EXPECT_EQ(known->asked.load(), 3); // the root, "told" and "read"; nothing below them
    writeFile(dir / "untold" / "x");
    writeFile(dir / "told" / "inner" / "y");
    writeFile(dir / "read" / "found" / "z");
    ASSERT_TRUE(
        w.recorder.waitForPaths({dir / "told" / "inner" / "y", dir / "read" / "found" / "z"}));
    EXPECT_THAT(w.recorder.paths(), Not(Contains((dir / "untold" / "x").string())));
}

// A restart over an index: folders unchanged since its scan are not read, yet what changed
// while nobody watched is replayed, and every folder, read or not, is watched. The index's
// leaves ("c", "e", "quiet") are watched without being opened unless they changed: "e" got
// a file, "c" a folder.
TEST(FileSystemWatcherTests, ARestartOverAnIndexFindsWhatChangedAndWatchesEveryFolder) {
    TempDir dir;
    const fs::path root = dir / "tree";
    fs::create_directories(root / "a" / "b" / "c");
    fs::create_directories(root / "d" / "e");
    writeFile(root / "a" / "b" / "c" / "old.txt");
    writeFile(root / "d" / "e" / "old.txt");
    fs::create_directories(root / "a" / "quiet");
    writeFile(root / "a" / "quiet" / "old.txt");
    const std::uint64_t scanStart =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    const std::shared_ptr<const IndexStore> store =
        test::scannedIndex(root, scanStart, dir / "index.bin");
    ASSERT_NE(store, nullptr);
    {
        // A stop after the scan: what happens from here on went unseen.
        Watching earlier(root, 0.0);
        ASSERT_TRUE(earlier.ready());
    }
    writeFile(root / "a" / "b" / "new.txt");
    fs::create_directories(root / "d" / "fresh" / "deeper");
    writeFile(root / "d" / "fresh" / "deeper" / "f.txt");
    writeFile(root / "d" / "e" / "missed.txt");
    fs::create_directories(root / "a" / "b" / "c" / "grown");

    // No slack: every folder made before the scan counts as unchanged since.
    const auto known = IndexedFolders::of(store, 0.0);
    ASSERT_NE(known, nullptr);
    FileSystemWatcher::Options options;
    options.knownFolders = [&] { return known; };
    options.replay = [&](std::uint64_t since, const WatchedFolders& watched,
                         const KnownFolders* told, const std::atomic<bool>& cancel) {
        CatchUpSweep::Options sweep;
        sweep.watched = &watched;
        sweep.indexed = dynamic_cast<const IndexedFolders*>(told);
        EXPECT_NE(sweep.indexed, nullptr);
        return CatchUpSweep::changesSince(*store, root.string(), ScanPolicy({}), since, sweep,
                                          &cancel);
    };
    Recorder recorder;
    FileSystemWatcher watcher({root.string()}, scanStart, 0.0, recorder.handler(), options);
    watcher.start();
    ASSERT_TRUE(
        recorder.waitUntil([](const auto& s) { return countKind(s, Kind::historyDone) > 0; }));
    EXPECT_THAT(recorder.signals(), Not(Contains(Signal::mustFullRescan())));
    for (const char* missed : {"a/b/new.txt", "d/fresh", "d/fresh/deeper", "d/fresh/deeper/f.txt",
                               "d/e/missed.txt", "a/b/c/grown"})
        EXPECT_THAT(recorder.paths(), Contains((root / missed).string())) << missed;
    // Watched all the same: folders taken from the index, the one read, the one new.
    const std::vector<std::string> live{
        (root / "a" / "b" / "c" / "live").string(), (root / "a" / "quiet" / "live").string(),
        (root / "a" / "b" / "c" / "grown" / "live").string(), (root / "d" / "e" / "live").string(),
        (root / "d" / "fresh" / "deeper" / "live").string()};
    for (const auto& path : live)
        writeFile(path);
    EXPECT_TRUE(recorder.waitForPaths(live));
}

// A large tree takes seconds to watch: what changes meanwhile in folders watched already is
// not held back until the last watch is in place.
TEST(FileSystemWatcherTests, ChangesGoOutWhileTheWatchesAreStillBeingPlaced) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "x" / "y" / "z");
    const fs::path early = dir / "a" / "early.txt";
    Recorder recorder;
    std::atomic<bool> heard{false};
    FileSystemWatcher::Options options;
    // The walk asks about each folder before watching it, level by level: "a" is watched
    // before "y" is asked about, and every folder of y's level before "z" is.
    options.skipInside = [&](const std::string& folder) {
        if (folder == (dir / "x" / "y").string()) writeFile(early);
        if (folder == (dir / "x" / "y" / "z").string())
            heard = recorder.waitForPaths({early.string()});
        return false;
    };
    FileSystemWatcher watcher({dir.path().string()}, FileSystemWatcher::currentEventID(), 0.0,
                              recorder.handler(), options);
    watcher.start();
    ASSERT_TRUE(
        recorder.waitUntil([](const auto& s) { return countKind(s, Kind::historyDone) > 0; }));
    EXPECT_TRUE(heard) << "the change waited for the last watch";
}

TEST(FileSystemWatcherTests, FileChangesAreReported) {
    TempDir dir;
    Watching w(dir.path(), 0.02);
    ASSERT_TRUE(w.ready());
    auto file = dir / "a.txt";
    writeFile(file);
    ASSERT_TRUE(w.recorder.waitForPaths({file}));

    writeFile(dir / "b.txt");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "b.txt"}));
    {
        std::ofstream out(file, std::ios::app);
        out << "more";
    }
    fs::rename(dir / "b.txt", dir / "c.txt");
    fs::remove(file);
    // Raw bytes: a name that is not UTF-8 comes back as it is, so it can be opened again.
    auto odd = dir / std::string("\xff\xfe.bin");
    writeFile(odd);
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "b.txt", dir / "c.txt", file, odd}));
}

TEST(FileSystemWatcherTests, FolderChangesAreFollowed) {
    TempDir dir;
    TempDir outside;
    Watching w(dir.path(), 0.02);
    ASSERT_TRUE(w.ready());

    // A folder made and filled at once: what landed before its watch is reported too.
    fs::create_directories(dir / "a" / "b" / "c");
    writeFile(dir / "a" / "b" / "f.txt");
    writeFile(dir / "a" / "b" / "c" / "g.txt");
    ASSERT_TRUE(
        w.recorder.waitForPaths({dir / "a", dir / "a" / "b", dir / "a" / "b" / "c",
                                 dir / "a" / "b" / "f.txt", dir / "a" / "b" / "c" / "g.txt"}));

    // Renamed inside the tree: its watches follow it.
    fs::rename(dir / "a", dir / "renamed");
    writeFile(dir / "renamed" / "b" / "c" / "after.txt");
    ASSERT_TRUE(w.recorder.waitForPaths(
        {dir / "a", dir / "renamed", dir / "renamed" / "b" / "c" / "after.txt"}));

    // Moved in from outside: watched, contents reported.
    fs::create_directories(outside / "in" / "deep");
    writeFile(outside / "in" / "deep" / "x.txt");
    fs::rename(outside / "in", dir / "in");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "in", dir / "in" / "deep" / "x.txt"}));
    // Both came whole: no event tells what they hold.
    EXPECT_THAT(w.recorder.arrivedFolders(),
                ElementsAre((dir / "renamed").string(), (dir / "in").string()));
    writeFile(dir / "in" / "deep" / "y.txt");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "in" / "deep" / "y.txt"}));

    // Moved out: reported, then no longer watched.
    fs::rename(dir / "renamed", outside / "gone");
    writeFile(outside / "gone" / "b" / "late.txt");
    writeFile(dir / "marker");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "renamed", dir / "marker"}));

    // Deleted as a whole.
    fs::remove_all(dir / "in");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "in" / "deep" / "x.txt", dir / "in" / "deep"}));
    writeFile(dir / "marker2");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "marker2"}));

    auto paths = w.recorder.paths();
    EXPECT_THAT(paths, Not(Contains(dir / "renamed" / "b" / "late.txt")));
    EXPECT_THAT(paths, Not(Contains((outside / "gone" / "b" / "late.txt").string())));
    EXPECT_EQ(countKind(w.recorder.signals(), Kind::mustFullRescan), 1u); // only the start's
}

TEST(FileSystemWatcherTests, FolderMovedAwayAndStraightBackIsStillWatched) {
    TempDir dir;
    TempDir outside;
    fs::create_directories(dir / "a" / "b");
    Watching w(dir.path(), 0.0);
    ASSERT_TRUE(w.ready());
    fs::rename(dir / "a", outside / "a");
    fs::rename(outside / "a", dir / "a");
    writeFile(dir / "a" / "b" / "back.txt");
    EXPECT_TRUE(w.recorder.waitForPaths({dir / "a", dir / "a" / "b" / "back.txt"}));
}

TEST(FileSystemWatcherTests, RootGivenAsLinkIsFollowedAndKeepsItsPath) {
    TempDir dir;
    fs::create_directories(dir / "real" / "sub");
    fs::create_directory_symlink(dir / "real", dir / "link");
    Watching w(dir / "link", 0.0);
    ASSERT_TRUE(w.ready());
    writeFile(dir / "real" / "sub" / "f.txt");
    EXPECT_TRUE(w.recorder.waitForPaths({dir / "link" / "sub" / "f.txt"}));
}

TEST(FileSystemWatcherTests, FirstChangeAfterQuietSpellIsNotHeldBack) {
    TempDir dir;
    // Were the first change held for the latency, it would not arrive within the wait.
    Watching w(dir.path(), 3600);
    ASSERT_TRUE(w.ready());
    touchNew(dir / "first");
    EXPECT_TRUE(w.recorder.waitForPaths({dir / "first"}));
}

TEST(FileSystemWatcherTests, ChangesWithinLatencyGoOutAsOneBatchInOrder) {
    TempDir dir;
    Watching w(dir.path(), 1.0);
    ASSERT_TRUE(w.ready());
    touchNew(dir / "a");
    ASSERT_TRUE(w.recorder.waitForPaths({dir / "a"}));
    std::size_t before = w.recorder.signals().size();
    touchNew(dir / "b");
    touchNew(dir / "c");
    touchNew(dir / "d");
    ASSERT_TRUE(w.recorder.waitForKinds(before + 1));
    auto signals = w.recorder.signals();
    EXPECT_EQ(signals[before], Signal::changedPaths({dir / "b", dir / "c", dir / "d"}));
}

TEST(FileSystemWatcherTests, EventIDsOnlyGrow) {
    TempDir dir;
    Watching w(dir.path(), 0.0);
    ASSERT_TRUE(w.ready());
    std::uint64_t last = w.watcher.lastKnownEventID();
    EXPECT_GT(last, 0u);
    for (int i = 0; i < 3; ++i) {
        auto path = dir / std::to_string(i);
        touchNew(path);
        ASSERT_TRUE(w.recorder.waitForPaths({path}));
        std::uint64_t now = w.watcher.lastKnownEventID();
        EXPECT_GT(now, last);
        last = now;
    }
    w.watcher.stop();
    EXPECT_EQ(w.watcher.lastKnownEventID(), last); // survives stop
    EXPECT_GT(FileSystemWatcher::currentEventID(), last);
}

TEST(FileSystemWatcherTests, StartTwiceWatchesOnceAndStopTwiceIsHarmless) {
    TempDir dir;
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string()}, 0, 0.0, recorder.handler());
    watcher.stop(); // stopped: nothing to do
    watcher.start();
    watcher.start();
    ASSERT_TRUE(recorder.waitForKinds(2));
    touchNew(dir / "one");
    ASSERT_TRUE(recorder.waitForPaths({dir / "one"}));
    auto signals = recorder.signals();
    EXPECT_EQ(countKind(signals, Kind::historyDone), 1u);
    EXPECT_EQ(signals.back(), Signal::changedPaths({dir / "one"})); // reported once
    watcher.stop();
    watcher.stop();

    // Started again: the same start ID, so the same notice first.
    std::size_t before = signals.size();
    watcher.start();
    ASSERT_TRUE(recorder.waitForKinds(before + 2));
    signals = recorder.signals();
    EXPECT_EQ(signals[before], Signal::mustFullRescan());
    EXPECT_EQ(signals[before + 1], Signal::historyDone());
}

TEST(FileSystemWatcherTests, StopFromInsideADelivery) {
    TempDir dir;
    Recorder recorder;
    std::unique_ptr<FileSystemWatcher> watcher;
    auto record = recorder.handler();
    watcher = std::make_unique<FileSystemWatcher>(std::vector<std::string>{dir.path().string()}, 0,
                                                  0.0, [&](const Signal& signal) {
                                                      record(signal);
                                                      if (signal.kind() == Kind::mustFullRescan)
                                                          watcher->stop();
                                                  });
    watcher->start();
    ASSERT_TRUE(recorder.waitForKinds(1));
    watcher->stop(); // already stopped by the handler
    EXPECT_EQ(recorder.signals(), std::vector<Signal>{Signal::mustFullRescan()});
    watcher.reset();
}

// Watches are the user's budget: the folders a short one leaves out are listed. An owner that
// looks at them by their times is asked for no rescan; to any other they are changes lost.
TEST(FileSystemWatcherTests, AShortBudgetListsTheFoldersLeftOut) {
    TempDir dir;
    fs::create_directories(dir / "a" / "b");
    fs::create_directories(dir / "c");
    for (const bool checks : {true, false}) {
        SCOPED_TRACE(checks ? "the owner checks them" : "the owner does not");
        const std::size_t rescans = checks ? 0 : 1;
        {
            // Four folders, three watches: breadth first, the deepest is left out.
            Recorder recorder;
            FileSystemWatcher watcher(
                {dir.path().string()}, std::numeric_limits<std::uint64_t>::max(), 0.0,
                recorder.handler(), {.maxWatches = 3, .checksUnwatched = checks});
            watcher.start();
            ASSERT_TRUE(recorder.waitUntil(
                [](const auto& s) { return countKind(s, Kind::historyDone) > 0; }));
            EXPECT_EQ(countKind(recorder.signals(), Kind::mustFullRescan), rescans);
            const WatchCoverage coverage = watcher.coverage();
            EXPECT_TRUE(coverage.placed);
            EXPECT_FALSE(coverage.kernelRefused);
            EXPECT_EQ(coverage.watched, 3u);
            EXPECT_THAT(coverage.unwatched, ElementsAre((dir / "a" / "b").string()));
        }
        {
            // Exactly enough at the start; the next folder finds none left. Its name still
            // comes through its parent's watch.
            Recorder recorder;
            FileSystemWatcher watcher(
                {dir.path().string()}, std::numeric_limits<std::uint64_t>::max(), 0.0,
                recorder.handler(), {.maxWatches = 4, .checksUnwatched = checks});
            watcher.start();
            ASSERT_TRUE(recorder.waitForKinds(1));
            EXPECT_TRUE(watcher.coverage().unwatched.empty());
            fs::create_directory(dir / "d");
            ASSERT_TRUE(recorder.waitForPaths({dir / "d"}));
            ASSERT_TRUE(test::waitFor([&] { return !watcher.coverage().unwatched.empty(); },
                                      std::chrono::seconds(10)));
            EXPECT_THAT(watcher.coverage().unwatched, ElementsAre((dir / "d").string()));
            if (!checks) {
                ASSERT_TRUE(recorder.waitUntil(
                    [](const auto& s) { return countKind(s, Kind::mustFullRescan) > 0; }));
            }
            EXPECT_EQ(countKind(recorder.signals(), Kind::mustFullRescan), rescans);
        }
        fs::remove(dir / "d");
    }
}

// A budget too small for the whole root is spent on the user's folders first, each whole with
// the folders that lead to it, and the rest breadth first.
TEST(FileSystemWatcherTests, AShortBudgetWatchesTheFirstFoldersWhole) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path deep = home / "docs" / "d1" / "d2";
    fs::create_directories(dir / "a" / "a1" / "a2");
    fs::create_directories(dir / "b" / "b1");
    fs::create_directories(deep);
    fs::create_directories(home / "other" / "o1");
    // The root, home, docs and its two below, then home's other two: seven watches.
    FileSystemWatcher::Options options{.maxWatches = 7, .checksUnwatched = true};
    options.watchFirst = {(home / "docs").string(), home.string()};
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string()}, std::numeric_limits<std::uint64_t>::max(), 0.0,
                              recorder.handler(), options);
    watcher.start();
    ASSERT_TRUE(recorder.waitForKinds(1));
    ASSERT_TRUE(placedAll(watcher));
    const WatchCoverage coverage = watcher.coverage();
    EXPECT_EQ(coverage.watched, 7u);
    EXPECT_THAT(coverage.unwatched, ElementsAre((dir / "a").string(), (dir / "b").string()));
    writeFile(deep / "new.txt");
    writeFile(home / "other" / "o1" / "new.txt");
    EXPECT_TRUE(recorder.waitForPaths({deep / "new.txt", home / "other" / "o1" / "new.txt"}));
    EXPECT_EQ(countKind(recorder.signals(), Kind::mustFullRescan), 0u);
}

// A started watcher of `dir` from now on, whose deliveries pass `gate` first.
std::unique_ptr<FileSystemWatcher> gatedWatcher(const TempDir& dir, test::DeliveryGate& gate,
                                                Recorder& recorder,
                                                FileSystemWatcher::Options options,
                                                double latency = 0.0) {
    auto watcher = std::make_unique<FileSystemWatcher>(
        std::vector<std::string>{dir.path().string()}, std::numeric_limits<std::uint64_t>::max(),
        latency,
        [&gate, record = recorder.handler()](const Signal& signal) {
            gate.pass();
            record(signal);
        },
        std::move(options));
    watcher->start();
    return watcher;
}

// Lost events (the kernel's queue overflowed while the thread was held up): the watches that
// stand are kept and set right by the folders' times, and the owner's source is asked what
// changed since, with the folders whose times moved; an owner without one rescans.
TEST(FileSystemWatcherTests, LostEventsKeepTheWatchesThatStand) {
    if (test::inotifyQueueLimit() == 0) GTEST_SKIP() << "no inotify queue limit to fill";
    for (const bool withSource : {true, false}) {
        SCOPED_TRACE(withSource ? "the owner asks its source" : "the owner has none");
        TempDir dir;
        for (const char* folder : {"keep/inner", "moving/inside", "gone/below"})
            fs::create_directories(dir / folder);
        writeFile(dir / "p");
        writeFile(dir / "q");
        struct Asked {
            std::uint64_t since = 0;
            std::vector<std::string> changed;
        };
        std::mutex askedLock;
        std::vector<Asked> asked;
        const std::string told = (dir / "told by the source").string();
        FileSystemWatcher::Options options;
        options.readAhead = 0; // one read ahead: a held thread lets the kernel's queue fill
        if (withSource)
            options.lostEvents = [&](std::uint64_t since, const WatchedFolders& changed,
                                     const KnownFolders* known, const std::atomic<bool>&) {
                EXPECT_EQ(known, nullptr);
                Asked one{since, {}};
                for (const auto& [path, times] : changed)
                    one.changed.push_back(path);
                std::sort(one.changed.begin(), one.changed.end());
                std::lock_guard guard(askedLock);
                asked.push_back(std::move(one));
                return std::optional<std::vector<std::string>>({told});
            };
        Recorder recorder;
        test::DeliveryGate gate;
        auto wallClock = [] {
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
        const std::uint64_t started = wallClock();
        const auto watcher = gatedWatcher(dir, gate, recorder, options);
        ASSERT_TRUE(recorder.waitForKinds(1));
        const auto rootWatch = test::inotifyWatchOf(dir.path());
        ASSERT_TRUE(rootWatch.has_value());

        gate.arm();
        writeFile(dir / "trigger");
        ASSERT_TRUE(gate.waitUntilHolding());
        test::overflowInotifyQueue(dir / "p", dir / "q");
        const std::uint64_t lostFrom = wallClock();
        // Lost: a tree made, a folder moved inside the tree, a tree removed.
        fs::create_directories(dir / "new" / "deeper");
        fs::rename(dir / "moving", dir / "keep" / "moved");
        fs::remove_all(dir / "gone");
        gate.letGo();

        if (!withSource) {
            ASSERT_TRUE(recorder.waitUntil(
                [](const auto& s) { return countKind(s, Kind::mustFullRescan) > 0; }));
        } else {
            ASSERT_TRUE(recorder.waitForPaths({told}));
            EXPECT_EQ(countKind(recorder.signals(), Kind::mustFullRescan), 0u);
            EXPECT_EQ(countKind(recorder.signals(), Kind::historyDone), 1u); // the start's
            std::lock_guard guard(askedLock);
            ASSERT_EQ(asked.size(), 1u);
            // Since the kernel's queue was last found empty: after the start, before the loss.
            EXPECT_GE(asked[0].since, started);
            EXPECT_LE(asked[0].since, lostFrom);
            // The folders whose times moved (within the slack of coarse clocks), the tree made
            // among them.
            for (const fs::path& changed : {dir.path(), dir / "keep", dir / "new" / "deeper"})
                EXPECT_THAT(asked[0].changed, Contains(changed.string()));
        }
        // Either way the watches that stood are those of before, and they are set right: the
        // new tree is watched, the moved folder under its new path, the removed one not.
        EXPECT_EQ(test::inotifyWatchOf(dir.path()), rootWatch);
        const std::vector<fs::path> later = {dir / "new" / "deeper" / "later",
                                             dir / "keep" / "moved" / "inside" / "later",
                                             dir / "keep" / "inner" / "later"};
        for (const fs::path& file : later)
            writeFile(file);
        EXPECT_TRUE(recorder.waitForPaths({later[0], later[1], later[2]}));
        EXPECT_EQ(watcher->coverage().watched, 7u);
    }
}

// The events are read ahead while the thread that handles them is held up: more than the
// kernel's queue holds are not lost, and nothing is asked about or rescanned.
TEST(FileSystemWatcherTests, EventsReadAheadSurviveAHeldDelivery) {
    if (test::inotifyQueueLimit() == 0) GTEST_SKIP() << "no inotify queue limit to fill";
    TempDir dir;
    writeFile(dir / "p");
    writeFile(dir / "q");
    std::atomic<int> asked{0};
    FileSystemWatcher::Options options;
    options.lostEvents = [&](std::uint64_t, const WatchedFolders&, const KnownFolders*,
                             const std::atomic<bool>&) {
        ++asked;
        return std::optional<std::vector<std::string>>(std::vector<std::string>{});
    };
    Recorder recorder;
    test::DeliveryGate gate;
    const auto watcher = gatedWatcher(dir, gate, recorder, options);
    ASSERT_TRUE(recorder.waitForKinds(1));
    gate.arm();
    writeFile(dir / "trigger");
    ASSERT_TRUE(gate.waitUntilHolding());
    test::overflowInotifyQueue(dir / "p", dir / "q");
    writeFile(dir / "last");
    gate.letGo();
    EXPECT_TRUE(recorder.waitForPaths({dir / "last"}));
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(countKind(recorder.signals(), Kind::mustFullRescan), 0u);
}

// While a batch gathers until a far delivery, the thread sleeps with what comes left in the
// reader's buffer. It must not sleep on while a folder that arrived waits for its watch (what
// is made inside goes unheard), once that buffer half fills (the kernel's queue fills next,
// then loses events), nor leave events already lost unasked about until the batch is due.
TEST(FileSystemWatcherTests, AGatheringBatchSleepsOnlyWhileItsEventsCanWait) {
    if (test::inotifyQueueLimit() < 4096) GTEST_SKIP() << "an inotify queue too small to fill";
    struct Watched {
        TempDir dir;
        std::atomic<int> asked{0};
        Recorder recorder;
        test::DeliveryGate gate;
        std::unique_ptr<FileSystemWatcher> watcher;

        Watched() {
            writeFile(dir / "p");
            writeFile(dir / "q");
            FileSystemWatcher::Options options;
            options.readAhead = 0; // a buffer of one read, half full after some 1,000 events
            options.lostEvents = [this](std::uint64_t, const WatchedFolders&, const KnownFolders*,
                                        const std::atomic<bool>&) {
                ++asked;
                return std::optional<std::vector<std::string>>(std::vector<std::string>{});
            };
            watcher = gatedWatcher(dir, gate, recorder, options, 600);
        }
        bool watching(std::size_t count) {
            return test::waitFor([&] { return watcher->coverage().watched == count; });
        }
    };
    {
        SCOPED_TRACE("a folder that arrived, the reader's buffer half full");
        Watched w;
        ASSERT_TRUE(w.recorder.waitForKinds(1));
        // The first change goes out at once; the next one's batch is due in ten minutes, and
        // the thread, which placed the new folder's watch, sleeps.
        fs::create_directory(w.dir / "a");
        fs::create_directory(w.dir / "c");
        ASSERT_TRUE(w.recorder.waitForPaths({w.dir / "a"}));
        ASSERT_TRUE(w.watching(3));
        fs::create_directory(w.dir / "b");
        ASSERT_TRUE(w.watching(4));
        fs::create_directory(w.dir / "d");
        EXPECT_TRUE(w.watching(5));
        // A folder gone wakes nobody; 3,000 events more than half fill the buffer.
        fs::remove(w.dir / "c");
        for (int i = 0; i < 3000; ++i)
            ::utimensat(AT_FDCWD, (w.dir / (i % 2 ? "p" : "q")).c_str(), nullptr, 0);
        EXPECT_TRUE(w.watching(4));
        EXPECT_EQ(w.asked.load(), 0);
    }
    {
        SCOPED_TRACE("events lost while a delivery was held");
        Watched w;
        ASSERT_TRUE(w.recorder.waitForKinds(1));
        w.gate.arm();
        writeFile(w.dir / "trigger");
        ASSERT_TRUE(w.gate.waitUntilHolding());
        test::overflowInotifyQueue(w.dir / "p", w.dir / "q");
        w.gate.letGo();
        // The events before the loss start a batch due in ten minutes: the loss is asked
        // about as soon as it is read.
        EXPECT_TRUE(test::waitFor([&] { return w.asked.load() == 1; }));
        EXPECT_EQ(countKind(w.recorder.signals(), Kind::mustFullRescan), 0u);
    }
}

TEST(FileSystemWatcherTests, RemovedRootIsReportedWithRescan) {
    TempDir dir;
    fs::create_directory(dir / "root");
    Watching w(dir / "root", 0.0);
    ASSERT_TRUE(w.ready());
    fs::remove(dir / "root");
    ASSERT_TRUE(
        w.recorder.waitUntil([](const auto& s) { return countKind(s, Kind::mustFullRescan) > 1; }));
    EXPECT_THAT(w.recorder.paths(), Contains((dir / "root").string()));
}

TEST(FileSystemWatcherTests, ARootThatCannotBeWatchedAsksForRescan) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    const std::vector<Signal> rescan{Signal::mustFullRescan(), Signal::historyDone()};
    for (const fs::path& root : {dir / "not-yet", dir / "file"}) {
        EXPECT_EQ(firstBatch(root, FileSystemWatcher::currentEventID()), rescan) << root;
        EXPECT_EQ(firstBatch(root, std::numeric_limits<std::uint64_t>::max()), rescan) << root;
    }
    // One missing root among watched ones.
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string(), (dir / "not-yet").string()},
                              FileSystemWatcher::currentEventID(), 0.0, recorder.handler());
    watcher.start();
    ASSERT_TRUE(recorder.waitForKinds(2));
    EXPECT_EQ(recorder.signals(), rescan);
    touchNew(dir / "new");
    EXPECT_TRUE(recorder.waitForPaths({dir / "new"}));
}

TEST(FileSystemWatcherTests, DeviceUUID) {
    TempDir dir;
    EXPECT_EQ(FileSystemWatcher::deviceUUID((dir / "missing").string()), std::nullopt);

    // A fixture /dev and /sys that name the temporary folder's device.
    struct stat status {};
    ASSERT_EQ(::stat(dir.path().c_str(), &status), 0);
    std::string number = std::to_string(major(status.st_dev));
    number += ':';
    number += std::to_string(minor(status.st_dev));
    fs::create_directories(dir / "dev" / "disk" / "by-uuid");
    fs::create_directories(dir / "sys" / "dev" / "block");
    fs::create_symlink("../../fake1", dir / "dev" / "disk" / "by-uuid" / "0f3c-a7b2");
    fs::create_symlink("../../devices/virtual/block/fake1", dir / "sys" / "dev" / "block" / number);
    EXPECT_EQ(FileSystemWatcher::deviceUUID(dir.path().string(), dir / "dev", dir / "sys"),
              "0f3c-a7b2");

    // Without a UUID: the file-system ID, when the file system has one.
    auto fallback = FileSystemWatcher::deviceUUID(dir.path().string(), dir / "none", dir / "none",
                                                  dir / "none");
    if (fallback) {
        EXPECT_EQ(fallback->size(), 16u);
    }
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

// Run alone by the CTest entry "scanning.kernel-watch-limit", in a user namespace whose limit
// Asked to look for room with nothing given back, the watcher hands out the same list of the
// folders without a watch: a look at every summon would otherwise make it anew (a hundred
// thousand paths) and drop the one every reader holds.
struct ShareOfForty {
    TempDir dir;
    Recorder recorder;
    std::optional<FileSystemWatcher> watcher;

    // A root with `folders` folders, watched with three quarters of a budget of 40.
    explicit ShareOfForty(int folders) {
        for (int k = 0; k < folders; ++k)
            fs::create_directories(dir / ("f" + std::to_string(k)));
        watcher.emplace(std::vector<std::string>{dir.path().string()},
                        std::numeric_limits<std::uint64_t>::max(), 0.0, recorder.handler(),
                        FileSystemWatcher::Options{
                            .checksUnwatched = true, .shareOfRoom = 0.75, .userBudget = 40});
        watcher->start();
    }
    // The look is done once a change made after the asking has come out.
    void lookForRoom() {
        watcher->lookForRoom();
        const fs::path mark = dir / ("looked-" + std::to_string(++looks));
        touchNew(mark);
        ASSERT_TRUE(recorder.waitForPaths({mark.string()}));
    }
    int looks = 0;
};

// Of a budget nobody else holds any of, three quarters are held: no room can appear.
TEST(FileSystemWatcherTests, LookingForRoomThatCannotBeThereKeepsTheList) {
    ShareOfForty f(60);
    ASSERT_TRUE(f.recorder.waitForKinds(1));
    const WatchCoverage before = f.watcher->coverage();
    ASSERT_EQ(before.watched, 30u);
    ASSERT_EQ(before.unwatched.size(), 31u);
    f.lookForRoom();
    const WatchCoverage after = f.watcher->coverage();
    EXPECT_EQ(after.watched, 30u);
    EXPECT_EQ(after.unwatched[0].data(), before.unwatched[0].data()) << "the list was made anew";
}

// is ULMARO_TEST_OWN_WATCH_LIMIT watches (skipped elsewhere): the kernel itself refuses.
TEST(KernelWatchLimit, ARefusedWatchLeavesAFolderOutAndAsksForNoRescan) {
    const char* limitText = std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT");
    if (limitText == nullptr) GTEST_SKIP() << "needs a user namespace with a limit of its own";
    const std::size_t limit = std::strtoul(limitText, nullptr, 10);
    ASSERT_EQ(InotifyTree::userWatchBudget(), limit) << "the namespace's limit is the budget";
    TempDir dir;
    for (std::size_t k = 0; k < limit + 8; ++k)
        fs::create_directories(dir / ("f" + std::to_string(k)));
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string()}, std::numeric_limits<std::uint64_t>::max(), 0.0,
                              recorder.handler(), {.checksUnwatched = true});
    watcher.start();
    ASSERT_TRUE(recorder.waitForKinds(1));
    EXPECT_THAT(recorder.signals(), ElementsAre(Signal::historyDone()));
    const WatchCoverage coverage = watcher.coverage();
    EXPECT_TRUE(coverage.kernelRefused);
    EXPECT_EQ(coverage.watched, limit);
    EXPECT_EQ(coverage.unwatched.size(), 9u) << "the root and eleven folders are watched";
    EXPECT_FALSE(placedAll(watcher)) << "a test that needs its watches says why it cannot run";
}

// Another instance holds most of the limit: a watcher with a share of the room takes that
// share of what is free, lets go of the watches placed last, and follows the limit.
TEST(KernelWatchLimit, AShareOfTheRoomLeavesTheRestToOthersAndFollowsTheLimit) {
    if (std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT") == nullptr)
        GTEST_SKIP() << "needs a user namespace with a limit of its own";
    auto setLimit = [](std::size_t limit) {
        std::ofstream("/proc/sys/user/max_inotify_watches") << limit;
    };
    setLimit(40);
    TempDir others;
    const int held = ::inotify_init1(IN_CLOEXEC);
    for (int k = 0; k < 20; ++k) {
        fs::create_directories(others / ("o" + std::to_string(k)));
        ASSERT_GE(
            ::inotify_add_watch(held, (others / ("o" + std::to_string(k))).c_str(), IN_CREATE), 0);
    }
    auto roomLeft = [&] {
        const int probe = ::inotify_init1(IN_CLOEXEC);
        int added = 0;
        for (int k = 0; k < 20; ++k)
            added += ::inotify_add_watch(probe, (others / ("o" + std::to_string(k))).c_str(),
                                         IN_CREATE) >= 0;
        ::close(probe);
        return added;
    };
    TempDir dir;
    for (int k = 0; k < 30; ++k)
        fs::create_directories(dir / ("f" + std::to_string(k)));
    Recorder recorder;
    FileSystemWatcher watcher({dir.path().string()}, std::numeric_limits<std::uint64_t>::max(), 0.0,
                              recorder.handler(),
                              {.checksUnwatched = true, .shareOfRoom = 0.75, .userBudget = 40});
    watcher.start();
    ASSERT_TRUE(recorder.waitForKinds(1));
    // 20 free: 15 taken (the root first), 5 left.
    EXPECT_EQ(watcher.coverage().watched, 15u);
    EXPECT_EQ(watcher.coverage().othersHold, 20u);
    EXPECT_EQ(roomLeft(), 5);

    // Raised: three quarters of the 44 now free cover the root and its 30 folders.
    setLimit(64);
    watcher.setUserBudget(64);
    EXPECT_TRUE(test::waitFor([&] { return watcher.coverage().unwatched.empty(); }));
    EXPECT_EQ(watcher.coverage().watched, 31u);
    // Lowered: back to 15.
    setLimit(40);
    watcher.setUserBudget(40);
    EXPECT_TRUE(test::waitFor([&] { return watcher.coverage().watched == 15u; }));
    EXPECT_EQ(roomLeft(), 5);
    ::close(held);
}

// Another instance holds most of the limit. Asked to look for room, the watcher keeps its list
// while none was given back, and takes its share of room that was.
TEST(KernelWatchLimit, LookingForRoomTakesWhatWasGivenBackAndOtherwiseKeepsTheList) {
    if (std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT") == nullptr)
        GTEST_SKIP() << "needs a user namespace with a limit of its own";
    std::ofstream("/proc/sys/user/max_inotify_watches") << 40;
    TempDir others;
    const int held = ::inotify_init1(IN_CLOEXEC);
    std::vector<int> heldWatches;
    for (int k = 0; k < 20; ++k) {
        const fs::path folder = others / ("o" + std::to_string(k));
        fs::create_directories(folder);
        heldWatches.push_back(::inotify_add_watch(held, folder.c_str(), IN_CREATE));
        ASSERT_GE(heldWatches.back(), 0);
    }
    ShareOfForty f(30);
    ASSERT_TRUE(f.recorder.waitForKinds(1));
    const WatchCoverage first = f.watcher->coverage();
    ASSERT_EQ(first.watched, 15u);

    f.lookForRoom();
    const WatchCoverage same = f.watcher->coverage();
    EXPECT_EQ(same.watched, 15u);
    EXPECT_EQ(same.othersHold, 20u);
    ASSERT_FALSE(first.unwatched.empty());
    EXPECT_EQ(same.unwatched[0].data(), first.unwatched[0].data()) << "the list was made anew";

    // 8 given back: three quarters of the 28 now free.
    for (int k = 0; k < 8; ++k)
        ASSERT_EQ(::inotify_rm_watch(held, heldWatches[k]), 0);
    f.lookForRoom();
    const WatchCoverage more = f.watcher->coverage();
    EXPECT_EQ(more.watched, 21u);
    EXPECT_EQ(more.othersHold, 12u);
    EXPECT_EQ(more.unwatched.size(), 31u - 21u);
    ::close(held);
}

} // namespace
} // namespace ulmaro
