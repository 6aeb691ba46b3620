/*
 * Tests for WatchCheckpointStore, which keeps an event ID and a device UUID as compact JSON in a
 * file beside the index. Each test writes raw text with write() or calls save, then checks it with
 * read() or load. load must accept only well-formed checkpoints found in small regular files. save
 * must create missing folders, skip rewriting a file that already holds the same content, and
 * leave the previous file in place when it fails. resumeEventID gives back the stored event ID
 * only when the current device matches exactly.
 */
#include "UlmaroAppKit/Indexing/WatchCheckpointStore.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ulmaro {
namespace {

using test::TempDir;

// Binary mode keeps the bytes exactly as given. The temporary stream truncates the file and closes
// at the end of this statement, so load sees the whole text; the "" case leaves an empty file.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads every byte, so save's output can be compared exactly; a file that cannot be opened yields
// an empty string.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The checkpoint name takes the place of the index file name in the same folder; an index path
// with no folder gives a bare name with no leading separator.
TEST(WatchCheckpointStore, DefaultURLIsBesideTheIndex) {
    EXPECT_EQ(WatchCheckpointStore::defaultURL("/data/Ulmaro/index.bin"),
              "/data/Ulmaro/watch-checkpoint.json");
    EXPECT_EQ(WatchCheckpointStore::defaultURL("index.bin"), "watch-checkpoint.json");
}

// Member order, whitespace and extra members don't matter. eventID must be a non-negative integer
// that fits in 64 bits: 18446744073709551615 is the largest and is accepted, while one more
// overflows and is refused. Strings, fractions, null, arrays, truncated JSON and empty text all
// give nullopt.
TEST(WatchCheckpointStore, LoadsOnlyBothMembersOfTheRightTypes) {
    TempDir dir;
    struct Case {
        const char* text;
        std::optional<WatchCheckpoint> expected;
    };
    const std::vector<Case> cases = {
        {R"({"eventID":42,"deviceUUID":"A-B"})", WatchCheckpoint{42, "A-B"}},
        {R"({ "deviceUUID" : "A-B", "extra": [1], "eventID" : 42 })", WatchCheckpoint{42, "A-B"}},
        {R"({"eventID":18446744073709551615,"deviceUUID":"x"})",
         WatchCheckpoint{18446744073709551615ull, "x"}},
        {R"({"eventID":42})", std::nullopt},
        {R"({"deviceUUID":"A-B"})", std::nullopt},
        {R"({"eventID":"42","deviceUUID":"A-B"})", std::nullopt},
        {R"({"eventID":-1,"deviceUUID":"A-B"})", std::nullopt},
        {R"({"eventID":4.5,"deviceUUID":"A-B"})", std::nullopt},
        {R"({"eventID":18446744073709551616,"deviceUUID":"x"})", std::nullopt},
        {R"({"eventID":42,"deviceUUID":null})", std::nullopt},
        {R"([42,"A-B"])", std::nullopt},
        {R"({"eventID":42,"deviceUUID":"A-B")", std::nullopt},
        {"", std::nullopt},
    };
    // Every case overwrites the same file, and streaming c.text names the input that failed.
    for (const auto& c : cases) {
        write(dir / "watch-checkpoint.json", c.text);
        EXPECT_EQ(WatchCheckpointStore::load(dir / "watch-checkpoint.json"), c.expected) << c.text;
    }
}

// The padded JSON holds a valid checkpoint, so only its size (more than 70,000 bytes) can cause
// the refusal.
TEST(WatchCheckpointStore, RefusesWhatIsNotASmallRegularFile) {
    TempDir dir;
    EXPECT_EQ(WatchCheckpointStore::load(dir / "missing.json"), std::nullopt);
    std::filesystem::create_directory(dir / "folder.json");
    EXPECT_EQ(WatchCheckpointStore::load(dir / "folder.json"), std::nullopt);
    // A reader opening a FIFO waits for a writer, so this test would hang if load opened the path
    // before rejecting anything that is not a regular file.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    EXPECT_EQ(WatchCheckpointStore::load(dir / "fifo.json"), std::nullopt); // and does not block
    std::string padded =
        R"({"eventID":1,"deviceUUID":"x","pad":")" + std::string(70000, 'p') + "\"}";
    write(dir / "big.json", padded);
    EXPECT_EQ(WatchCheckpointStore::load(dir / "big.json"), std::nullopt);
}

// save creates both missing folders. It writes no spaces and puts eventID first, even with the
// largest 64-bit value.
TEST(WatchCheckpointStore, SavesCompactlyIntoANewFolderAndRoundTrips) {
    TempDir dir;
    const auto path = dir / "new" / "folder" / "watch-checkpoint.json";
    const WatchCheckpoint checkpoint{18446744073709551615ull, "0123-ABCD"};
    WatchCheckpointStore::save(checkpoint, path);
    EXPECT_EQ(read(path), R"({"eventID":18446744073709551615,"deviceUUID":"0123-ABCD"})");
    EXPECT_EQ(WatchCheckpointStore::load(path), checkpoint);
}

// Saving unchanged content keeps the same inode, so the file is not rewritten. A changed value
// gives a new inode, so the new content arrives as a different file rather than by writing in
// place.
TEST(WatchCheckpointStore, SavingWhatTheFileHoldsLeavesItAsItIs) {
    TempDir dir;
    const auto path = dir / "watch-checkpoint.json";
    WatchCheckpointStore::save({7, "dev"}, path);
    // EXPECT_EQ records a failed stat but lets the lambda return the zeroed st_ino, so the inode
    // comparisons that follow still run.
    const auto inode = [&] {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_ino;
    };
    const auto first = inode();
    WatchCheckpointStore::save({7, "dev"}, path, Durability::unsynced);
    EXPECT_EQ(inode(), first);
    WatchCheckpointStore::save({8, "dev"}, path, Durability::unsynced);
    EXPECT_NE(inode(), first);
    EXPECT_EQ(WatchCheckpointStore::load(path), (WatchCheckpoint{8, "dev"}));
}

// Both saves fail: invalid UTF-8 cannot be encoded, and no folder can be made below a regular
// file. Neither failure escapes as an exception, because one would fail the test. The earlier
// checkpoint must still load afterwards.
TEST(WatchCheckpointStore, AFailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const auto path = dir / "watch-checkpoint.json";
    WatchCheckpointStore::save({7, "good"}, path);
    WatchCheckpointStore::save({8, "not \xff UTF-8"}, path); // JSON cannot carry it
    EXPECT_EQ(WatchCheckpointStore::load(path), (WatchCheckpoint{7, "good"}));
    WatchCheckpointStore::save({9, "x"}, dir / "watch-checkpoint.json" / "below-a-file");
    EXPECT_EQ(WatchCheckpointStore::load(path), (WatchCheckpoint{7, "good"}));
}

// Device comparison is case-sensitive, and a missing checkpoint or a missing current device both
// give nullopt.
TEST(WatchCheckpointStore, ResumesOnlyOnTheSameDevice) {
    const WatchCheckpoint checkpoint{99, "abc-DEF"};
    EXPECT_EQ(WatchCheckpointStore::resumeEventID(checkpoint, std::string("abc-DEF")), 99u);
    EXPECT_EQ(WatchCheckpointStore::resumeEventID(checkpoint, std::string("ABC-DEF")),
              std::nullopt);
    EXPECT_EQ(WatchCheckpointStore::resumeEventID(checkpoint, std::nullopt), std::nullopt);
    EXPECT_EQ(WatchCheckpointStore::resumeEventID(std::nullopt, std::string("abc-DEF")),
              std::nullopt);
}

} // namespace
} // namespace ulmaro
