#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "support/TempDir.h"

#include <array>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

struct Row {
    std::uint32_t parent;
    RecordFlags flags;
    std::uint64_t size;
    std::uint32_t mtime;
};

// Every record of a store by path; a path that stands twice fails the test.
std::map<std::string, Row> rows(const IndexStore& store) {
    std::map<std::string, Row> out;
    PathResolver resolver(store);
    for (std::uint32_t id = 0; id < store.count(); ++id) {
        const FileRecord& r = store[id];
        auto path = resolver.rawAbsolutePath(id);
        EXPECT_TRUE(path.has_value());
        EXPECT_TRUE(out.emplace(*path, Row{r.parentID, r.flags, r.size, r.mtime}).second)
            << *path << " stands twice";
    }
    return out;
}

class LiveDeltaTest : public ::testing::Test {
protected:
    std::string file(const std::string& relative, std::string_view contents = "x") {
        fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << contents;
        return path.string();
    }
    std::string folder(const std::string& relative) {
        fs::create_directories(dir / relative);
        return (dir / relative).string();
    }
    std::string missing(const std::string& relative) { return (dir / relative).string(); }

    std::unique_ptr<LiveDelta> makeDelta(std::size_t cap = 20000) {
        return std::make_unique<LiveDelta>(dir / "index.bin", cap, queue, mainQueue);
    }
    // Runs the build queue, then the main queue, as the application's threads would.
    void settle() {
        queue->drain();
        mainQueue.drain();
    }

    test::TempDir dir;
    ManualMainQueue mainQueue;
    std::shared_ptr<ManualSerialQueue> queue =
        std::make_shared<ManualSerialQueue>("live-delta", QueueQuality::utility);
};

TEST_F(LiveDeltaTest, StartsEmptyBesideTheIndex) {
    auto delta = makeDelta();
    EXPECT_TRUE(delta->isEmpty());
    EXPECT_EQ(delta->nextSequence(), 1u);
    EXPECT_EQ(delta->rebuildGeneration(), 0u);
    EXPECT_EQ(delta->store(), nullptr);
    EXPECT_EQ(delta->deltaPath(), dir / "delta.bin");
}

TEST_F(LiveDeltaTest, ApplyingKeepsEachPathInOneMapWithItsLatestNumber) {
    auto delta = makeDelta();
    const std::string a = file("a.txt"), b = file("b.txt");
    delta->apply(std::vector{a, b, a});
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{a, 3}, {b, 2}}));
    EXPECT_TRUE(delta->tombstones().empty());
    EXPECT_EQ(delta->nextSequence(), 4u);

    fs::remove(a);
    delta->apply(std::vector{a});
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{b, 2}}));
    EXPECT_EQ(delta->tombstones(), (LiveDelta::Entries{{a, 4}}));
    EXPECT_EQ(delta->removed(), (std::unordered_set<std::string>{a}));

    file("a.txt");
    delta->apply(std::vector{a});
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{a, 5}, {b, 2}}));
    EXPECT_TRUE(delta->removed().empty());
    EXPECT_FALSE(delta->isEmpty());
}

TEST_F(LiveDeltaTest, LinksExistWhenTheLinkItselfDoes) {
    auto delta = makeDelta();
    const std::string dangling = missing("dangling");
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    delta->apply(std::vector{dangling});
    EXPECT_TRUE(delta->changed().contains(dangling));
    EXPECT_TRUE(delta->removed().empty());
}

TEST_F(LiveDeltaTest, APathTheKernelCannotJudgeNeitherShowsNorHides) {
    auto delta = makeDelta();
    const std::string present = file("p");
    const std::string tooLong = "/" + std::string(5000, 'a');
    std::string withNul = present;
    withNul += '\0';
    withNul += "x";
    delta->apply(std::vector{present});
    delta->apply(std::vector{tooLong, withNul});
    EXPECT_TRUE(delta->removed().empty());
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{present, 1}}));
    EXPECT_EQ(delta->nextSequence(), 4u);
}

TEST_F(LiveDeltaTest, TrimKeepsTheNewestThreeQuartersOfTheCapAndEveryTombstone) {
    auto delta = makeDelta(4);
    const std::string gone = missing("gone");
    delta->apply(std::vector{gone});
    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(file(std::to_string(i) + ".f"));
    delta->apply(five);
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{five[2], 4}, {five[3], 5}, {five[4], 6}}));
    EXPECT_EQ(delta->tombstones(), (LiveDelta::Entries{{gone, 1}}));

    // At the cap nothing is cut; one past it cuts again.
    delta->apply(std::vector{five[0]});
    EXPECT_EQ(delta->changed().size(), 4u);
    delta->apply(std::vector{five[1]});
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{five[4], 6}, {five[0], 7}, {five[1], 8}}));
}

TEST_F(LiveDeltaTest, ClearBeforeKeepsTheGivenNumberAndDropsOlder) {
    auto delta = makeDelta();
    const std::string a = file("a"), b = missing("b"), c = file("c"), d = missing("d");
    delta->apply(std::vector{a, b, c, d}); // 1, 2, 3, 4
    delta->clear(3, false);
    EXPECT_EQ(delta->changed(), (LiveDelta::Entries{{c, 3}}));
    EXPECT_EQ(delta->tombstones(), (LiveDelta::Entries{{d, 4}}));
    EXPECT_EQ(delta->nextSequence(), 5u);
    EXPECT_EQ(delta->store(), nullptr);

    delta->clear(4, true);
    EXPECT_TRUE(delta->changed().empty());
    EXPECT_EQ(delta->tombstones(), (LiveDelta::Entries{{d, 4}}));
    EXPECT_FALSE(fs::exists(delta->deltaPath()));
}

TEST_F(LiveDeltaTest, ClearForgetsEverythingAndDeletesTheFile) {
    auto delta = makeDelta();
    delta->apply(std::vector{file("a"), missing("b")});
    delta->rebuild();
    ASSERT_NE(delta->store(), nullptr);
    ASSERT_TRUE(fs::exists(delta->deltaPath()));
    delta->clear();
    EXPECT_TRUE(delta->isEmpty());
    EXPECT_EQ(delta->store(), nullptr);
    EXPECT_FALSE(fs::exists(delta->deltaPath()));
    EXPECT_EQ(delta->nextSequence(), 3u);
    delta->clear(); // no file to delete: nothing to report
}

TEST_F(LiveDeltaTest, BuildGivesEachAncestorOnceBeforeItsDescendants) {
    auto delta = makeDelta();
    const std::string c = file("a/b/c.txt", "12345");
    ASSERT_EQ(::utimensat(AT_FDCWD, c.c_str(),
                          std::array{timespec{0, UTIME_OMIT}, timespec{1'700'000'000, 0}}.data(),
                          0),
              0);
    delta->apply(std::vector{c});
    delta->rebuild();
    ASSERT_NE(delta->store(), nullptr);
    const IndexStore& store = *delta->store();

    // The root, each folder from "/" down to c.txt's own, and c.txt: one record each.
    std::vector<std::string> components;
    for (const auto& part : fs::path(c))
        if (part != "/") components.push_back(part.string());
    ASSERT_EQ(store.count(), components.size() + 1);
    EXPECT_EQ(store.nameBytes(0), "");
    EXPECT_EQ(store[0].parentID, FileRecord::rootParentID);
    for (std::uint32_t id = 1; id < store.count(); ++id) {
        EXPECT_EQ(store[id].parentID, id - 1);
        EXPECT_EQ(store.nameBytes(id), components[id - 1]);
        EXPECT_EQ(store[id].volumeIndex, 0);
    }
    for (std::uint32_t id = 0; id + 1 < store.count(); ++id) {
        EXPECT_EQ(store[id].flags, RecordFlags::isDirectory) << id;
        EXPECT_EQ(store[id].mtime, 0u);
    }
    const FileRecord& leaf = store[std::uint32_t(store.count() - 1)];
    EXPECT_EQ(leaf.flags, RecordFlags::attrsFilled);
    EXPECT_EQ(leaf.size, 5u);
    EXPECT_EQ(leaf.mtime, 1'700'000'000u);
    ASSERT_EQ(store.header().volumes.size(), 1u);
    EXPECT_EQ(store.header().volumes[0], (VolumeEntry{"delta", "/", 0, true}));
}

// A build reads again only what changed since the one before, which holds while every
// change comes as an event: once events were lost, a file written unheard is read again.
TEST_F(LiveDeltaTest, AfterLostEventsTheNextBuildReadsEveryChangedPathAgain) {
    auto delta = makeDelta();
    const std::string note = file("notes/a.txt", "12345");
    delta->apply(std::vector{note});
    delta->rebuild();
    ASSERT_EQ(rows(*delta->store()).at(note).size, 5u);

    file("notes/a.txt", "1234567890"); // unheard
    delta->rebuild();
    ASSERT_EQ(rows(*delta->store()).at(note).size, 5u) << "what the build before read stands";
    delta->eventsMissed();
    delta->rebuild();
    EXPECT_EQ(rows(*delta->store()).at(note).size, 10u);
}

TEST_F(LiveDeltaTest, BuildFlagsApplicationsFoldersAndLinksByTheEntryItself) {
    const std::string appFolder = folder("Tool.app");
    const std::string appFile = file("notes.app", "abc");
    const std::string launcher = file("applications/editor.desktop");
    const std::string plain = file("plain.txt");
    const std::string linkToFolder = missing("shortcut");
    ASSERT_EQ(::symlink(appFolder.c_str(), linkToFolder.c_str()), 0);
    const std::string dangling = missing("dangling");
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);

    LiveDelta::Entries entries;
    for (const auto& path : {appFolder, appFile, launcher, plain, linkToFolder, dangling})
        entries.emplace(path, 1);
    auto store = LiveDelta::build(entries, dir / "delta.bin").store;
    ASSERT_NE(store, nullptr);
    auto all = rows(*store);
    const RecordFlags filled = RecordFlags::attrsFilled;
    EXPECT_EQ(all.at(appFolder).flags, RecordFlags::isDirectory | RecordFlags::isApp | filled);
    EXPECT_EQ(all.at(appFolder).size, 0u);
    EXPECT_EQ(all.at(appFile).flags, RecordFlags::isApp | filled);
    EXPECT_EQ(all.at(appFile).size, 3u);
    EXPECT_EQ(all.at(launcher).flags, RecordFlags::isApp | filled);
    EXPECT_EQ(all.at(plain).flags, filled);
    // Links are links: never the folder they point to, sized by their own target text.
    EXPECT_EQ(all.at(linkToFolder).flags, RecordFlags::isSymlink | filled);
    EXPECT_EQ(all.at(linkToFolder).size, appFolder.size());
    EXPECT_EQ(all.at(dangling).flags, RecordFlags::isSymlink | filled);
    // The folder above the launcher is only an ancestor here: a plain folder record.
    EXPECT_EQ(all.at(folder("applications")).flags, RecordFlags::isDirectory);
}

TEST_F(LiveDeltaTest, AChangedFolderIsTheParentOfChangedPathsBelowIt) {
    const std::string top = folder("top");
    const std::string inner = file("top/inner.txt");
    const std::string sibling = file("top sibling");
    LiveDelta::Entries entries{{inner, 1}, {top, 2}, {sibling, 3}};
    auto store = LiveDelta::build(entries, dir / "delta.bin").store;
    ASSERT_NE(store, nullptr);
    auto all = rows(*store); // fails on a path standing twice
    EXPECT_EQ(all.at(top).flags, RecordFlags::isDirectory | RecordFlags::attrsFilled);
    PathResolver resolver(*store);
    std::uint32_t innerID = 0, topID = 0;
    for (std::uint32_t id = 0; id < store->count(); ++id) {
        if (resolver.rawAbsolutePath(id) == inner) innerID = id;
        if (resolver.rawAbsolutePath(id) == top) topID = id;
    }
    EXPECT_EQ((*store)[innerID].parentID, topID);
}

TEST_F(LiveDeltaTest, BuildSkipsVanishedPathsAndWritesNothingWhenNoneIsLeft) {
    const std::string kept = file("kept.txt"), gone = file("gone.txt");
    LiveDelta::Entries entries{{kept, 1}, {gone, 2}};
    fs::remove(gone);
    auto store = LiveDelta::build(entries, dir / "delta.bin").store;
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(rows(*store).contains(kept));
    EXPECT_FALSE(rows(*store).contains(gone));

    // All vanished: no store, and the older file stays as it was.
    const auto before = fs::last_write_time(dir / "delta.bin");
    fs::remove(kept);
    EXPECT_EQ(LiveDelta::build(entries, dir / "delta.bin").store, nullptr);
    ASSERT_TRUE(fs::exists(dir / "delta.bin"));
    EXPECT_EQ(fs::last_write_time(dir / "delta.bin"), before);
    EXPECT_NE(IndexStore::open(dir / "delta.bin"), nullptr);
}

TEST_F(LiveDeltaTest, AFileThatCannotBeWrittenIsHeldInMemory) {
    const std::string a = file("a");
    LiveDelta::Entries entries{{a, 1}};
    // The destination's folder cannot be made: a file stands where it would go.
    file("blocker");
    const auto built = LiveDelta::build(entries, dir / "blocker" / "delta.bin");
    ASSERT_NE(built.store, nullptr);
    EXPECT_TRUE(rows(*built.store).contains(a));
    EXPECT_TRUE(built.writeError);
    EXPECT_FALSE(LiveDelta::build(entries, dir / "delta.bin").writeError);
}

TEST_F(LiveDeltaTest, RebuildWithOnlyTombstonesDeletesTheFile) {
    auto delta = makeDelta();
    const std::string a = file("a");
    delta->apply(std::vector{a});
    delta->rebuild();
    ASSERT_TRUE(fs::exists(delta->deltaPath()));
    fs::remove(a);
    delta->apply(std::vector{a});
    delta->rebuild();
    EXPECT_EQ(delta->store(), nullptr);
    EXPECT_FALSE(fs::exists(delta->deltaPath()));
    EXPECT_EQ(delta->removed(), (std::unordered_set<std::string>{a}));
}

TEST_F(LiveDeltaTest, AHeldStoreKeepsItsMappingAcrossRebuilds) {
    auto delta = makeDelta();
    const std::string a = file("a"), b = file("b");
    delta->apply(std::vector{a});
    delta->rebuild();
    auto held = delta->store();
    delta->apply(std::vector{b});
    delta->rebuild();
    delta->clear();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(rows(*held).contains(a));
    EXPECT_FALSE(rows(*held).contains(b));
}

TEST_F(LiveDeltaTest, OnlyTheNewestBackgroundBuildInstalls) {
    auto delta = makeDelta();
    const std::string a = file("a"), b = file("b");
    std::vector<std::string> done;
    delta->apply(std::vector{a});
    delta->rebuildInBackground([&] { done.push_back("first"); });
    delta->apply(std::vector{b});
    delta->rebuildInBackground([&] { done.push_back("second"); });
    EXPECT_EQ(delta->rebuildGeneration(), 2u);
    EXPECT_EQ(delta->store(), nullptr);
    settle();
    EXPECT_EQ(done, std::vector<std::string>{"second"});
    ASSERT_NE(delta->store(), nullptr);
    EXPECT_TRUE(rows(*delta->store()).contains(b));
}

TEST_F(LiveDeltaTest, AnEmptyRebuildCompletesAtOnceAndVoidsABuildInFlight) {
    auto delta = makeDelta();
    const std::string a = file("a");
    delta->apply(std::vector{a});
    delta->rebuild();
    ASSERT_TRUE(fs::exists(delta->deltaPath()));

    // A real thread works the queue, held at a latch while the build waits behind it.
    std::latch release(1);
    queue->async([&] { release.wait(); });
    std::vector<std::string> done;
    delta->rebuildInBackground([&] { done.push_back("in flight"); });
    std::thread worker([&] { queue->drain(); });

    // A full scan took every change: the delta empties.
    delta->clear(delta->nextSequence(), false);
    delta->rebuildInBackground([&] { done.push_back("empty"); });
    EXPECT_EQ(done, std::vector<std::string>{"empty"});
    EXPECT_EQ(delta->store(), nullptr);
    EXPECT_FALSE(fs::exists(delta->deltaPath()));

    release.count_down();
    worker.join();
    mainQueue.drain();
    EXPECT_EQ(done, std::vector<std::string>{"empty"});
    EXPECT_EQ(delta->store(), nullptr);
}

TEST_F(LiveDeltaTest, ASynchronousRebuildOrClearVoidsABuildInFlight) {
    for (bool clearing : {false, true}) {
        auto delta = makeDelta();
        const std::string a = file("a"), b = file("b");
        delta->apply(std::vector{a});
        bool completed = false;
        delta->rebuildInBackground([&] { completed = true; });
        delta->apply(std::vector{b});
        if (clearing)
            delta->clear();
        else
            delta->rebuild();
        settle();
        EXPECT_FALSE(completed) << clearing;
        if (clearing) {
            EXPECT_EQ(delta->store(), nullptr);
        } else {
            ASSERT_NE(delta->store(), nullptr);
            EXPECT_TRUE(rows(*delta->store()).contains(b));
        }
    }
}

TEST_F(LiveDeltaTest, ABuildFinishingAfterTheDeltaIsGoneInstallsNothing) {
    auto delta = makeDelta();
    delta->apply(std::vector{file("a")});
    bool completed = false;
    delta->rebuildInBackground([&] { completed = true; });
    delta.reset();
    settle();
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

// A folder that arrived whole: its inside is read once, kept past the cap, stands once beside
// the single changes below it, leaves out what the rules drop, and goes when the folder goes.
TEST_F(LiveDeltaTest, AnArrivedFolderIsListedOnceBesideTheChangesBelowIt) {
    auto delta = makeDelta(4);
    const std::string moved = folder("moved");
    const std::string deep = file("moved/a/b/c/deep.txt");
    const std::string top = file("moved/top.txt");
    file("moved/noise/skipped.txt");
    delta->setListingRules({[](std::string_view path) { return !path.ends_with("skipped.txt"); },
                            [](std::string_view f) { return !f.ends_with("/noise"); }});
    delta->apply(std::vector{moved}, std::vector{moved});
    delta->rebuildInBackground({});
    settle();
    ASSERT_NE(delta->store(), nullptr);
    auto listed = rows(*delta->store());
    for (const std::string& path : {moved, deep, top, moved + "/a/b/c", moved + "/noise"})
        EXPECT_TRUE(listed.contains(path)) << path;
    EXPECT_FALSE(listed.contains(moved + "/noise/skipped.txt"));
    EXPECT_TRUE(listed.at(deep).flags.contains(RecordFlags::attrsFilled));

    // A change below it stands once, read afresh; what came without an event is not looked
    // for again; single changes past the cap leave the listing whole.
    std::ofstream(top) << "longer now";
    file("moved/unreported.txt");
    std::vector<std::string> others;
    for (int i = 0; i < 6; ++i)
        others.push_back(file("other" + std::to_string(i)));
    delta->apply(others);
    delta->apply(std::vector{top});
    delta->rebuild();
    listed = rows(*delta->store());
    EXPECT_EQ(listed.at(top).size, 10u);
    EXPECT_TRUE(listed.contains(deep));
    EXPECT_FALSE(listed.contains(moved + "/unreported.txt"));

    // Gone: the listing goes with it.
    fs::rename(moved, dir / "elsewhere");
    delta->apply(std::vector{moved});
    EXPECT_TRUE(delta->arrived().empty());
    delta->rebuild();
    EXPECT_FALSE(rows(*delta->store()).contains(deep));
}

// Builds that follow one another, held in memory, build on the records of the build before;
// each installs what a build alone makes of the same changes (one made afresh at every turn,
// into the file): a listing with changes laid over it, folders that come after what they
// hold, a file rewritten, one removed, files written beside and renamed in place, a file
// become a folder.
TEST_F(LiveDeltaTest, BuildsThatFollowOneAnotherInstallWhatABuildAloneMakes) {
    auto kept = makeDelta();
    fs::create_directories(dir / "fresh");
    auto fresh = std::make_unique<LiveDelta>(dir / "fresh" / "index.bin", 20000, queue, mainQueue);
    using Kept = std::map<std::string, std::tuple<RecordFlags, std::uint64_t, std::uint32_t>>;
    auto without = [](const std::map<std::string, Row>& all) {
        Kept out;
        for (const auto& [path, row] : all)
            out.emplace(path, std::tuple(row.flags, row.size, row.mtime));
        return out;
    };
    auto t = [&](const std::string& relative) { return (dir / "t" / relative).string(); };
    auto step = [&](std::vector<std::string> paths, std::vector<std::string> arrived = {}) {
        kept->apply(paths, arrived);
        fresh->apply(paths, arrived);
        kept->rebuildInBackground({}, LiveDelta::Storage::memory);
        fresh->rebuildInBackground({}, LiveDelta::Storage::file);
        settle();
        ASSERT_NE(kept->store(), nullptr);
        ASSERT_NE(fresh->store(), nullptr);
        EXPECT_EQ(without(rows(*kept->store())), without(rows(*fresh->store())));
    };
    file("t/a/1.txt");
    file("t/a/2.txt");
    step({t("a"), t("a/1.txt"), t("a/2.txt")});
    file("out/c/x.txt");
    file("out/c/s/y.txt");
    fs::rename(dir / "out" / "c", dir / "t" / "c");
    step({t("c")}, {t("c")});
    file("t/c/new.txt");
    file("t/c/s2/z.txt");
    step({t("c/s2/z.txt"), t("c/new.txt")});
    step({t("c/s2")});
    file("t/d/e/f.txt");
    step({t("d/e/f.txt")});
    step({t("d/e"), t("d")});
    file("t/a/1.txt", "longer now");
    step({t("a/1.txt")});
    file("t/c/x.txt", "rewritten");
    step({t("c/x.txt")});
    file("t/c/x.txt", "rewritten again");
    step({t("c/x.txt")});
    fs::remove(t("a/2.txt"));
    step({t("a/2.txt")});
    // Written beside and renamed in place, as a copy writes, outside the listing and in it.
    for (const std::string name : {"a/.3.txt.part", "c/s2/.w.txt.part"}) {
        file("t/" + name);
        step({t(name)});
        const std::string renamed = t(name).substr(0, t(name).size() - 5);
        fs::rename(t(name), renamed);
        step({t(name), renamed});
    }
    file("t/g");
    step({t("g")});
    fs::remove(t("g"));
    file("t/g/h.txt");
    step({t("g"), t("g/h.txt")});
    EXPECT_LT(kept->recordsMade(), fresh->recordsMade());
}

// Later builds append an arrived folder's records as they were made and lay what changed
// inside over them: a file changed, one made, a folder made with what it holds, a file become
// a folder, a folder that arrived inside it and changes inside that one. The result is what
// a fresh listing of the folder from disk gives, each path once, and only the inner
// arrivals' records are made.
TEST_F(LiveDeltaTest, ChangesInsideAListedFolderLieOverItsCarriedRecords) {
    auto delta = makeDelta();
    const std::string moved = folder("moved");
    for (const char* relative : {"moved/a.txt", "moved/sub/b.txt", "moved/kind", "moved/c.app"})
        file(relative);
    // What is made in "sub" changes its time without an event for it: it keeps the time it
    // was listed with, as the main index keeps its folders'. Fixed, so that the reading from
    // disk below agrees whichever second the changes fall in.
    const fs::path sub = dir / "moved" / "sub";
    const auto subTime = fs::last_write_time(sub) - std::chrono::hours(1);
    fs::last_write_time(sub, subTime);
    delta->apply(std::vector{moved}, std::vector{moved});
    delta->rebuildInBackground({});
    settle();
    const std::size_t made = delta->listedRecordsMade();
    ASSERT_EQ(made, 5u);

    file("moved/a.txt", "longer now");
    const std::string made1 = file("moved/sub/new.txt");
    const std::string fresh = missing("moved/fresh");
    const std::string freshFile = file("moved/fresh/x/y.txt");
    fs::remove(missing("moved/kind"));
    const std::string kindInside = file("moved/kind/inside.txt");
    file("outside/n/deep.txt");
    const std::string nested = missing("moved/sub/nested");
    fs::rename(dir / "outside", nested);
    fs::last_write_time(sub, subTime);
    delta->apply(std::vector{missing("moved/a.txt"), made1, fresh, missing("moved/fresh/x"),
                             freshFile, missing("moved/kind"), kindInside});
    delta->apply(std::vector{nested}, std::vector{nested});
    delta->rebuildInBackground({});
    settle();
    ASSERT_NE(delta->store(), nullptr);
    EXPECT_EQ(delta->listedRecordsMade(), made + 2); // n and n/deep.txt

    // Inside the inner arrival in turn: a file changed, and a folder that arrived.
    const std::string deep = nested + "/n/deep.txt";
    const auto nTime = fs::last_write_time(nested + "/n");
    file("moved/sub/nested/n/deep.txt", "longer still");
    file("third/q.txt");
    const std::string deeper = nested + "/n/deeper";
    fs::rename(dir / "third", deeper);
    fs::last_write_time(nested + "/n", nTime);
    delta->apply(std::vector{deep});
    delta->apply(std::vector{deeper}, std::vector{deeper});
    delta->rebuildInBackground({});
    settle();
    EXPECT_EQ(delta->listedRecordsMade(), made + 3); // and deeper/q.txt

    const test::TempDir other;
    LiveDelta read(other.path() / "index.bin", 20000, queue, mainQueue);
    read.apply(std::vector{moved}, std::vector{moved});
    read.rebuild();
    ASSERT_NE(read.store(), nullptr);
    auto below = [&](const IndexStore& store) {
        auto listed = rows(store);
        std::erase_if(listed,
                      [&](const auto& row) { return !LiveDelta::isAtOrUnder(row.first, moved); });
        return listed;
    };
    const auto carried = below(*delta->store());
    const auto fromDisk = below(*read.store());
    ASSERT_EQ(carried.size(), fromDisk.size());
    for (const auto& [path, row] : fromDisk) {
        const auto found = carried.find(path);
        ASSERT_NE(found, carried.end()) << path;
        EXPECT_EQ(found->second.flags.rawValue, row.flags.rawValue) << path;
        EXPECT_EQ(found->second.size, row.size) << path;
        EXPECT_EQ(found->second.mtime, row.mtime) << path;
    }
    EXPECT_EQ(carried.at(moved + "/a.txt").size, 10u);
    EXPECT_TRUE(carried.at(moved + "/kind").flags.contains(RecordFlags::isDirectory));
    EXPECT_TRUE(carried.at(moved + "/c.app").flags.contains(RecordFlags::isApp));
    EXPECT_EQ(carried.at(deep).size, 12u);
    EXPECT_TRUE(carried.contains(deeper + "/q.txt"));
}

// A folder that arrives where another stood (a swap) replaces what was held below that path:
// the old folder's tombstones and listings go, the new folder's listing stands for it.
TEST_F(LiveDeltaTest, AFolderThatArrivesReplacesWhatWasHeldBelowItsPath) {
    auto delta = makeDelta();
    const std::string alpha = folder("alpha");
    const std::string sub = folder("alpha/sub");
    file("alpha/sub/oldinside.txt");
    const std::string gone = missing("alpha/shared.txt");
    const std::string outside = missing("gamma.txt");
    delta->apply(std::vector{sub, gone, outside}, std::vector{sub});
    ASSERT_TRUE(delta->arrived().contains(sub));
    ASSERT_TRUE(delta->tombstones().contains(gone));

    // beta, holding a file of the gone one's name, takes alpha's place.
    fs::rename(alpha, dir / "old-alpha");
    file("beta/shared.txt");
    file("beta/sub/newinside.txt");
    fs::rename(dir / "beta", alpha);
    delta->apply(std::vector{alpha}, std::vector{alpha});
    EXPECT_FALSE(delta->tombstones().contains(gone));
    EXPECT_TRUE(delta->tombstones().contains(outside));
    EXPECT_EQ(delta->arrived().size(), 1u);
    EXPECT_TRUE(delta->arrived().contains(alpha));
    delta->rebuild();
    ASSERT_NE(delta->store(), nullptr);
    const auto listed = rows(*delta->store());
    EXPECT_TRUE(listed.contains(alpha + "/shared.txt"));
    EXPECT_TRUE(listed.contains(sub + "/newinside.txt"));
    EXPECT_FALSE(listed.contains(sub + "/oldinside.txt"));
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

// A folder renamed inside the tree is taken from the index where it held it: the delta lists
// what a reading of the disk would, and reads from disk only what changed inside since the
// index was made (a folder the index did not hold is read whole).
TEST_F(LiveDeltaTest, ARenamedFolderIsListedFromTheIndexAsTheDiskHoldsIt) {
    const std::string alpha = folder("alpha");
    std::vector<std::string> all{alpha};
    for (const char* relative : {"alpha/a.txt", "alpha/gone.txt", "alpha/grows.txt",
                                 "alpha/sub/b.txt", "alpha/sub/deep/c.txt", "alpha/oldsub/x.txt",
                                 "alpha/noise/skipped.txt", "alpha/kind.txt", "alpha/skipped.txt"})
        all.push_back(file(relative, relative));
    ASSERT_EQ(::symlink("a.txt", missing("alpha/link").c_str()), 0);
    all.push_back(missing("alpha/link"));
    for (const char* relative : {"alpha/sub", "alpha/sub/deep", "alpha/oldsub", "alpha/noise"})
        all.push_back(missing(relative));
    LiveDelta::Entries indexed;
    for (const std::string& path : all)
        indexed.emplace(path, indexed.size() + 1);
    const auto served = LiveDelta::build(indexed, dir / "served.bin").store;
    ASSERT_NE(served, nullptr);

    const FolderListing::Rules rules{
        [](std::string_view path) { return !path.ends_with("skipped.txt"); },
        [](std::string_view f) { return !f.ends_with("/noise"); }};
    auto delta = makeDelta();
    delta->setServedIndex(served);
    delta->setListingRules(rules);
    // Changed since the index was made, as the stream reports it.
    fs::remove(missing("alpha/gone.txt"));
    file("alpha/grows.txt", "longer than it was");
    file("alpha/new.txt");
    file("alpha/newdir/n1.txt");
    file("alpha/newdir/inner/n2.txt");
    fs::remove_all(missing("alpha/oldsub"));
    fs::remove(missing("alpha/kind.txt"));
    folder("alpha/kind.txt/now-a-folder");
    delta->apply(std::vector{missing("alpha/gone.txt"), missing("alpha/grows.txt"),
                             missing("alpha/new.txt"), missing("alpha/newdir"),
                             missing("alpha/oldsub/x.txt"), missing("alpha/oldsub"),
                             missing("alpha/kind.txt")});
    const std::string renamed = missing("renamed");
    fs::rename(alpha, renamed);
    delta->apply(std::vector{alpha, renamed}, std::vector{renamed},
                 std::vector{std::pair{alpha, renamed}});
    delta->rebuildInBackground({});
    settle();
    ASSERT_NE(delta->store(), nullptr);

    // The same folder read from disk alone.
    const test::TempDir other;
    LiveDelta read(other.path() / "index.bin", 20000, queue, mainQueue);
    read.setListingRules(rules);
    read.apply(std::vector{renamed}, std::vector{renamed});
    read.rebuild();
    ASSERT_NE(read.store(), nullptr);

    auto below = [&](const IndexStore& store) {
        auto listed = rows(store);
        std::erase_if(listed,
                      [&](const auto& row) { return !LiveDelta::isAtOrUnder(row.first, renamed); });
        return listed;
    };
    const auto fromIndex = below(*delta->store());
    const auto fromDisk = below(*read.store());
    std::vector<std::string> listed, onDisk;
    for (const auto& [path, row] : fromIndex)
        listed.push_back(path);
    for (const auto& [path, row] : fromDisk)
        onDisk.push_back(path);
    EXPECT_EQ(listed, onDisk);
    for (const auto& [path, row] : fromDisk) {
        const auto found = fromIndex.find(path);
        if (found == fromIndex.end()) continue;
        EXPECT_EQ(found->second.flags.rawValue, row.flags.rawValue) << path;
        EXPECT_EQ(found->second.size, row.size) << path;
        EXPECT_EQ(found->second.mtime, row.mtime) << path;
    }
    EXPECT_TRUE(fromIndex.contains(renamed + "/sub/deep/c.txt"));
    EXPECT_TRUE(fromIndex.contains(renamed + "/newdir/inner/n2.txt"));
    EXPECT_FALSE(fromIndex.contains(renamed + "/oldsub/x.txt"));
    // Only the folders the index did not hold were read: newdir and newdir/inner, kind.txt
    // and what it holds now.
    EXPECT_EQ(delta->listingFoldersRead(), 4u);

    // What the index held stays its records until they are written out.
    const auto children = ChildrenTable::of(served);
    const std::uint32_t origin = children->recordAt(*served, alpha);
    const FolderListing listing = FolderListing::ofMoved(
        renamed, served, *children, origin, delta->moves().origin(renamed)->changedInside, rules);
    EXPECT_TRUE(listing.holdsRecords());
    const FolderListing written = listing.expanded();
    EXPECT_FALSE(written.holdsRecords());
    std::set<std::string> paths;
    for (std::size_t i = 0; i < written.size(); ++i)
        paths.insert(std::string(written.path(written[i])));
    EXPECT_EQ(paths.size(), listing.size());
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()),
              std::vector<std::string>(listed.begin() + 1, listed.end()));
}

} // namespace
} // namespace ulmaro
