/*
 * Tests a directory scanner that walks a folder tree into an IndexBuilder of FileRecords, where
 * each record names its parent by id and the walk's entries follow a chain of records for the
 * root's own path. The helpers rebuild each record's full path by following parentID up to
 * rootParentID. Tests then compare scans either as path-to-flags maps or as ordered path lists
 * checked against expectedOrder, which recomputes the walk with readdir. The cases cover the root
 * chain, flags from type and name, folders recorded but not entered, and record order under
 * threads. They also cover descriptor limits, paths past PATH_MAX, injected open and read errors,
 * cancellation, throwing callbacks, progress reports and configuration clamping.
 */
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "UlmaroKit/Scanning/DirectoryScannerEntries.h"
#include "support/DeepTree.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Short names for the flags used in expectations; noFlags is the value-initialized empty set,
// compared through rawValue like the rest.
constexpr RecordFlags dirFlag = RecordFlags::isDirectory;
constexpr RecordFlags hidden = RecordFlags::isHidden;
constexpr RecordFlags symlink = RecordFlags::isSymlink;
constexpr RecordFlags app = RecordFlags::isApp;
constexpr RecordFlags noFlags{};

// Written with append: GCC 12 warns falsely about "x" + std::to_string(i).
std::string numbered(std::string_view prefix, int i) {
    // For example, numbered("mid", 2) gives "mid2"; makeTree and the deep-level test name their
    // folders this way.
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}

void touch(const fs::path& path) {
    // Writes one byte so the file exists; the temporary stream closes at the end of the statement,
    // before the scan runs.
    std::ofstream(path).put('x');
}

// Every scanner built here has a progress interval of 0, and its home defaults to a path outside
// every test tree, so home-based denial counts stay at zero unless a test passes a home.
DirectoryScanner scannerFor(int seedDepth, std::string home = "/nonexistent-home",
                            ScanPolicy::PathSet excluded = {}) {
    DirectoryScanner scanner(ScanPolicy(std::move(excluded)), seedDepth, 0, std::move(home));
    // Sets an empty mount-point list, so only the excluded paths and name rules refuse folders
    // unless a test sets mount points itself.
    scanner.setUnenterableMountPoints({});
    return scanner;
}

// Rebuilds an absolute path by collecting names leaf-first while the record has a parent, then
// joining them in reverse. The top record's own name is never used: with chain ids 0 "/", 1 "tmp",
// 2 "x", id 2 gives ["x", "tmp"] and so "/tmp/x".
std::string pathOf(const IndexBuilder& builder, std::uint32_t id) {
    std::vector<std::string_view> names;
    for (; builder.records[id].parentID != FileRecord::rootParentID;
         id = builder.records[id].parentID)
        names.push_back(builder.nameBytes(id));
    // Only the top record has no parent, so it maps to "/".
    if (names.empty()) return "/";
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path.append("/").append(*it);
    return path;
}

// Every record below the chain, as "path flags".
std::map<std::string, std::uint8_t> entriesOf(const ScanResult& result) {
    // Because std::map orders by path, two scans compare equal when they hold the same paths with
    // the same flags, whatever order their records were written in.
    std::map<std::string, std::uint8_t> entries;
    for (std::uint32_t id = 0; id < result.builder.count(); ++id)
        entries[pathOf(result.builder, id)] = result.builder.records[id].flags.rawValue;
    return entries;
}

std::uint8_t flagsAt(const ScanResult& result, const fs::path& path) {
    auto entries = entriesOf(result);
    auto it = entries.find(path.string());
    // 0xFF stands for a path with no record, so a missing entry fails any flag expectation that
    // differs from it.
    return it == entries.end() ? 0xFF : it->second;
}

bool recorded(const ScanResult& result, const fs::path& path) {
    return entriesOf(result).contains(path.string());
}

// The record order, computed the plain way: the first `seedDepth` levels breadth-first,
// then each folder below them depth-first with a stack. Folders are listed with readdir.
std::vector<std::string> expectedOrder(const std::string& root, int seedDepth) {
    std::vector<std::string> order;
    // Lists one folder: every entry except . and .. is appended to order in readdir's order. Only
    // entries whose d_type is DT_DIR and whose name doesn't end in .noindex are returned for
    // descent, so symlinks, which report DT_LNK, are never followed. A folder that fails to open
    // adds nothing.
    auto read = [&](const std::string& path) {
        std::vector<std::string> subdirectories;
        DIR* d = ::opendir(path.c_str());
        if (d == nullptr) return subdirectories;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            order.push_back(path + "/" + name);
            if (e->d_type == DT_DIR && !name.ends_with(".noindex"))
                subdirectories.push_back(path + "/" + name);
        }
        ::closedir(d);
        return subdirectories;
    };
    // Breadth-first over seedDepth levels: each pass reads every folder of the level and gathers
    // the next. With seedDepth 0 the loop doesn't run and the root itself is walked depth-first.
    std::vector<std::string> frontier{root};
    for (int level = 0; level < seedDepth && !frontier.empty(); ++level) {
        std::vector<std::string> next;
        for (const std::string& d : frontier) {
            auto subdirectories = read(d);
            next.insert(next.end(), subdirectories.begin(), subdirectories.end());
        }
        frontier = std::move(next);
    }
    // Each folder left on the frontier is walked depth-first in frontier order; subfolders are
    // pushed in read order and popped from the back, so the last one read is entered first.
    for (const std::string& top : frontier) {
        std::vector<std::string> stack{top};
        while (!stack.empty()) {
            std::string d = stack.back();
            stack.pop_back();
            auto subdirectories = read(d);
            stack.insert(stack.end(), subdirectories.begin(), subdirectories.end());
        }
    }
    return order;
}

// Skips the chain records, so only entries found by the walk are compared.
std::vector<std::string> actualOrder(const ScanResult& result, std::size_t chainLength) {
    std::vector<std::string> order;
    for (std::uint32_t id = static_cast<std::uint32_t>(chainLength); id < result.builder.count();
         ++id)
        order.push_back(pathOf(result.builder, id));
    return order;
}

// Counts path elements including the leading "/", which matches the chain from record 0 through
// the root: "/a/b" gives 3.
std::size_t chainLengthOf(const fs::path& root) {
    return static_cast<std::size_t>(std::distance(root.begin(), root.end()));
}

// Counts entries in /proc/self/fd. The iterator's own descriptor is included in every reading, so
// two readings still compare.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A few levels of folders of uneven size and depth.
void makeTree(const fs::path& root) {
    for (int a = 0; a < 4; ++a) {
        fs::path top = root / numbered("top", a);
        fs::create_directories(top);
        touch(top / "file.txt");
        for (int b = 0; b < a * 2; ++b) {
            fs::path mid = top / numbered("mid", b);
            fs::create_directories(mid / "deep" / "deeper" / "deepest");
            touch(mid / "deep" / "deeper" / "deepest" / "leaf");
            for (int c = 0; c < b; ++c)
                touch(mid / numbered("f", c));
        }
    }
    fs::create_directories(root / "skip.noindex" / "inner");
    fs::create_directories(root / ".hidden" / "x");
}

TEST(DirectoryScanner, RootChainForANestedRoot) {
    TempDir tmp;
    fs::create_directories(tmp / "Users" / "me" / "sub");
    touch(tmp / "Users" / "me" / "a.txt");
    const fs::path root = tmp / "Users" / "me";
    // The trailing slash must not add an empty chain record: the chain still ends at "me".
    ScanResult result = scannerFor(3).scan(root.string() + "/", 0);

    const std::size_t chain = chainLengthOf(root);
    const IndexBuilder& b = result.builder;
    // Two walked entries below the chain: sub and a.txt.
    ASSERT_EQ(b.count(), chain + 2);
    EXPECT_EQ(b.nameBytes(0), "");
    EXPECT_EQ(b.records[0].parentID, FileRecord::rootParentID);
    // Each chain record points to the one before it and is a directory.
    for (std::uint32_t id = 1; id < chain; ++id) {
        EXPECT_EQ(b.records[id].parentID, id - 1);
        EXPECT_EQ(b.records[id].flags, dirFlag);
    }
    EXPECT_EQ(b.nameBytes(static_cast<std::uint32_t>(chain - 1)), "me");
    EXPECT_EQ(pathOf(b, static_cast<std::uint32_t>(chain - 1)), root.string());
    for (std::size_t id = chain; id < b.count(); ++id)
        EXPECT_EQ(b.records[id].parentID, chain - 1);
    // entriesScanned counts only walked entries, not chain records.
    EXPECT_EQ(result.entriesScanned, 2);
    EXPECT_EQ(result.directoriesDenied, 0);
    EXPECT_EQ(result.rootError, 0);
    EXPECT_FALSE(result.cancelled);
}

TEST(DirectoryScanner, RootChainForTheWholeDiskIsRecordZero) {
    // Stopped before the first folder: only the chain is left, and for "/" that is record 0.
    ScanResult result = scannerFor(3).scan("/", 7, nullptr, [] { return false; });
    ASSERT_EQ(result.builder.count(), 1u);
    EXPECT_EQ(result.builder.records[0].parentID, FileRecord::rootParentID);
    EXPECT_EQ(result.builder.records[0].flags, dirFlag);
    // The volume index passed to scan, 7 here, is stored on the records.
    EXPECT_EQ(result.builder.records[0].volumeIndex, 7);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.entriesScanned, 0);
}

TEST(DirectoryScanner, RelativeRootsAreMadeAbsolute) {
    TempDir tmp;
    fs::create_directories(tmp / "a" / "b");
    touch(tmp / "a" / "b" / "f");
    const fs::path old = fs::current_path();
    // Relative roots resolve against the working directory, so it is changed around both scans and
    // restored before the assertions.
    fs::current_path(tmp / "a");
    ScanResult dot = scannerFor(3).scan(".", 0);
    ScanResult up = scannerFor(3).scan("b/../b/", 0);
    fs::current_path(old);
    EXPECT_TRUE(recorded(dot, tmp / "a" / "b" / "f"));
    EXPECT_TRUE(recorded(up, tmp / "a" / "b" / "f"));
    // Normalization is lexical: y needn't exist, and ., .., repeated slashes and the trailing
    // slash all go.
    EXPECT_EQ(DirectoryScanner::absoluteRoot("/x/./y/../z//"), "/x/z");
    // "/" stays "/" rather than becoming empty.
    EXPECT_EQ(DirectoryScanner::absoluteRoot("/"), "/");
}

TEST(DirectoryScanner, FlagsFromTypeAndName) {
    TempDir tmp;
    const fs::path r = tmp.path();
    fs::create_directories(r / ".git" / "objects");
    touch(r / ".DS_Store");
    fs::create_directories(r / "target" / "inside");
    fs::create_directory_symlink(r / "target", r / "link");
    fs::create_symlink(r / "nowhere", r / ".hiddenlink");
    fs::create_directories(r / "Xcode.app" / "Contents");
    touch(r / "notes.app");
    touch(r / ".app");
    fs::create_directories(r / "share" / "applications");
    touch(r / "share" / "applications" / "editor.desktop");
    touch(r / "share" / "editor.desktop");
    touch(r / "Tool.AppImage");
    ::mkfifo((r / "pipe").c_str(), 0600);

    // seedDepth 1: the root's level is read breadth-first, and everything below it depth-first.
    ScanResult result = scannerFor(1).scan(r.string(), 0);
    EXPECT_EQ(flagsAt(result, r / ".git"), (dirFlag | hidden).rawValue);
    EXPECT_TRUE(recorded(result, r / ".git" / "objects"));
    EXPECT_EQ(flagsAt(result, r / ".DS_Store"), hidden.rawValue);
    // A symlink to a folder gets only the symlink flag, not the directory flag, and the next check
    // shows it is not followed.
    EXPECT_EQ(flagsAt(result, r / "link"), symlink.rawValue);
    EXPECT_FALSE(recorded(result, r / "link" / "inside"));
    EXPECT_EQ(flagsAt(result, r / ".hiddenlink"), (symlink | hidden).rawValue);
    EXPECT_EQ(flagsAt(result, r / "Xcode.app"), (dirFlag | app).rawValue);
    EXPECT_EQ(flagsAt(result, r / "Xcode.app" / "Contents"), dirFlag.rawValue);
    EXPECT_EQ(flagsAt(result, r / "notes.app"), app.rawValue);
    // A lone ".app" is hidden but not an app: its dot is a leading dot, not an extension.
    EXPECT_EQ(flagsAt(result, r / ".app"), hidden.rawValue);
    // The same .desktop name is an app inside share/applications, but not directly inside share.
    EXPECT_EQ(flagsAt(result, r / "share" / "applications" / "editor.desktop"), app.rawValue);
    EXPECT_EQ(flagsAt(result, r / "share" / "editor.desktop"), noFlags.rawValue);
    EXPECT_EQ(flagsAt(result, r / "Tool.AppImage"), app.rawValue);
    // A FIFO gets no flags at all.
    EXPECT_EQ(flagsAt(result, r / "pipe"), noFlags.rawValue);
    // No sizes or modification times are read: every record keeps 0 for both.
    for (const FileRecord& record : result.builder.records) {
        EXPECT_EQ(record.size, 0u);
        EXPECT_EQ(record.mtime, 0u);
    }
}

TEST(DirectoryScanner, RefusedFoldersAreRecordedButNotEntered) {
    TempDir tmp;
    const fs::path r = tmp.path();
    // Each of these is refused by the excluded set, a name suffix rule or the mount-point list;
    // "open" is the control that must be entered.
    for (const char* name : {"excluded", "Photos.noindex", "Backups.backupdb", "Disk.sparsebundle",
                             "2024-01-31-123456.backup", "mounted", "open"})
        fs::create_directories(r / name / "inner");
    // seedDepth 0, so the root is walked depth-first from the start.
    DirectoryScanner scanner = scannerFor(0, "/none", {(r / "excluded").string()});
    scanner.setUnenterableMountPoints({(r / "mounted").string()});
    ScanResult result = scanner.scan(r.string(), 0);
    for (const char* name : {"excluded", "Photos.noindex", "Backups.backupdb", "Disk.sparsebundle",
                             "2024-01-31-123456.backup", "mounted"}) {
        // A refused folder keeps a plain directory record with no extra flag.
        EXPECT_EQ(flagsAt(result, r / name), dirFlag.rawValue) << name;
        EXPECT_FALSE(recorded(result, r / name / "inner")) << name;
    }
    EXPECT_TRUE(recorded(result, r / "open" / "inner"));

    // The root itself is never tested: an excluded root is walked.
    ScanResult excludedRoot =
        scannerFor(3, "/none", {(r / "excluded").string()}).scan((r / "excluded").string(), 0);
    EXPECT_TRUE(recorded(excludedRoot, r / "excluded" / "inner"));
}

// Names holding arbitrary high bytes must round-trip byte for byte through the builder and pathOf.
TEST(DirectoryScanner, NamesAreBytes) {
    TempDir tmp;
    const fs::path r = tmp.path();
    const std::string latin1 = "caf\xe9";
    fs::create_directories(r / latin1 / "inner");
    touch(r / latin1 / "inner" / "f\xff");
    ScanResult result = scannerFor(0).scan(r.string(), 0);
    EXPECT_EQ(flagsAt(result, r / latin1 / "inner"), dirFlag.rawValue);
    EXPECT_EQ(flagsAt(result, r / latin1 / "inner" / "f\xff"), noFlags.rawValue);
}

TEST(DirectoryScanner, LongNamesAreCutButEnteredByTheirFullName) {
    // Linux file systems cap names at 255 bytes, so this feeds the scanner's entry list.
    DirectoryEntries entries;
    entries.start("r");
    const std::string longName(300, 'n');
    entries.add("first", EntryKind::regularFile);
    entries.add(longName, EntryKind::directory);
    // A 255-byte name is exactly at the cap and is kept whole.
    entries.add(std::string(255, 'm'), EntryKind::directory);

    std::vector<std::pair<std::string, RecordFlags>> packed;
    DirectoryEntries::forEach(entries.packed(), [&](std::string_view name, RecordFlags flags) {
        packed.emplace_back(std::string(name), flags);
    });
    ASSERT_EQ(packed.size(), 3u);
    // The packed copy of the 300-byte name is cut to its first 255 bytes, yet still flagged as a
    // directory.
    EXPECT_EQ(packed[1].first, longName.substr(0, 255));
    EXPECT_EQ(packed[1].second, dirFlag);
    EXPECT_EQ(packed[2].first.size(), 255u);
    // nameBytes sums the packed lengths: 5 for "first", 255 for the cut name, 255 for the capped
    // one, 515 in all.
    EXPECT_EQ(entries.nameBytes(), 5u + 255 + 255);
    ASSERT_EQ(entries.subdirectories().size(), 2u);
    // Subdirectories keep their index in the packed list (1 for the long name), and fullName
    // returns the uncut 300-byte name, so the folder can still be opened.
    EXPECT_EQ(entries.subdirectories()[0].index, 1u);
    EXPECT_EQ(DirectoryEntries::fullName(entries.subdirectories()[0], entries.packed().data()),
              longName);
    EXPECT_EQ(DirectoryEntries::fullName(entries.subdirectories()[1], entries.packed().data()),
              std::string(255, 'm'));
}

TEST(DirectoryScanner, DescentRuleLooksAtThePathOnlyWhenTheNameCouldMatch) {
    const ScanPolicy policy(ScanPolicy::PathSet{"/r/skip"});
    const ScanPolicy::PathSet mounts{"/r/proc"};
    const DescentRule rule(policy, mounts, "/r");
    int built = 0;
    // Each path factory counts its calls, so the test can tell whether mayEnter built the full
    // path.
    auto path = [&](std::string p) {
        return [&built, p] {
            ++built;
            return p;
        };
    };
    EXPECT_TRUE(rule.mayEnter("other", path("/r/other")));
    // An ordinary name matches no excluded or mount-point leaf, so the path is never built.
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(rule.mayEnter("skip", path("/r/skip")));
    EXPECT_FALSE(rule.mayEnter("proc", path("/r/proc")));
    // Same name but a different path: the name could match, yet the full path isn't /r/skip, so
    // the folder is entered.
    EXPECT_TRUE(rule.mayEnter("skip", path("/r/a/skip")));
    // A .noindex folder is refused by its name.
    EXPECT_FALSE(rule.mayEnter("x.noindex", path("/r/x.noindex")));
    // A base path with a .noindex component makes mayEnter refuse even an ordinary name.
    const DescentRule underNoIndex(policy, mounts, "/r/y.noindex/z");
    EXPECT_FALSE(underNoIndex.mayEnter("other", path("/r/y.noindex/z/other")));
}

TEST(DirectoryScanner, RecordOrderFollowsTheTreeNotTheThreads) {
    TempDir tmp;
    const fs::path r = tmp / "root";
    makeTree(r);
    std::set<std::map<std::string, std::uint8_t>> sets;
    // Three runs per seed depth: threads may finish in any order, but records must follow
    // expectedOrder exactly.
    for (int seedDepth : {0, 1, 2, 3, 5}) {
        const std::vector<std::string> expected = expectedOrder(r.string(), seedDepth);
        for (int run = 0; run < 3; ++run) {
            ScanResult result = scannerFor(seedDepth).scan(r.string(), 0);
            ASSERT_EQ(actualOrder(result, chainLengthOf(r)), expected)
                << "seed depth " << seedDepth;
            // A parent's record always comes before its children's.
            for (std::uint32_t id = 1; id < result.builder.count(); ++id)
                ASSERT_LT(result.builder.records[id].parentID, id);
            sets.insert(entriesOf(result));
        }
    }
    // All fifteen scans (five depths times three runs) hold the same paths with the same flags.
    EXPECT_EQ(sets.size(), 1u);
}

// A scan under a descriptor limit that lets it keep only three folders open; `before` is
// the number open before it.
ScanResult scanWithFewDescriptors(const fs::path& root, std::size_t before) {
    rlimit old{};
    if (::getrlimit(RLIMIT_NOFILE, &old) != 0)
        throw std::system_error(errno, std::generic_category());
    rlimit few = old;
    // Allows 70 descriptors beyond those already open, and never raises the current limit.
    few.rlim_cur = std::min<rlim_t>(old.rlim_cur, before + 70);
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
        throw std::system_error(errno, std::generic_category());
    ScanResult result = scannerFor(3).scan(root.string(), 0);
    ::setrlimit(RLIMIT_NOFILE, &old);
    return result;
}

TEST(DirectoryScanner, WorksWithFewDescriptorsAndLeavesNoneOpen) {
    TempDir tmp;
    const fs::path r = tmp / "root";
    makeTree(r);
    fs::path deep = r;
    // A level whose sides are read before its next level waits for them while the walk
    // goes deep: more folders wait at once than descriptors may be kept, so some open by
    // their whole path.
    for (int i = 0; i < 40; ++i) {
        // Each of 40 levels gets side folders a, b and c plus one level folder, and deep moves
        // into that level folder.
        for (const char* side : {"a", "b", "c"})
            fs::create_directories(deep / numbered(side, i));
        fs::create_directories(deep /= numbered("level", i));
    }
    const std::vector<std::string> expected = expectedOrder(r.string(), 3);
    const std::size_t before = openDescriptors();

    const ScanResult result = scanWithFewDescriptors(r, before);

    EXPECT_EQ(actualOrder(result, chainLengthOf(r)), expected);
    EXPECT_EQ(result.directoriesDenied, 0);
    // The scan has closed every descriptor it opened.
    EXPECT_EQ(openDescriptors(), before);
}

// Past PATH_MAX no folder opens by its whole path in one call. With few descriptors the
// walk must still reach the deepest folders, relative to what it can open.
TEST(DirectoryScanner, FoldersPastPathMaxAreListedWithFewDescriptors) {
    TempDir tmp;
    const fs::path r = tmp / "root";
    // 30 levels of 200-byte names, three folders beside each: about 6,000 bytes deep.
    const std::string deepest = test::makeDeepChain(r, 30, 200, 3);
    // Guards that the chain really exceeds PATH_MAX, or the test would prove nothing.
    ASSERT_GT(deepest.size(), std::size_t{PATH_MAX});
    ASSERT_TRUE(test::makeFileIn(r, deepest, "leaf.txt"));
    const std::size_t before = openDescriptors();

    const ScanResult result = scanWithFewDescriptors(r, before);

    EXPECT_EQ(result.directoriesDenied, 0);
    const std::vector<std::string> order = actualOrder(result, chainLengthOf(r));
    // The leaf in the deepest folder is recorded, so the walk went past PATH_MAX.
    EXPECT_NE(std::find(order.begin(), order.end(), deepest + "/leaf.txt"), order.end());
    EXPECT_EQ(openDescriptors(), before);
    test::removeDeepTree(r);
}

TEST(DirectoryScanner, UnreadableFoldersAreCountedAndClassified) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    std::vector<std::string> inHomeEperm;
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(home / numbered("p", i) / "never");
        inHomeEperm.push_back((home / numbered("p", i)).string());
    }
    fs::create_directories(home / "acces");
    fs::create_directories(tmp / "outside");
    fs::create_directories(tmp / "homeless"); // shares the home's prefix, is not in it
    DirectoryScanner scanner = scannerFor(1, home.string() + "/");
    // The hook returns an errno for a folder being opened, or 0 to let it open. acces gets EACCES,
    // outside and homeless get EPERM, and each home/p folder gets EPERM, while its "never"
    // subfolder would open.
    scanner.setFaultInjection({.openError = [&](std::string_view path) {
        if (path.ends_with("/acces")) return EACCES;
        if (path.ends_with("/outside") || path.ends_with("/homeless")) return EPERM;
        if (path.find("/home/p") != std::string_view::npos && !path.ends_with("never"))
            return EPERM;
        return 0;
    }});
    ScanResult result = scanner.scan(tmp.path().string(), 0);
    // 23 denials: the 20 p folders, plus acces, outside and homeless.
    EXPECT_EQ(result.directoriesDenied, 23);
    // Only the 20 EPERM folders under home count here: homeless is outside home despite the shared
    // prefix, and acces's EACCES isn't counted, though it sits in home.
    EXPECT_EQ(result.directoriesDeniedInHome, 20);
    ASSERT_EQ(result.deniedPathsInHome.size(), DirectoryScanner::deniedSampleCap);
    // The sample keeps the folders in the order the walk meets them, whatever the threads
    // did: below the seeded levels a folder's subfolders are met from the last read to the
    // first, so here in the reverse of their records' order.
    std::vector<std::string> met;
    // Inserting at the front reverses record order, giving the order the walk met these folders.
    for (std::uint32_t id = 0; id < result.builder.count(); ++id) {
        std::string path = pathOf(result.builder, id);
        if (std::find(inHomeEperm.begin(), inHomeEperm.end(), path) != inHomeEperm.end())
            met.insert(met.begin(), path);
    }
    // Keeps the first deniedSampleCap, as the scanner's sample does.
    met.resize(DirectoryScanner::deniedSampleCap);
    EXPECT_EQ(result.deniedPathsInHome, met);
    EXPECT_FALSE(recorded(result, home / "p0" / "never"));
    // Only EPERM counts as a fixable denial.
    EXPECT_TRUE(DirectoryScanner::isFixableDenial(EPERM));
    EXPECT_FALSE(DirectoryScanner::isFixableDenial(EACCES));
}

TEST(DirectoryScanner, AReadErrorMidListingCountsAsUnreadable) {
    TempDir tmp;
    fs::create_directories(tmp / "bad");
    touch(tmp / "bad" / "kept");
    DirectoryScanner scanner = scannerFor(0);
    scanner.setFaultInjection(
        {.readError = [](std::string_view path) { return path.ends_with("/bad") ? EIO : 0; }});
    ScanResult result = scanner.scan(tmp.path().string(), 0);
    EXPECT_EQ(result.directoriesDenied, 1);
    EXPECT_TRUE(recorded(result, tmp / "bad" / "kept"));
    EXPECT_EQ(result.rootError, 0);
}

TEST(DirectoryScanner, AnUnreadableRootIsReported) {
    TempDir tmp;
    ScanResult missing = scannerFor(3).scan((tmp / "missing").string(), 0);
    EXPECT_EQ(missing.rootError, ENOENT);
    // The chain for the missing root is still built, through "missing" itself, and the root counts
    // as one denial.
    EXPECT_EQ(missing.builder.count(), chainLengthOf(tmp / "missing"));
    EXPECT_EQ(missing.entriesScanned, 0);
    EXPECT_EQ(missing.directoriesDenied, 1);

    touch(tmp / "file");
    // A file given as root reports ENOTDIR.
    EXPECT_EQ(scannerFor(3).scan((tmp / "file").string(), 0).rootError, ENOTDIR);

    fs::create_directories(tmp / "dir");
    touch(tmp / "dir" / "f");
    DirectoryScanner failing = scannerFor(3);
    // Every listing fails, so the root's own read error comes back as rootError.
    failing.setFaultInjection({.readError = [](std::string_view) { return EIO; }});
    EXPECT_EQ(failing.scan((tmp / "dir").string(), 0).rootError, EIO);
}

TEST(DirectoryScanner, CancellingKeepsWhatWasRead) {
    TempDir tmp;
    makeTree(tmp / "root");
    const std::size_t before = openDescriptors();
    std::atomic<int> asked{0};
    // The callback allows three calls and refuses from the fourth on, so the scan must stop and
    // report cancelled.
    ScanResult result = scannerFor(1).scan((tmp / "root").string(), 0, nullptr,
                                           [&] { return asked.fetch_add(1) < 3; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_GT(result.entriesScanned, 0);
    EXPECT_EQ(openDescriptors(), before); // folders kept open for children never reached
    // A stopped scan holds fewer records than a full one.
    EXPECT_LT(result.builder.count(),
              scannerFor(1).scan((tmp / "root").string(), 0).builder.count());
    for (std::uint32_t id = 1; id < result.builder.count(); ++id)
        EXPECT_LT(result.builder.records[id].parentID, id);

    // A stop that the callback later takes back still leaves the result incomplete.
    std::atomic<int> calls{0};
    // Refuses only on the second call; later calls allow again.
    ScanResult flaky = scannerFor(1).scan((tmp / "root").string(), 0, nullptr,
                                          [&] { return calls.fetch_add(1) != 1; });
    EXPECT_TRUE(flaky.cancelled);
}

TEST(DirectoryScanner, ACallbackThatThrowsEndsTheScanWithItsError) {
    TempDir tmp;
    makeTree(tmp / "root");
    std::atomic<int> asked{0};
    EXPECT_THROW(scannerFor(0).scan((tmp / "root").string(), 0, nullptr,
                                    [&]() -> bool {
                                        // The sixth call throws, and that exception, with its
                                        // type, leaves scan.
                                        if (asked.fetch_add(1) == 5) throw std::runtime_error("x");
                                        return true;
                                    }),
                 std::runtime_error);
}

TEST(DirectoryScanner, ProgressAfterEveryFolderWithEntries) {
    TempDir tmp;
    makeTree(tmp / "root");
    fs::create_directories(tmp / "root" / "empty");
    std::mutex lock;
    std::vector<std::int64_t> reports;
    // A negative progress interval clamps to 0, which reports after every folder.
    DirectoryScanner scanner(ScanPolicy(ScanPolicy::PathSet{}), 1, -5, "/none");
    EXPECT_EQ(scanner.progressInterval(), 0);
    ScanResult result = scanner.scan((tmp / "root").string(), 0,
                                     [&](std::int64_t count) {
                                         std::lock_guard guard(lock);
                                         reports.push_back(count);
                                     },
                                     [] { return true; });
    // Counts non-empty folders the way the scanner enters them, skipping .noindex folders and
    // everything below them.
    std::int64_t foldersWithEntries = 0;
    for (auto it = fs::recursive_directory_iterator(tmp / "root"); it != fs::end(it); ++it) {
        if (it->path().filename().string().ends_with(".noindex")) it.disable_recursion_pending();
        if (it->is_directory() && !fs::is_empty(it->path()) &&
            !it->path().string().ends_with(".noindex"))
            ++foldersWithEntries;
    }
    EXPECT_EQ(static_cast<std::int64_t>(reports.size()), foldersWithEntries + 1); // + the root
    // The largest report equals the final count.
    EXPECT_EQ(*std::max_element(reports.begin(), reports.end()), result.entriesScanned);
}

// Reports an hour apart: the first folder's is said at once, and the total at the end, so
// that the figure left showing is the count the index is built with.
TEST(DirectoryScanner, TheLastProgressIsTheCountScanned) {
    TempDir tmp;
    makeTree(tmp / "root");
    std::vector<std::int64_t> reports;
    // With an hour between reports, only the first folder's report and the final total can appear.
    DirectoryScanner scanner(ScanPolicy(ScanPolicy::PathSet{}), 1, 3600, "/none");
    const ScanResult result =
        scanner.scan((tmp / "root").string(), 0,
                     [&](std::int64_t count) { reports.push_back(count); }, [] { return true; });
    // Exactly two reports: the first folder's and the final total.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_LT(reports.front(), result.entriesScanned);
    EXPECT_EQ(reports.back(), result.entriesScanned);
}

TEST(DirectoryScanner, ClampsItsConfiguration) {
    // A negative seed depth clamps to 0, while a positive fractional interval is kept as given.
    DirectoryScanner scanner(ScanPolicy(ScanPolicy::PathSet{}), -2, 0.1, "/home/me");
    EXPECT_EQ(scanner.seedDepth(), 0);
    EXPECT_EQ(scanner.progressInterval(), 0.1);
    EXPECT_EQ(scanner.homeDirectory(), "/home/me");
}

} // namespace
} // namespace ulmaro
