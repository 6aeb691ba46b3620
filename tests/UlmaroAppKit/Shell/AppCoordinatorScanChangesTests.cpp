// Files made while a scan runs, through the app's own road (real inotify, the index
// coordinator, the live delta, the engine the app builds): each is found once the scan is
// served and the watches are in place, also those made in a folder after the scan listed it
// and before its watch was placed.
#include "HomeUnderRootFixture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

/// Makes files until stopped, a few a millisecond: in folders the index holds (`places`), and
/// in new folders (with a folder inside) made in `fresh`.
class Writer {
public:
    explicit Writer(const fs::path& home)
        : Writer({home / "Documents", home / "Documents" / "notes", home / "Pictures"}, home) {}
    Writer(std::vector<fs::path> places, const fs::path& fresh)
        : thread_([this, places = std::move(places), fresh](std::stop_token stop) {
              for (int n = 0; !stop.stop_requested() && n < limit; ++n) {
                  const std::string name = "madeduring" + std::to_string(n) + ".txt";
                  fs::path path =
                      n % 4 == 3 ? fresh / ("Newfolder" + std::to_string(n / 8)) / "inner" / name
                                 : places[static_cast<std::size_t>(n) % places.size()] / name;
                  HomeUnderRoot::write(path);
                  {
                      std::lock_guard lock(mutex_);
                      made_.push_back(path.string());
                  }
                  std::this_thread::sleep_for(std::chrono::microseconds(300));
              }
          }) {}

    /// Waits until `count` more files are made (or the writer has made all it makes).
    void awaitMore(std::size_t count) {
        const std::size_t from = made().size();
        waitFor([&] { return made().size() >= std::min<std::size_t>(from + count, limit); });
    }
    std::vector<std::string> stop() {
        thread_.request_stop();
        thread_.join();
        return made();
    }

private:
    std::vector<std::string> made() {
        std::lock_guard lock(mutex_);
        return made_;
    }

    // Fewer than a search lists.
    static constexpr int limit = 150;
    std::mutex mutex_;
    std::vector<std::string> made_;
    std::jthread thread_;
};

/// Watchers whose start waits until released, as the watches of a large tree take seconds
/// to place: a scan may list a folder before its watch is there.
struct HeldWatchers {
    struct Gate {
        bool held = true;
        std::vector<ChangeWatcher*> waiting;
    };
    class Held final : public ChangeWatcher {
    public:
        Held(std::unique_ptr<ChangeWatcher> real, std::shared_ptr<Gate> gate)
            : real_(std::move(real)), gate_(std::move(gate)) {}
        ~Held() override { std::erase(gate_->waiting, this); }
        void start() override {
            if (gate_->held)
                gate_->waiting.push_back(this);
            else
                real_->start();
        }
        void stop() override {
            std::erase(gate_->waiting, this);
            real_->stop();
        }
        std::uint64_t lastKnownEventID() const override { return real_->lastKnownEventID(); }
        WatchCoverage coverage() const override { return real_->coverage(); }
        void release() { real_->start(); }

    private:
        std::unique_ptr<ChangeWatcher> real_;
        std::shared_ptr<Gate> gate_;
    };

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    ChangeWatcherFactory factory() {
        return [gate = gate](ChangeWatcherRequest request) -> std::unique_ptr<ChangeWatcher> {
            return std::make_unique<Held>(fileSystemChangeWatchers()(std::move(request)), gate);
        };
    }
    void release() {
        gate->held = false;
        for (ChangeWatcher* watcher : std::exchange(gate->waiting, {}))
            static_cast<Held*>(watcher)->release();
    }
};

struct ScanningHome : HomeUnderRoot {
    ManualSerialQueue& scanQueue() {
        for (auto& q : queues->queues())
            if (q->label() == "app.ulmaro.index-coordinator") return *q;
        throw std::logic_error("no scan queue");
    }

    /// Runs the scan job that waits, while nothing else moves.
    void runScanJob() {
        ASSERT_TRUE(scanQueue().runOne());
        main->drain();
    }

    std::vector<std::string> missing(const std::vector<std::string>& made) {
        const std::vector<std::string> listed = search("madeduring");
        std::vector<std::string> absent;
        for (const std::string& path : made)
            if (std::find(listed.begin(), listed.end(), path) == listed.end())
                absent.push_back(path);
        return absent;
    }

    /// Waits for the watcher's thread and lets the delta rebuild, until every file made is
    /// listed; the files still missing then.
    std::vector<std::string> missingOnceSettled(const std::vector<std::string>& made) {
        std::vector<std::string> absent = made;
        waitFor(
            [&] {
                settle();
                clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
                settle();
                absent = missing(made);
                return absent.empty();
            },
            std::chrono::seconds(10));
        return absent;
    }
};

TEST(AppCoordinatorScanChanges, FilesMadeThroughAScanAreFoundAfterIt) {
    struct Case {
        const char* name;
        // A rescan asked for as the first build is served, run before the watches are in.
        bool rescan;
    };
    for (const Case c :
         {Case{"the first scan", false}, Case{"a rescan before the watches", true}}) {
        SCOPED_TRACE(c.name);
        ScanningHome f;
        HeldWatchers held;
        f.indexWatchers = held.factory();
        f.launch();
        f.main->drain();
        std::vector<std::string> made;
        if (c.rescan) {
            f.runScanJob();
            ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
            f.index().rebuildNow();
        }
        {
            Writer writer(f.userHome);
            writer.awaitMore(20);
            f.runScanJob();
            writer.awaitMore(20);
            made = writer.stop();
        }
        ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
        held.release();
        EXPECT_EQ(f.missingOnceSettled(made), std::vector<std::string>{});
    }
}

// A burst made after a scan listed its folders and before their watches were in place is
// more than the look at what the scan missed may tell path by path: its tree is listed whole
// as a folder that arrived, not the whole home rescanned, and files made in it while the
// watches are placed and it is listed are found too, each once.
TEST(AppCoordinatorScanChanges, ABurstTheScanMissedIsListedWholeRatherThanTheHomeRescanned) {
    ScanningHome f;
    HeldWatchers held;
    f.indexWatchers = held.factory();
    f.launch();
    f.main->drain();
    f.runScanJob();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    const auto served = f.index().store();

    const fs::path tree = f.userHome / "Unpacked";
    HomeUnderRoot::makeTreePastTheDeltaCap(tree);
    const fs::path quiet = f.userHome / "Documents" / "madeduringquiet.txt";
    HomeUnderRoot::write(quiet);

    std::vector<std::string> made;
    {
        Writer writer({tree / "d3", tree / "d50"}, tree);
        writer.awaitMore(20);
        held.release();
        // The look runs once every watch is in place; it lists the tree, or asks for a rescan.
        ASSERT_TRUE(waitFor(
            [&] {
                f.settle();
                return f.index().liveDelta().arrived().contains(tree.string()) ||
                       f.index().store() != served || f.index().isScanning();
            },
            std::chrono::seconds(20)));
        writer.awaitMore(20);
        made = writer.stop();
    }
    made.push_back(quiet.string());
    EXPECT_TRUE(f.index().store() == served) << "the whole home was rescanned";
    EXPECT_FALSE(f.index().isScanning());
    EXPECT_TRUE(f.index().liveDelta().arrived().contains(tree.string()));

    EXPECT_EQ(f.missingOnceSettled(made), std::vector<std::string>{});
    for (const std::string& path : made) {
        const auto listed = f.search(fs::path(path).filename().string());
        EXPECT_EQ(std::count(listed.begin(), listed.end(), path), 1) << path;
    }
    for (const auto& [d, i] : {std::pair{0, 0}, {3, 199}, {57, 101}, {104, 42}}) {
        const std::string name = "u" + std::to_string(d) + "x" + std::to_string(i) + "q";
        const auto listed = f.search(name);
        const std::string path = (tree / ("d" + std::to_string(d)) / name).string();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), path), 1) << path;
    }
}

} // namespace
} // namespace ulmaro::test
