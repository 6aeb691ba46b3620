#include "CatalogCoordinatorFixture.h"
#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "support/FolderChainList.h"
#include "support/SmallTmpfs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using Outcome = CatalogCoordinator::ImportOutcome;
using Imported = CatalogCoordinator::Imported;
using Conflict = CatalogCoordinator::Conflict;
using Failed = CatalogCoordinator::Failed;

constexpr const char* photosList = "Filename,Size,Attributes\n"
                                   "\"C:\\Photos\",0,16\n"
                                   "\"C:\\Photos\\a.jpg\",100,32\n"
                                   "\"C:\\Photos\\b.jpg\",250,32\n";

/// What the process has allocated as data: its heap and private writable mappings, the
/// measure RLIMIT_DATA bounds.
std::uint64_t dataSegmentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

class CatalogTransfers : public test::CatalogCoordinatorFixture {
protected:
    // Exports stage in the data folder; keep it in the test's own.
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    fs::path temporary = dir / "Temporary";

    fs::path file(const std::string& name, std::string_view text) {
        const fs::path path = dir / "in" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    /// Runs every transfer queue and the main queue until the import answers.
    Outcome importNow(const fs::path& path) {
        std::optional<Outcome> got;
        coordinator->importCatalog(path, [&](Outcome outcome) { got = std::move(outcome); });
        settle();
        return got.value();
    }
    std::optional<std::string> exportNow(const std::string& id, const fs::path& to) {
        std::optional<std::optional<std::string>> got;
        coordinator->exportCatalog(id, to, [&](std::optional<std::string> m) { got = m; });
        settle();
        return got.value();
    }
    bool temporaryIsEmpty() const { return !fs::exists(temporary) || fs::is_empty(temporary); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : library.entries())
            found.push_back(entry.info.name);
        return found;
    }
};

TEST_F(CatalogTransfers, AnEFUListBecomesACatalogOfItsOwnAndTheSameListConflicts) {
    const fs::path list = file("Photos 2019.EFU", photosList);
    const WallTime started = clock.now();
    std::optional<Outcome> first;
    coordinator->importCatalog(list, [&](Outcome o) { first = std::move(o); });
    clock.advance(Seconds(30)); // the list is stamped when the import began
    settle();
    ASSERT_TRUE(std::holds_alternative<Imported>(first.value()));
    const std::string id = std::get<Imported>(*first).id;
    const CatalogEntry* entry = library.entry(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->info.kind, CatalogInfo::Kind::efu);
    EXPECT_EQ(entry->info.name, "Photos 2019");
    EXPECT_EQ(entry->info.relativeRoot, "");
    EXPECT_EQ(entry->info.lastMountPath, "");
    EXPECT_EQ(entry->info.lastCatalogued,
              std::chrono::time_point_cast<std::chrono::seconds>(started));
    EXPECT_EQ(entry->info.fileCount, 2);
    EXPECT_EQ(entry->info.totalBytes, 350u);
    EXPECT_TRUE(entry->info.volumeUUID.starts_with("efu:"));
    EXPECT_NE(entry->store, nullptr);
    EXPECT_EQ(entry->store->header().volumes.at(0).uuid, entry->info.volumeUUID);
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_FALSE(coordinator->isTransferring());

    // The same bytes again: a conflict naming the first, its copy waiting.
    const Outcome again = importNow(file("copy.efu", photosList));
    ASSERT_TRUE(std::holds_alternative<Conflict>(again));
    const Conflict& conflict = std::get<Conflict>(again);
    EXPECT_EQ(conflict.existingName, "Photos 2019");
    EXPECT_EQ(conflict.pending.replacing, id);
    EXPECT_TRUE(fs::exists(conflict.pending.directory / "index.bin"));
    EXPECT_EQ(coordinator->resolve(conflict.pending, false), Outcome(Failed{""}));
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_EQ(library.entries().size(), 1u);

    // One byte changed: another catalog.
    std::string changed = photosList;
    changed[changed.size() - 2] = '3';
    EXPECT_TRUE(std::holds_alternative<Imported>(importNow(file("changed.efu", changed))));
    EXPECT_EQ(library.entries().size(), 2u);
}

// Rows whose paths are refused are not dropped in silence: the import says how many, and
// says it again when it replaces an earlier import of the same list.
TEST_F(CatalogTransfers, AnImportSaysHowManyRowsItSkipped) {
    const std::string list = "Filename\n"
                             "C:\\a\\b.txt\n"
                             "C:\\a\\..\\c.txt\n"
                             "/home/ann/d.txt\n"
                             "C:\\.\\e.txt\n";
    const Outcome first = importNow(file("Mixed.efu", list));
    ASSERT_TRUE(std::holds_alternative<Imported>(first));
    const std::string note = "Imported \u201CMixed\u201D, but skipped 3 of its 4 rows: their "
                             "paths hold \u201C.\u201D or \u201C..\u201D or aren\u2019t "
                             "Windows paths.";
    EXPECT_EQ(std::get<Imported>(first).note, note);
    EXPECT_EQ(library.entry(std::get<Imported>(first).id)->info.fileCount, 1);

    const Outcome again = importNow(file("Mixed.efu", list));
    ASSERT_TRUE(std::holds_alternative<Conflict>(again));
    const Outcome replaced = coordinator->resolve(std::get<Conflict>(again).pending, true);
    ASSERT_TRUE(std::holds_alternative<Imported>(replaced));
    EXPECT_EQ(std::get<Imported>(replaced).note, note);

    EXPECT_EQ(std::get<Imported>(importNow(file("Clean.efu", photosList))).note, "");

    // Names the index cannot hold are skipped too, and rows merged are told.
    std::string longName(300, 'n');
    const Outcome mixed = importNow(file("Long.efu", "Filename,Size\n"
                                                     "C:\\a\\b.txt,1\n"
                                                     "C:\\a\\B.TXT,2\n"
                                                     "C:\\a\\" +
                                                         longName +
                                                         ",3\n"
                                                         "C:\\a\\..\\x,4\n"));
    ASSERT_TRUE(std::holds_alternative<Imported>(mixed));
    EXPECT_EQ(std::get<Imported>(mixed).note,
              "Imported \u201CLong\u201D, but skipped 2 of its 4 rows: 1 path holds \u201C.\u201D "
              "or \u201C..\u201D or isn\u2019t a Windows path; 1 path holds a name longer than "
              "255 bytes. Of the others, 1 named a file or folder listed before it, as Windows "
              "compares names, and was merged with it.");
}

// A size written as no size can be counts as 0 bytes, and the import says how many did; a
// path with Windows' "\\?\" in front is filed under its drive like any other.
TEST_F(CatalogTransfers, AnImportSaysWhichSizesItCouldNotReadAndFilesPrefixedPathsByDrive) {
    const Outcome outcome = importNow(file("Sizes.efu", "Filename,Size\n"
                                                        "\\\\?\\C:\\a\\x.txt,1e3\n"
                                                        "C:\\a\\y.txt,5\n"
                                                        "C:\\a\\z.txt,-7\n"));
    ASSERT_TRUE(std::holds_alternative<Imported>(outcome));
    EXPECT_EQ(std::get<Imported>(outcome).note,
              "Imported \u201CSizes\u201D: the sizes of 2 of its 3 rows couldn\u2019t be read, so "
              "they count as 0 bytes.");
    const CatalogEntry* entry = library.entry(std::get<Imported>(outcome).id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->info.folderCount, 2) << "C: and a, once each";
    EXPECT_EQ(entry->info.totalBytes, 5u);
    ASSERT_NE(entry->store, nullptr);
    EXPECT_EQ(entry->store->nameBytes(0), "C:");
}

// A name no Windows path holds is skipped like the others, so that the list's export is a
// backup that comes back: the export imports again with the same counts.
TEST_F(CatalogTransfers, AListWithALineFeedInANameExportsAndComesBack) {
    const std::string list = "Filename,Size\n"
                             "C:\\a\\b.txt,5\n"
                             "\"C:\\a\\two\nlines.txt\",7\n"
                             "C:\\a\\c.txt,9\n";
    const Outcome first = importNow(file("Lines.efu", list));
    ASSERT_TRUE(std::holds_alternative<Imported>(first));
    EXPECT_EQ(std::get<Imported>(first).note,
              "Imported \u201CLines\u201D, but skipped 1 of its 3 rows: its path holds "
              "\u201C.\u201D or \u201C..\u201D or isn\u2019t a Windows path.");
    const CatalogInfo before = library.entry(std::get<Imported>(first).id)->info;
    EXPECT_EQ(before.fileCount, 2);
    EXPECT_EQ(before.totalBytes, 14u);

    const fs::path archive = dir / "out" / "Lines.ulmarocatalog";
    fs::create_directories(archive.parent_path());
    EXPECT_EQ(exportNow(std::get<Imported>(first).id, archive), std::nullopt);
    const Outcome back = importNow(archive);
    ASSERT_TRUE(std::holds_alternative<Conflict>(back)) << "the export was refused";
    const Outcome restored = coordinator->resolve(std::get<Conflict>(back).pending, true);
    ASSERT_TRUE(std::holds_alternative<Imported>(restored));
    const CatalogInfo after = library.entry(std::get<Imported>(restored).id)->info;
    EXPECT_EQ(after.fileCount, before.fileCount);
    EXPECT_EQ(after.folderCount, before.folderCount);
    EXPECT_EQ(after.totalBytes, before.totalBytes);
    EXPECT_EQ(library.entries().size(), 1u);
}

TEST_F(CatalogTransfers, FailedImportsSayWhyAndLeaveNothingBehind) {
    ASSERT_EQ(::mkfifo((dir / "pipe.efu").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.efu");
    fs::create_symlink("/dev/null", dir / "device.efu");
    std::string utf32 = std::string("\xFF\xFE\0\0", 4);
    for (char c : std::string_view("Filename\nC:\\a\n"))
        utf32 += c + std::string(3, '\0');
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {file("list.txt", photosList), "Couldn\u2019t import \u201Clist.txt\u201D: "},
        {file("bad.efu", "Name\nx\n"),
         "Couldn\u2019t import \u201Cbad.efu\u201D: it has no Filename column."},
        {dir / "missing.efu",
         "Couldn\u2019t import \u201Cmissing.efu\u201D: No such file or directory"},
        // A FIFO named like a list must not hang the import.
        {dir / "pipe.efu",
         "Couldn\u2019t import \u201Cpipe.efu\u201D: it isn\u2019t a regular file."},
        {dir / "folder.efu",
         "Couldn\u2019t import \u201Cfolder.efu\u201D: it isn\u2019t a regular file."},
        {dir / "device.efu",
         "Couldn\u2019t import \u201Cdevice.efu\u201D: it isn\u2019t a regular file."},
        {file("wide.efu", utf32),
         "Couldn\u2019t import \u201Cwide.efu\u201D: it\u2019s written in "
         "UTF-32, which isn\u2019t supported. Save it as UTF-8 or UTF-16."},
        // Rows that each name something, none of which can be kept: no empty catalog.
        {file("refused.efu", "Filename\nC:\\a\\..\\b\n/home/ann/c.txt\n"),
         "Couldn\u2019t import \u201Crefused.efu\u201D: all 2 of its rows were skipped: their "
         "paths hold \u201C.\u201D or \u201C..\u201D or aren\u2019t Windows paths."},
    };
    for (const Case& c : cases) {
        const Outcome outcome = importNow(c.path);
        ASSERT_TRUE(std::holds_alternative<Failed>(outcome)) << c.path;
        EXPECT_TRUE(std::get<Failed>(outcome).message.starts_with(c.message))
            << std::get<Failed>(outcome).message;
        EXPECT_TRUE(temporaryIsEmpty()) << c.path;
    }
    EXPECT_TRUE(library.entries().empty());
}

// A list that shrinks while it is read — a stick pulled, a tool rewriting it — fails the
// import with what happened, and the process lives on. The list is cut from another
// thread once the import has it open (or mapped) and has begun to read.
TEST_F(CatalogTransfers, AListTruncatedWhileItIsImportedFailsAndTheAppStaysUp) {
    std::string list = "Filename,Size\n";
    list.reserve(40 << 20);
    for (int i = 0; list.size() < (32u << 20); ++i)
        list += "C:\\Users\\ann\\d" + std::to_string(i / 500) + "\\file" + std::to_string(i) +
                ".dat," + std::to_string(i) + "\n";
    const fs::path path = file("big.efu", list);
    list = {};
    const std::string target = fs::canonical(path).string();

    std::atomic<bool> done = false, cut = false;
    std::thread cutter([&] {
        // The list is being read once a descriptor of it has moved past its start, or once
        // it is mapped.
        auto reading = [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
                if (fs::read_symlink(entry.path(), error) != target) continue;
                std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
                std::string key;
                long long position = 0;
                if (info >> key >> position && key == "pos:" && position > 0) return true;
            }
            std::ifstream maps("/proc/self/maps");
            for (std::string line; std::getline(maps, line);)
                if (line.ends_with(" " + target)) return true;
            return false;
        };
        while (!done) {
            if (reading()) {
                fs::resize_file(path, 1 << 20);
                cut = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Outcome outcome = importNow(path);
    done = true;
    cutter.join();
    ASSERT_TRUE(cut) << "the import ended before the list could be cut";
    EXPECT_EQ(outcome, Outcome(Failed{"Couldn\u2019t import \u201Cbig.efu\u201D: it changed while "
                                      "it was being read. Try again once it has stopped "
                                      "changing."}));
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_TRUE(library.entries().empty());
    EXPECT_FALSE(coordinator->isTransferring());
}

// Short rows that each open a chain of 27 new folders make an index some ten times the
// list's size: the import holds it in files, and no more than three times the list in
// memory. Measured in a child of its own, whose data segment (all that it allocates) may grow
// by that much while the import's file work runs, and no more.
TEST_F(CatalogTransfers, AListOfFolderChainsIsImportedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#endif
    constexpr int rows = 30000;
    const std::string list = test::folderChainList(rows);
    const fs::path path = file("Chains.efu", list);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<Outcome> got;
            coordinator->importCatalog(path, [&](Outcome o) { got = std::move(o); });
            rlimit before{};
            ::getrlimit(RLIMIT_DATA, &before);
            rlimit limited = before;
            limited.rlim_cur = dataSegmentBytes() + 3 * list.size();
            ::setrlimit(RLIMIT_DATA, &limited);
            queues.drainAll();
            ::setrlimit(RLIMIT_DATA, &before);
            settle();
            const auto* imported = got ? std::get_if<Imported>(&*got) : nullptr;
            const CatalogEntry* entry = imported ? library.entry(imported->id) : nullptr;
            if (entry && entry->info.folderCount == 27 * rows + 1 && entry->info.fileCount == rows)
                std::_Exit(0);
            if (const auto* failed = got ? std::get_if<Failed>(&*got) : nullptr)
                std::fprintf(stderr, "%s\n", failed->message.c_str());
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// An EFU import keeps the archive import's reserve of free space, judged before a byte of
// the index is written, and says so in the same words.
TEST_F(CatalogTransfers, AnEFUImportLeavesTheFreeSpaceReserve) {
    test::SmallTmpfs disk(8 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs: " << std::strerror(disk.error());
    fs::create_directory_symlink(disk.path(), temporary);
    const Outcome outcome = importNow(file("photos.efu", photosList));
    ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
    const std::string& message = std::get<Failed>(outcome).message;
    EXPECT_TRUE(
        message.starts_with("Couldn\u2019t import \u201Cphotos.efu\u201D: there\u2019s only "))
        << message;
    EXPECT_TRUE(message.ends_with("(Ulmaro always leaves 268.4 MB free).")) << message;
    EXPECT_TRUE(fs::is_empty(disk.path()));
    EXPECT_TRUE(library.entries().empty());
}

// An export reads the catalog where it stands and writes only the archive: a full data
// folder does not stop it, a destination name as long as a folder takes is fine, and a full
// destination is told as what it is.
TEST_F(CatalogTransfers, AnExportNeedsRoomOnlyAtItsDestination) {
    drive("U1");
    keep(info("DISK", "U1"));
    test::SmallTmpfs data(256 << 10);
    if (!data.mounted()) GTEST_SKIP() << "no tmpfs: " << std::strerror(data.error());
    data.fill();
    test::ScopedEnv fullData{"XDG_DATA_HOME", data.path().string()};

    const fs::path out = dir / "out";
    fs::create_directories(out);
    const fs::path longest = out / (std::string(255 - 14, 'n') + ".ulmarocatalog");
    EXPECT_EQ(exportNow("DISK", longest), std::nullopt);
    EXPECT_EQ(CatalogArchive::listEntries(longest).size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

    test::SmallTmpfs full(64 << 10);
    ASSERT_TRUE(full.mounted());
    full.fill();
    EXPECT_EQ(exportNow("DISK", full / "Disk.ulmarocatalog"),
              "Couldn\u2019t export the catalog: No space left on device");
    EXPECT_FALSE(fs::exists(full / "Disk.ulmarocatalog"));
}

// An export cut by a kill leaves only its own temporary beside its destination, under the
// name exports give theirs, held by no one: the next export into that folder removes it, and
// the temporary libzip once made beside it too.
TEST_F(CatalogTransfers, WhatAKilledExportLeftGoesWithTheNextExportThere) {
    drive("U1");
    keep(info("DISK", "U1"));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        faultPoint = [](std::string_view point) {
            if (point == "export: writing") std::_Exit(9);
        };
        coordinator = make();
        exportNow("DISK", out / "Disk.ulmarocatalog");
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "never wrote";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".ulmaro-export-")) << left[0];
    std::ofstream(out / (left[0] + ".Ab3dE9")) << "libzip's";

    EXPECT_EQ(exportNow("DISK", out / "Again.ulmarocatalog"), std::nullopt);
    left.clear();
    for (const auto& entry : fs::directory_iterator(out))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Again.ulmarocatalog"});
}

TEST_F(CatalogTransfers, AnArchiveComesBackUnderANewIdAndReplacesOrKeepsTheOriginal) {
    const MountedVolume disk = drive("U1");
    CatalogInfo kept = info("OLD-ID", "U1");
    kept.name = "Disk";
    keep(kept);
    const fs::path archive = dir / "out" / "Disk.ulmarocatalog";
    fs::create_directories(archive.parent_path());
    EXPECT_EQ(exportNow("OLD-ID", archive), std::nullopt);
    EXPECT_EQ(exportNow("NOT-THERE", dir / "out" / "x.ulmarocatalog")
                  .value_or("")
                  .rfind("Couldn\u2019t export the catalog: ", 0),
              0u);

    // Keep, then replace with a Trash that refuses, then replace.
    Outcome outcome = importNow(archive);
    ASSERT_TRUE(std::holds_alternative<Conflict>(outcome));
    EXPECT_EQ(std::get<Conflict>(outcome).existingName, "Disk");
    EXPECT_EQ(coordinator->resolve(std::get<Conflict>(outcome).pending, false),
              Outcome(Failed{""}));
    EXPECT_TRUE(temporaryIsEmpty());

    trashWorks = false;
    outcome = importNow(archive);
    EXPECT_EQ(coordinator->resolve(std::get<Conflict>(outcome).pending, true),
              Outcome(Failed{"Imported, but couldn\u2019t move the old catalog to the Trash."}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Disk", "Disk"}));
    EXPECT_NE(library.entry("OLD-ID"), nullptr);
    std::string newer;
    for (const auto& entry : library.entries())
        if (entry.id() != "OLD-ID") newer = entry.id();

    trashWorks = true;
    ASSERT_TRUE(coordinator->forget(newer));
    outcome = importNow(archive);
    const Outcome replaced = coordinator->resolve(std::get<Conflict>(outcome).pending, true);
    ASSERT_TRUE(std::holds_alternative<Imported>(replaced));
    const std::string id = std::get<Imported>(replaced).id;
    EXPECT_NE(id, "OLD-ID");
    EXPECT_EQ(library.entry("OLD-ID"), nullptr);
    ASSERT_NE(library.entry(id), nullptr);
    EXPECT_EQ(library.entry(id)->info.name, "Disk");
    EXPECT_EQ(library.entry(id)->currentRoot, disk.mountPath) << "found on its drive";
    EXPECT_TRUE(temporaryIsEmpty());

    // Once forgotten, the archive installs at once, again under a new ID.
    ASSERT_TRUE(coordinator->forget(id));
    const Outcome back = importNow(archive);
    ASSERT_TRUE(std::holds_alternative<Imported>(back));
    EXPECT_NE(std::get<Imported>(back).id, "OLD-ID");
}

TEST_F(CatalogTransfers, AFailingInstallLeavesNeitherFolder) {
    // The index is missing from the unpacked folder: the move fails.
    fs::create_directories(temporary / "unpacked");
    CatalogInfo listed = info("X", "efu:1", "", CatalogInfo::Kind::efu);
    const Outcome noIndex = coordinator->install({listed, temporary / "unpacked"});
    ASSERT_TRUE(std::holds_alternative<Failed>(noIndex));
    EXPECT_TRUE(std::get<Failed>(noIndex).message.starts_with(
        "Couldn\u2019t save the imported catalog: No such file or directory"));
    EXPECT_FALSE(fs::exists(temporary / "unpacked"));
    EXPECT_TRUE(!fs::exists(layout.root()) || fs::is_empty(layout.root()));

    // A catalogs folder that a regular file stands in the way of.
    fs::remove_all(layout.root());
    std::ofstream(layout.root()) << "not a folder";
    const Outcome blocked = importNow(file("list.efu", photosList));
    ASSERT_TRUE(std::holds_alternative<Failed>(blocked));
    EXPECT_TRUE(
        std::get<Failed>(blocked).message.starts_with("Couldn\u2019t save the imported catalog: "));
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_TRUE(fs::is_regular_file(layout.root()));
}

// A kill between the steps of an install, on one file system or across two, leaves a whole
// catalog or nothing that the next start does not sweep: then every folder of the catalogs
// root is a catalog of the library, and the temporary folder is empty.
TEST_F(CatalogTransfers, AKillDuringAnInstallLeavesACatalogOrNothingOnceStarted) {
    test::SmallTmpfs other(512 << 20);
    struct Case {
        const char* point;
        bool acrossFileSystems;
        std::size_t listed;
    };
    const Case cases[] = {
        {"install: whole, not in place", false, 0},
        {"install: in place", false, 1},
        {"install: copied, without its info", true, 0},
        {"install: in place", true, 1},
    };
    const fs::path list = file("Photos.efu", photosList);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + (c.acrossFileSystems ? ", across" : ""));
        if (c.acrossFileSystems && !other.mounted()) {
            std::cerr << "no second file system: " << std::strerror(other.error()) << "\n";
            continue;
        }
        fs::remove_all(layout.root());
        fs::remove_all(temporary);
        if (c.acrossFileSystems) fs::create_directory_symlink(other.path(), temporary);
        library.reloadAll();

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            faultPoint = [&](std::string_view point) {
                if (point == c.point) std::_Exit(9); // as a kill -9 would, nothing unwound
            };
            coordinator = make();
            importNow(list);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "never reached";

        coordinator = make();
        coordinator->start();
        std::size_t folders = 0;
        fs::create_directories(layout.root());
        for (const auto& entry : fs::directory_iterator(layout.root())) {
            ++folders;
            EXPECT_NE(library.entry(entry.path().filename().string()), nullptr)
                << entry.path().filename() << " is no catalog";
        }
        EXPECT_EQ(folders, c.listed);
        EXPECT_EQ(library.entries().size(), c.listed);
        if (c.listed > 0) {
            EXPECT_EQ(library.entries().front().info.fileCount, 2);
        }
        EXPECT_TRUE(temporaryIsEmpty());
        if (c.acrossFileSystems) fs::remove(temporary);
    }
}

// A first scan cut short leaves its catalog's folder without "info.json": start removes
// it, and every folder that has one stays, a damaged one too.
TEST_F(CatalogTransfers, StartSweepsCatalogFoldersWithoutTheirInfo) {
    fs::create_directories(layout.directory("CUT-SCAN"));
    std::ofstream(layout.markerURL("CUT-SCAN"));
    std::ofstream(layout.directory("CUT-SCAN") / "index.bin.staging") << "half";
    fs::create_directories(layout.directory("EMPTY"));
    keep(info("KEPT", "U1"));
    fs::create_directories(layout.directory("DAMAGED"));
    std::ofstream(layout.infoURL("DAMAGED")) << "{";
    std::ofstream(layout.root() / "stray-file") << "x";
    coordinator->start();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(layout.root()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"DAMAGED", "KEPT", "stray-file"}));
    EXPECT_EQ(library.entries().size(), 2u);
}

TEST_F(CatalogTransfers, OverlappingTransfersKeepTheFlagUpUntilTheLastEnds) {
    std::vector<bool> seen;
    const Subscription watching =
        coordinator->observeIsTransferring([&](const bool& on) { seen.push_back(on); });
    int answered = 0;
    coordinator->importCatalog(file("a.efu", photosList), [&](Outcome) { ++answered; });
    coordinator->importCatalog(file("b.efu", "Filename\n\"D:\\x\"\n"),
                               [&](Outcome) { ++answered; });
    EXPECT_EQ(coordinator->transfers(), 2);
    EXPECT_TRUE(coordinator->isTransferring());

    // The first one ends; the second is still under way.
    std::vector<std::shared_ptr<ManualSerialQueue>> transfers;
    for (const auto& queue : queues.queues())
        if (queue->label() == "app.ulmaro.catalog-transfer") transfers.push_back(queue);
    ASSERT_EQ(transfers.size(), 2u);
    transfers[0]->drain();
    mainQueue.drain();
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(coordinator->isTransferring());
    transfers[1]->drain();
    mainQueue.drain();
    EXPECT_EQ(answered, 2);
    EXPECT_FALSE(coordinator->isTransferring());
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, false}));
}

TEST_F(CatalogTransfers, StartSweepsWhatEarlierLaunchesLeftInTheTemporaryFolder) {
    fs::create_directories(temporary / "efu-import-OLD" / "deep");
    std::ofstream(temporary / "catalog-export-OLD.zip") << "x";
    coordinator->start();
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(fs::is_empty(temporary));

    // An import unanswered when the coordinator goes leaves nothing either.
    coordinator->importCatalog(file("late.efu", photosList), [](Outcome) { FAIL(); });
    queues.drainAll();
    EXPECT_FALSE(fs::is_empty(temporary));
    coordinator.reset();
    mainQueue.drain();
    EXPECT_TRUE(fs::is_empty(temporary));
}

} // namespace
} // namespace ulmaro
