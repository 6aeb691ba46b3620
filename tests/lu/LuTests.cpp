/*
 * Runs the lu command-line tool in a child process against a data folder made for each test. It
 * checks dispatch and the usage text, how bench, measure and search report a missing or unusable
 * index, and the remembered whole-file check. It also checks errors on a full output device and
 * what `lu scan` writes and prints. DataFolder gives the XDG_DATA_HOME, HOME and XDG_CACHE_HOME
 * environment and the index and check-record paths lu derives from it. validIndexBytes writes a
 * real two-record index with IndexBuilder and IndexWriter, and tests damage copies of its bytes.
 */
#include "RunLu.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Search/Ranker.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::LuRun;
using test::runLu;
using test::TempDir;

// The exact text lu prints on standard output when no command it knows is given.
const std::string usage = "lu \u2014 Ulmaro engine CLI\n"
                          "\n"
                          "  lu scan [path]      Index a subtree (default: home directory)\n"
                          "  lu search <query>   Search the current index\n"
                          "  lu content [dirs]   Build the document content index (default: "
                          "Documents,\n"
                          "                       Desktop, Downloads)\n"
                          "  lu find <text>      Search document CONTENTS, no name term needed\n"
                          "  lu bench            Report index stats and query timings\n"
                          "  lu measure          [diagnostic] Time matching and ranking "
                          "separately\n"
                          "                       for \"path:playground\" and \"a\" against "
                          "the current\n"
                          "                       index. Not a stable product surface -- "
                          "exists for\n"
                          "                       before/after perf comparisons; may change "
                          "or be\n"
                          "                       removed without notice.\n";

using test::readFile;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Creates the parent folders and overwrites any old file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A data folder for one test, with the index path lu will use.
struct DataFolder {
    TempDir dir;
    std::map<std::string, std::string> env() const {
        // The index goes under XDG_DATA_HOME/Ulmaro, and the check record under
        // XDG_CACHE_HOME/Ulmaro.
        return {{"XDG_DATA_HOME", dir.path().string()},
                {"HOME", (dir / "home").string()},
                {"XDG_CACHE_HOME", (dir / "cache").string()}};
    }
    fs::path indexPath() const { return dir / "Ulmaro" / "index.bin"; }
    fs::path checkRecord() const { return dir / "cache" / "Ulmaro" / "index-check"; }
};

std::string validIndexBytes(const fs::path& scratch) {
    IndexBuilder builder;
    // A root folder whose parent is rootParentID, then "file" with parent 0, which is the root's
    // record. There is one volume, "local", at "/".
    builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    builder.addEntry("file", 0, {}, 0);
    const VolumeEntry volume{
        .uuid = "local", .mountPath = "/", .lastEventID = 0, .isAvailable = true};
    // Written to a scratch path so the bytes can be copied or damaged before going to the index
    // path.
    IndexWriter::write(builder, std::span(&volume, 1), scratch);
    return readFile(scratch);
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Overwrites the four bytes at offset at in host byte order. bytes must be at least at + 4
    // long.
    std::memcpy(bytes.data() + at, &value, 4);
}

TEST(Lu, UsageAndDispatch) {
    DataFolder data;
    // These runs all end at the usage text before any index is read, so the garbage in the file is
    // never noticed.
    writeFile(data.indexPath(), "not an index, and never opened by these runs");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"Search", "x"}, {"--help"}, {"search"}, {"find"}}) {
        const LuRun run = runLu(args, data.env());
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(run.out, usage) << shown;
        EXPECT_EQ(run.err, "") << shown;
    }
}

TEST(Lu, CommandsThatReadTheIndexNameAMissingOne) {
    DataFolder data;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"bench", "ignored"}, std::vector<std::string>{"measure"},
          std::vector<std::string>{"search", "x"}}) {
        const LuRun run = runLu(args, data.env());
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "No index found at " + data.indexPath().string() +
                               ". Run `lu scan` to build one.\n")
            << args[0];
        EXPECT_EQ(run.out, "") << args[0];
    }
}

TEST(Lu, AnIndexThatCannotBeUsedEndsTheRunWithItsMessage) {
    DataFolder data;
    const std::string path = data.indexPath().string();
    const std::string valid = validIndexBytes(data.dir / "valid.bin");
    std::string corrupt = valid;
    // Flipping the last byte leaves the layout readable but fails the checksum.
    corrupt.back() ^= 0x01;
    std::string version4 = valid;
    // The 32-bit word at byte offset 4 holds the format version, and this build expects 5.
    putU32(version4, 4, 4);
    std::string volumes13 = valid;
    // The word at byte offset 24 holds the volume count, and 13 is more than this build accepts.
    putU32(volumes13, 24, 13);

    const std::string incomplete = "Index file is incomplete (a previous scan may have been "
                                   "interrupted). Run `lu scan` to rebuild it.\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases{
        {"short", std::string(100, 'x'), incomplete},
        {"checksum", corrupt, "Index file is corrupt. Run `lu scan` to rebuild it.\n"},
        {"magic", std::string(5000, '\0'), "File at " + path + " is not a valid Ulmaro index.\n"},
        {"version 4", version4,
         "Index format v4 doesn't match this build (v5). Run `lu scan` to rebuild it.\n"},
        {"13 volumes", volumes13,
         "Index references more volumes than this build supports. Run `lu scan` to rebuild "
         "it.\n"},
    };
    for (const Case& c : cases) {
        writeFile(data.indexPath(), c.bytes);
        // A search reads the file its own way (through a small buffer) and still tells.
        for (const auto& args : {std::vector<std::string>{"bench"}, {"search", "file"}}) {
            const LuRun run = runLu(args, data.env());
            EXPECT_EQ(run.status, 1) << c.what << ", " << args[0];
            EXPECT_EQ(run.err, c.message) << c.what << ", " << args[0];
            EXPECT_EQ(run.out, "") << c.what << ", " << args[0];
        }
    }
    // An index that exists but cannot be opened counts as incomplete.
    fs::remove(data.indexPath());
    // A folder at the index path exists but cannot be opened as a file.
    fs::create_directories(data.indexPath());
    EXPECT_EQ(runLu({"bench"}, data.env()).err, incomplete);
}

// A search remembers the index it checked whole, and the next search of that same file skips
// the check; damage written into the file afterwards, even with its modification time set
// back, is still found.
TEST(Lu, SearchesRememberASoundIndexAndStillSeeLaterDamage) {
    DataFolder data;
    const std::string valid = validIndexBytes(data.dir / "valid.bin");
    writeFile(data.indexPath(), valid);
    struct stat written {};
    ASSERT_EQ(::stat(data.indexPath().c_str(), &written), 0);
    // Remembered only once the file's change time lies a little in the past.
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(written.st_ctim.tv_sec) +
            std::chrono::nanoseconds(written.st_ctim.tv_nsec)));
    // Polls every 20 ms until the change time is at least 300 ms old.
    while (std::chrono::system_clock::now() - changed < std::chrono::milliseconds(300))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    for (int run = 0; run < 2; ++run) {
        const LuRun found = runLu({"search", "file"}, data.env());
        EXPECT_EQ(found.status, 0) << found.err;
        // Both runs find the one record named "file" and leave the check record in the cache
        // folder.
        EXPECT_NE(found.out.find("\n1 matches in "), std::string::npos) << found.out;
        EXPECT_TRUE(fs::exists(data.checkRecord()));
    }
    std::string damaged = valid;
    damaged.back() ^= 0x01;
    writeFile(data.indexPath(), damaged);
    const struct timespec times[2] = {written.st_atim, written.st_mtim};
    // Restores the access and modification times so only the contents differ. The change time,
    // which utimensat cannot set, still moves.
    ASSERT_EQ(::utimensat(AT_FDCWD, data.indexPath().c_str(), times, 0), 0);
    const LuRun refused = runLu({"search", "file"}, data.env());
    EXPECT_EQ(refused.status, 1);
    // The remembered check does not hide the flipped byte.
    EXPECT_EQ(refused.err, "Index file is corrupt. Run `lu scan` to rebuild it.\n");
}

// Lines that never reached a full disk make the run a failure, said on standard error, whether
// the command ends the process itself (search) or returns to the tool (scan).
TEST(Lu, OutputLostToAFullDiskFailsTheRun) {
    DataFolder data;
    writeFile(data.indexPath(), validIndexBytes(data.dir / "valid.bin"));
    writeFile(data.dir / "tree" / "a.txt", "a");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search", "file"},
          std::vector<std::string>{"search", "file", "nothing-like-it"},
          std::vector<std::string>{"scan", (data.dir / "tree").string()}}) {
        // Standard output goes to /dev/full, so every write to it fails with ENOSPC.
        const LuRun run = runLu(args, data.env(), {}, "/dev/full");
        // Each argument list has a second element to name the case.
        EXPECT_EQ(run.status, 1) << args[1];
        EXPECT_EQ(run.err, "lu: error writing the output: No space left on device\n") << args[1];
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each '\n'. A final piece with no newline is kept and marked "<no line end>", so a
    // missing last newline shows in comparisons.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
    return lines;
}

// The lines of a finished scan: "Scanning …", the summary, "written to".
void expectScanOutput(const LuRun& run, const std::string& root, const fs::path& index,
                      long long entries) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "Scanning " + root + "\u2026");
    long long count = -1, rate = -1, unreadable = -1;
    unsigned seconds = 0;
    char decimals[3] = {};
    int used = 0;
    // %2[0-9] takes up to two decimal digits and %n records how many characters were read. Five
    // assignments are expected because %n is not counted.
    ASSERT_EQ(std::sscanf(lines[1].c_str(),
                          "  %lld entries in %u.%2[0-9]s (%lld/s), %lld unreadable%n", &count,
                          &seconds, decimals, &rate, &unreadable, &used),
              5)
        << lines[1];
    // The whole line must be used, so nothing may trail the unreadable count.
    EXPECT_EQ(static_cast<std::size_t>(used), lines[1].size()) << lines[1];
    // The seconds always show exactly two decimals.
    EXPECT_EQ(std::strlen(decimals), 2u) << lines[1];
    EXPECT_EQ(count, entries);
    EXPECT_GT(rate, 0);
    EXPECT_EQ(unreadable, 0);
    EXPECT_EQ(lines[2], "  written to " + index.string());
}

void makeSmallTree(const fs::path& root) {
    // Makes the six entries the scans expect: docs, docs/deep, .hidden, a.txt, b.txt and the
    // symlink link.
    fs::create_directories(root / "docs" / "deep");
    fs::create_directories(root / ".hidden");
    writeFile(root / "docs" / "a.txt", "a");
    writeFile(root / "docs" / "deep" / "b.txt", "b");
    fs::create_symlink("docs", root / "link");
}

TEST(LuScan, WritesTheIndexAndSummarises) {
    DataFolder data;
    const fs::path root = data.dir / "tree";
    makeSmallTree(root);
    // The trailing slash is dropped from the root shown, and the extra argument is ignored.
    const LuRun run = runLu({"scan", root.string() + "/", "ignored"}, data.env());
    expectScanOutput(run, root.string(), data.indexPath(), 6);

    auto store = IndexStore::open(data.indexPath());
    const IndexHeader& header = store->header();
    ASSERT_EQ(header.volumes.size(), 1u);
    EXPECT_EQ(
        header.volumes[0],
        (VolumeEntry{
            .uuid = "local", .mountPath = root.string(), .lastEventID = 0, .isAvailable = true}));
    EXPECT_EQ(header.attrsCompleteness, AttrsCompleteness::none);
    // One record per path component of root, counting "/" and root itself, then the six entries.
    // For /tmp/x/tree that is 4 + 6 = 10 records.
    const auto chain = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
    EXPECT_EQ(store->count(), chain + 6);
}

// The first search after a scan finds what a common word's ranking reads ready, as it finds
// the check: the scan leaves the table of ancestors beside the index, and the search reads it.
TEST(LuScan, LeavesACommonWordsRankingTableForTheFirstSearch) {
    DataFolder data;
    const fs::path root = data.dir / "tree";
    const std::size_t folders = 64;
    // 64 folders of perFolder files give 64 × (T / 64 + 1) matches, which exceeds T, the ranker's
    // parallel threshold.
    const std::size_t perFolder = Ranker::parallelThreshold / folders + 1;
    for (std::size_t f = 0; f < folders; ++f)
        for (std::size_t i = 0; i < perFolder; ++i)
            writeFile(root / ("f" + std::to_string(f)) / ("draft-" + std::to_string(i)), "");
    ASSERT_EQ(runLu({"scan", root.string()}, data.env()).status, 0);
    const fs::path table = data.indexPath().parent_path() / "ancestors.bin";
    struct stat scanned {};
    ASSERT_EQ(::stat(table.c_str(), &scanned), 0) << "no table after the scan";

    const LuRun found = runLu({"search", "draft"}, data.env());
    EXPECT_NE(found.out.find("\n" + std::to_string(folders * perFolder) + " matches in "),
              std::string::npos)
        << found.out;
    struct stat searched {};
    ASSERT_EQ(::stat(table.c_str(), &searched), 0);
    // The same inode shows the search read the scan's table rather than writing a new one in its
    // place.
    EXPECT_EQ(searched.st_ino, scanned.st_ino) << "the search built the table again";
}

TEST(LuScan, DefaultsToTheHomeFolderAndTakesRelativeRoots) {
    DataFolder data;
    const fs::path home = data.dir / "home";
    makeSmallTree(home);
    expectScanOutput(runLu({"scan"}, data.env()), home.string(), data.indexPath(), 6);
    EXPECT_EQ(IndexStore::open(data.indexPath())->header().volumes[0].mountPath, home.string());

    // Run from home/.hidden, "../docs/deep/.." resolves to home/docs, which holds three entries:
    // deep, a.txt and b.txt.
    expectScanOutput(runLu({"scan", "../docs/deep/.."}, data.env(), home / ".hidden"),
                     (home / "docs").string(), data.indexPath(), 3);
    expectScanOutput(runLu({"scan", "."}, data.env(), home / "docs"), (home / "docs").string(),
                     data.indexPath(), 3);
}

TEST(LuScan, NeverIndexesItsOwnDataFolder) {
    TempDir dir;
    const fs::path home = dir / "home";
    makeSmallTree(home);
    const std::map<std::string, std::string> env{
        {"HOME", home.string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}};
    ASSERT_EQ(runLu({"scan"}, env).status, 0);
    ASSERT_EQ(runLu({"scan"}, env).status, 0); // now index.bin exists under the root
    auto store = IndexStore::open(home / ".local/share/Ulmaro/index.bin");
    bool sawFolder = false;
    for (std::uint32_t id = 0; id < store->count(); ++id) {
        EXPECT_NE(store->nameBytes(id), "index.bin");
        // The Ulmaro folder itself is still indexed. Only its index.bin is not.
        sawFolder |= store->nameBytes(id) == "Ulmaro";
    }
    EXPECT_TRUE(sawFolder);
}

TEST(LuScan, AnUnreadableRootLeavesTheIndexAlone) {
    DataFolder data;
    const fs::path root = data.dir / "tree";
    makeSmallTree(root);
    ASSERT_EQ(runLu({"scan", root.string()}, data.env()).status, 0);
    const std::string before = readFile(data.indexPath());

    writeFile(data.dir / "plain-file", "x");
    // A missing path and a regular file both fail after the "Scanning" line, and the old index
    // keeps its bytes.
    for (const fs::path& bad : {data.dir / "missing", data.dir / "plain-file"}) {
        const LuRun run = runLu({"scan", bad.string()}, data.env());
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "Scanning " + bad.string() + "\u2026\n");
        EXPECT_THAT(run.err, ::testing::HasSubstr("Cannot scan " + bad.string()));
        EXPECT_EQ(readFile(data.indexPath()), before);
    }
}

TEST(LuScan, AWriteFailureComesAfterTheSummary) {
    TempDir dir;
    const fs::path root = dir / "tree";
    makeSmallTree(root);
    writeFile(dir / "blocker", "a file where the data folder should go");
    const LuRun run =
        runLu({"scan", root.string()}, {{"XDG_DATA_HOME", (dir / "blocker").string()}});
    EXPECT_NE(run.status, 0);
    EXPECT_THAT(run.out, ::testing::HasSubstr("  6 entries in "));
    EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("written to")));
    EXPECT_THAT(run.err, ::testing::HasSubstr("Could not write"));
}

} // namespace
} // namespace ulmaro
