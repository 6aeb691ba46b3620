#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::ElementsAreArray;

void write(const fs::path& path, std::string_view text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::uint64_t nowID() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Sets a path's access and modification times to a day in 2001; ctime moves to now.
void backdate(const fs::path& path) {
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

// A small tree, indexed, then changed by each case while nobody watched.
struct Fixture {
    TempDir dir;
    fs::path root = dir / "tree";
    std::shared_ptr<const IndexStore> store;
    std::uint64_t since = 0;

    explicit Fixture(const ScanPolicy& policy = ScanPolicy({}),
                     const std::function<void(const fs::path&)>& more = {}) {
        if (more) more(root);
        write(root / "a.txt");
        write(root / "docs" / "b.md");
        write(root / "docs" / "old" / "c.md");
        write(root / "skip" / "d.txt");
        fs::create_directories(root / "empty");
        since = nowID();
        DirectoryScanner scanner(policy, 3, 0, "/nonexistent-home");
        scanner.setUnenterableMountPoints({});
        ScanResult result = scanner.scan(root.string(), 0);
        const std::vector<VolumeEntry> volumes{{"test", root.string(), 0, true}};
        IndexWriter::write(result.builder, volumes, dir / "index.bin");
        store = loadIndex(dir / "index.bin").store;
    }

    // With `walked`, the folders' times as a watcher's walk takes them (every folder, the
    // policy's exclusions too) and the walk's children lists, else as the sweep finds them.
    std::optional<std::vector<std::string>> sweep(const ScanPolicy& policy = ScanPolicy({}),
                                                  CatchUpSweep::Options options = {},
                                                  bool walked = false) const {
        WatchedFolders watched;
        const IndexedFolders indexed(store, 0);
        if (walked) {
            InotifyTree tree;
            InotifyChanges ignored;
            EXPECT_TRUE(tree.addRoot(root.string(), ignored, {}, &watched));
            options.watched = &watched;
            options.indexed = &indexed;
        }
        return CatchUpSweep::changesSince(*store, root.string(), policy, since, options);
    }
    std::string at(std::string_view relative) const { return (root / relative).string(); }
};

TEST(CatchUpSweep, ReplaysWhatChangedWhileNobodyWatched) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> expected; // relative to the root, sorted per folder
    };
    const std::vector<Case> cases{
        {"nothing", [](const fs::path&) {}, {}},
        {"a file created and one deleted",
         [](const fs::path& r) {
             write(r / "docs" / "new.md");
             fs::remove(r / "a.txt");
         },
         {"a.txt", "docs/new.md"}},
        {"a file renamed",
         [](const fs::path& r) { fs::rename(r / "a.txt", r / "z.txt"); },
         {"a.txt", "z.txt"}},
        {"a folder created with what it holds",
         [](const fs::path& r) {
             write(r / "empty" / "fresh" / "deep" / "e.txt");
             write(r / "empty" / "f.txt");
         },
         {"empty/f.txt", "empty/fresh", "empty/fresh/deep", "empty/fresh/deep/e.txt"}},
        {"a folder deleted: its path stands for what it held",
         [](const fs::path& r) { fs::remove_all(r / "docs" / "old"); },
         {"docs/old"}},
        {"a folder renamed",
         [](const fs::path& r) { fs::rename(r / "docs" / "old", r / "docs" / "older"); },
         {"docs/old", "docs/older", "docs/older/c.md"}},
        {"a file replaced by a folder",
         [](const fs::path& r) {
             fs::remove(r / "a.txt");
             write(r / "a.txt" / "inner");
         },
         {"a.txt", "a.txt/inner"}},
        {"a tree unpacked with old times",
         [](const fs::path& r) {
             write(r / "docs" / "pkg" / "lib" / "g.c");
             for (const char* p : {"docs/pkg/lib/g.c", "docs/pkg/lib", "docs/pkg"})
                 backdate(r / p);
         },
         {"docs/pkg", "docs/pkg/lib", "docs/pkg/lib/g.c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f.root);
        std::vector<std::string> expected;
        for (const auto& relative : c.expected)
            expected.push_back(f.at(relative));
        std::sort(expected.begin(), expected.end());
        for (bool walked : {false, true}) {
            auto paths = f.sweep(ScanPolicy({}), {}, walked);
            ASSERT_TRUE(paths.has_value()) << walked;
            std::sort(paths->begin(), paths->end());
            EXPECT_THAT(*paths, ElementsAreArray(expected)) << "walked: " << walked;
        }
    }
}

// What a scan would not enter stays out: the excluded folder's inside, and whatever lies
// below a new folder the policy refuses.
TEST(CatchUpSweep, KeepsToWhatTheScanEntered) {
    Fixture f;
    const ScanPolicy policy({f.at("skip"), f.at("docs/new/private")});
    write(f.root / "skip" / "hidden.txt");
    write(f.root / "docs" / "new" / "private" / "secret.txt");
    write(f.root / "docs" / "new" / "open.txt");
    for (bool walked : {false, true}) {
        auto paths = f.sweep(policy, {}, walked);
        ASSERT_TRUE(paths.has_value());
        std::sort(paths->begin(), paths->end());
        EXPECT_THAT(*paths, ElementsAreArray({f.at("docs/new"), f.at("docs/new/open.txt"),
                                              f.at("docs/new/private")}))
            << "walked: " << walked;
    }
}

// Only folders that changed since the ID are read: an ID long after the changes (less the
// slack) finds nothing, even though the index misses them.
TEST(CatchUpSweep, ReadsOnlyFoldersChangedSinceTheID) {
    Fixture f;
    write(f.root / "docs" / "new.md");
    CatchUpSweep::Options options;
    options.slackSeconds = 1;
    options.nowNanoseconds = f.since + 3'600'000'000'000ull;
    auto paths = CatchUpSweep::changesSince(*f.store, f.root.string(), ScanPolicy({}),
                                            f.since + 1'800'000'000'000ull, options);
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->empty());
}

TEST(CatchUpSweep, WhatTheOwnerDropsIsNeitherListedNorCounted) {
    Fixture f;
    for (int k = 0; k < 50; ++k) {
        const std::string number = std::to_string(k);
        write(f.root / "docs" / "cache" / number);
        write(f.root / "docs" / "old" / (number + ".tmp"));
    }
    write(f.root / "docs" / "kept.md");
    CatchUpSweep::Options options;
    options.cap = 3;
    options.drops = [](std::string_view path) { return path.ends_with(".tmp"); };
    options.dropsInside = [](std::string_view folder) { return folder.ends_with("/cache"); };
    for (bool walked : {false, true}) {
        const auto paths = f.sweep(ScanPolicy({}), options, walked);
        ASSERT_TRUE(paths.has_value()) << "a hundred dropped paths do not count against a cap of 3";
        EXPECT_THAT(*paths, ElementsAreArray({f.at("docs/cache"), f.at("docs/kept.md")}))
            << "walked: " << walked;
    }
}

// Folders a watcher could not watch are looked at alone, each with its whole tree; what
// changed in watched folders is left to their watches. One the index does not hold is new.
TEST(CatchUpSweep, LooksOnlyAtTheTreesOfFoldersLeftUnwatched) {
    Fixture f;
    write(f.root / "docs" / "old" / "y.md");
    fs::remove(f.root / "docs" / "b.md");
    write(f.root / "empty" / "fresh" / "n.txt");
    write(f.root / "a2.txt");
    write(f.root / "skip" / "z.txt");
    const std::vector<std::string> unwatched{f.at("docs"), f.at("empty/fresh")};
    std::size_t folders = 0;
    CatchUpSweep::Options options;
    options.unwatched = &unwatched;
    options.unwatchedFolders = &folders;
    auto paths = f.sweep(ScanPolicy({}), options);
    ASSERT_TRUE(paths.has_value());
    std::sort(paths->begin(), paths->end());
    EXPECT_THAT(*paths, ElementsAreArray({f.at("docs/b.md"), f.at("docs/old/y.md"),
                                          f.at("empty/fresh"), f.at("empty/fresh/n.txt")}));
    EXPECT_EQ(folders, 2u) << "docs and docs/old";

    // Tops that share a parent, one of them excluded by the policy.
    const std::vector<std::string> siblings{f.at("docs/old"), f.at("skip")};
    options.unwatched = &siblings;
    paths = f.sweep(ScanPolicy({f.at("skip")}), options);
    ASSERT_TRUE(paths.has_value());
    EXPECT_THAT(*paths, ElementsAreArray({f.at("docs/old/y.md")}));
    EXPECT_EQ(folders, 1u);
}

// Laid out once, the trees left unwatched serve sweep after sweep. A folder that became a
// link is a changed path of its own; nothing behind it is looked at.
TEST(CatchUpSweep, AnUnwatchedPlanServesLaterSweeps) {
    Fixture f;
    const std::vector<std::string> unwatched{f.at("docs"), f.at("empty")};
    CatchUpSweep::Options laying;
    laying.unwatched = &unwatched;
    const auto plan =
        CatchUpSweep::planUnwatched(*f.store, f.root.string(), ScanPolicy({}), laying);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->folders(), 3u) << "docs, docs/old and empty";
    std::size_t folders = 0;
    CatchUpSweep::Options options;
    options.plan = plan.get();
    options.unwatchedFolders = &folders;
    auto paths = f.sweep(ScanPolicy({}), options);
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->empty());
    EXPECT_EQ(folders, 3u);

    write(f.root / "docs" / "old" / "y.md");
    write(f.root / "empty" / "new" / "n.txt");
    paths = f.sweep(ScanPolicy({}), options);
    ASSERT_TRUE(paths.has_value());
    std::sort(paths->begin(), paths->end());
    EXPECT_THAT(*paths, ElementsAreArray(
                            {f.at("docs/old/y.md"), f.at("empty/new"), f.at("empty/new/n.txt")}));

    // A folder the index holds, a link now: named whole, so that what the index held below
    // it goes; nothing behind the link is read.
    const fs::path elsewhere = f.dir / "elsewhere";
    fs::rename(f.root / "docs" / "old", elsewhere);
    fs::create_directory_symlink(elsewhere, f.root / "docs" / "old");
    write(elsewhere / "behind.md");
    std::vector<std::string> whole;
    options.takenWhole = &whole;
    paths = f.sweep(ScanPolicy({}), options);
    ASSERT_TRUE(paths.has_value());
    std::sort(paths->begin(), paths->end());
    EXPECT_THAT(*paths, ElementsAreArray({f.at("empty/new"), f.at("empty/new/n.txt")}));
    EXPECT_THAT(whole, ElementsAreArray({f.at("docs/old")}));
}

// A path whose folder is not the one the index held is named whole, to be listed as a folder
// that arrived: a folder whose own times moved while what it holds did not (renamed there, as
// in a swap; a folder whose mtime a tool set back cannot be told from one), and a folder that
// is a file now. Below a folder renamed there the times say nothing: its folders are old.
// Without an owner that takes trees whole the sweep cannot tell.
TEST(CatchUpSweep, APathWhoseFolderWasReplacedIsNamedWhole) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> paths; // relative to the root, sorted
        std::vector<std::string> whole;
    };
    const std::vector<Case> cases{
        {"two folders swapped",
         [](const fs::path& r) {
             for (const char* p :
                  {"docs/old/c.md", "docs/old", "docs/b.md", "docs", "skip/d.txt", "skip"})
                 backdate(r / p);
             fs::rename(r / "docs", r / "swap");
             fs::rename(r / "skip", r / "docs");
             fs::rename(r / "swap", r / "skip");
         },
         {},
         {"docs", "skip"}},
        {"a tree unpacked with old times, the folder it went into too",
         [](const fs::path& r) {
             write(r / "docs" / "pkg" / "lib" / "g.c");
             for (const char* p : {"docs/pkg/lib/g.c", "docs/pkg/lib", "docs/pkg", "docs"})
                 backdate(r / p);
         },
         {},
         {"docs"}},
        {"a folder exchanged with a file",
         [](const fs::path& r) {
             ASSERT_EQ(::renameat2(AT_FDCWD, (r / "a.txt").c_str(), AT_FDCWD, (r / "docs").c_str(),
                                   RENAME_EXCHANGE),
                       0);
         },
         {"a.txt", "a.txt/b.md", "a.txt/old", "a.txt/old/c.md"},
         {"docs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.change(f.root);
        for (bool walked : {false, true}) {
            std::vector<std::string> whole;
            CatchUpSweep::Options options;
            options.takenWhole = &whole;
            auto paths = f.sweep(ScanPolicy({}), options, walked);
            ASSERT_TRUE(paths.has_value()) << walked;
            std::sort(paths->begin(), paths->end());
            std::sort(whole.begin(), whole.end());
            std::vector<std::string> expected;
            for (const auto& relative : c.paths)
                expected.push_back(f.at(relative));
            std::vector<std::string> expectedWhole;
            for (const auto& relative : c.whole)
                expectedWhole.push_back(f.at(relative));
            EXPECT_THAT(*paths, ElementsAreArray(expected)) << "walked: " << walked;
            EXPECT_THAT(whole, ElementsAreArray(expectedWhole)) << "walked: " << walked;
            options.takenWhole = nullptr;
            EXPECT_FALSE(f.sweep(ScanPolicy({}), options, walked).has_value()) << walked;
        }
    }
}

// Past the cap, an owner that takes trees whole is told the folders holding most of the
// changes, to list each whole, and every change outside them path by path; changes spread
// over the root still cannot be told.
TEST(CatchUpSweep, PastTheCapTheTreesHoldingMostAreTakenWhole) {
    auto many = [](const fs::path& folder, int count, bool nested = true) {
        for (int k = 0; k < count; ++k)
            write(folder / (nested ? "sub" + std::to_string(k % 3) : "") /
                  ("f" + std::to_string(k)));
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::optional<std::vector<std::string>> paths; // relative to the root, sorted
        std::vector<std::string> whole;
        std::function<void(const fs::path&)> indexedToo = {};
    };
    auto folders = [](const fs::path& r) {
        for (int k = 0; k < 12; ++k)
            write(r / "repo" / ("m" + std::to_string(k)) / "kept");
    };
    const std::vector<Case> cases{
        {"a tree unpacked, a file removed elsewhere",
         [&](const fs::path& r) {
             many(r / "docs" / "pkg", 60);
             fs::remove(r / "a.txt");
         },
         std::vector<std::string>{"a.txt"},
         {"docs/pkg"}},
        {"a folder the index holds filled, a file made beside it",
         [&](const fs::path& r) {
             many(r / "docs" / "old", 60, false);
             write(r / "docs" / "beside.md");
         },
         std::vector<std::string>{"docs/beside.md"},
         {"docs/old"}},
        {"a tree removed after it was indexed, another unpacked",
         [&](const fs::path& r) {
             fs::remove_all(r / "skip");
             many(r / "empty" / "new", 60);
         },
         std::vector<std::string>{"skip"},
         {"empty/new"}},
        {"two trees unpacked",
         [&](const fs::path& r) {
             many(r / "empty" / "one", 30);
             many(r / "docs" / "two", 30);
         },
         std::vector<std::string>{},
         {"docs/two", "empty/one"}},
        {"many folders the index holds, each changed a little",
         [](const fs::path& r) {
             for (int k = 0; k < 12; ++k)
                 for (const char* name : {"x", "y"})
                     write(r / "repo" / ("m" + std::to_string(k)) / name);
         },
         std::vector<std::string>{},
         {"repo"},
         folders},
        {"spread over the root", [&](const fs::path& r) { many(r, 60, false); }, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(ScanPolicy({}), c.indexedToo);
        c.change(f.root);
        std::vector<std::string> whole;
        CatchUpSweep::Options options;
        options.cap = 10;
        options.takenWhole = &whole;
        auto paths = f.sweep(ScanPolicy({}), options);
        ASSERT_EQ(paths.has_value(), c.paths.has_value());
        std::vector<std::string> expected;
        for (const auto& relative : c.paths.value_or(std::vector<std::string>{}))
            expected.push_back(f.at(relative));
        if (paths) {
            std::sort(paths->begin(), paths->end());
            EXPECT_THAT(*paths, ElementsAreArray(expected));
        }
        std::vector<std::string> expectedWhole;
        for (const auto& relative : c.whole)
            expectedWhole.push_back(f.at(relative));
        std::sort(whole.begin(), whole.end());
        EXPECT_THAT(whole, ElementsAreArray(expectedWhole));
        // Without an owner that takes trees whole, the sweep cannot tell them.
        options.takenWhole = nullptr;
        EXPECT_FALSE(f.sweep(ScanPolicy({}), options).has_value());
    }
}

TEST(CatchUpSweep, CannotTell) {
    Fixture f;
    for (char c : std::string_view("vwxyz"))
        write(f.root / "docs" / std::string(1, c));

    CatchUpSweep::Options small;
    small.cap = 4;
    EXPECT_FALSE(f.sweep(ScanPolicy({}), small).has_value()) << "more changes than the cap";

    CatchUpSweep::Options setBack;
    setBack.nowNanoseconds = f.since - 1;
    EXPECT_FALSE(f.sweep(ScanPolicy({}), setBack).has_value()) << "an ID ahead of the clock";

    EXPECT_FALSE(CatchUpSweep::changesSince(*f.store, f.at("nowhere"), ScanPolicy({}), f.since, {})
                     .has_value())
        << "a root the index does not hold";

    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(CatchUpSweep::changesSince(*f.store, f.root.string(), ScanPolicy({}), f.since, {},
                                            &cancelled)
                     .has_value());
}

} // namespace
} // namespace ulmaro
