/*
 * Tests moving paths to the trash inside the shared GIO test environment, whose data home holds
 * the one trash every test writes into. moveToTrash returns nullopt on success and a value on
 * failure. The trash action of ActionsUnderTest reports through its done callback instead. The
 * tests cover files and folders, two trashed files with one name, a missing path, names that are
 * not UTF-8, and bad paths given to the action.
 */
#include "ActionsUnderTest.h"
#include "GioTestEnvironment.h"
#include "UlmaroAppKit/Platform/Trash.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// GLib reads XDG_DATA_HOME once per process, so every test here shares one home trash.
fs::path trashHome() {
    return test::GioTestEnvironment::shared().dataHome();
}

fs::path trashedFile(const std::string& name) {
    return trashHome() / "Trash" / "files" / name;
}

TEST(Trash, MovesFilesAndFoldersAndKeepsBothOfTwoEqualNames) {
    // Touches the shared environment first, so its data home exists before anything is trashed.
    trashHome();
    test::TempDir work;
    std::ofstream(work / "note.txt") << "first";
    fs::create_directories(work / "folder" / "inside");
    ASSERT_EQ(std::nullopt, moveToTrash(work / "note.txt"));
    ASSERT_EQ(std::nullopt, moveToTrash(work / "folder"));
    std::ofstream(work / "note.txt") << "second";
    ASSERT_EQ(std::nullopt, moveToTrash(work / "note.txt"));
    EXPECT_FALSE(fs::exists(work / "note.txt"));
    EXPECT_FALSE(fs::exists(work / "folder"));
    EXPECT_TRUE(fs::is_directory(trashedFile("folder") / "inside"));
    // The second note.txt is stored under another name, so both are counted by their "note"
    // prefix.
    int notes = 0;
    for (const auto& item : fs::directory_iterator(trashHome() / "Trash" / "files"))
        notes += item.path().filename().string().starts_with("note") ? 1 : 0;
    EXPECT_EQ(notes, 2);
}

TEST(Trash, AMissingPathIsNotMoved) {
    trashHome();
    test::TempDir work;
    EXPECT_NE(moveToTrash(work / "never-there"), std::nullopt);
}

TEST(Trash, ANameThatIsNotUtf8KeepsItsBytes) {
    trashHome();
    test::TempDir work;
    const std::string name = "caf\xe9.txt";
    std::ofstream(work / name) << "latin-1";
    ASSERT_EQ(std::nullopt, moveToTrash(work / name));
    EXPECT_TRUE(fs::exists(trashedFile(name)));
    std::ifstream info(trashHome() / "Trash" / "info" / (name + ".trashinfo"));
    std::string text((std::istreambuf_iterator<char>(info)), {});
    // The file keeps its raw byte name, while its .trashinfo records the name percent-encoded, so
    // byte 0xE9 appears as %E9.
    EXPECT_NE(text.find("caf%E9.txt"), std::string::npos) << text;
}

TEST(Trash, TheResultActionTrashesRawBytesAndNeverDeletes) {
    trashHome();
    test::TempDir work;
    test::ActionsUnderTest a;
    // A non-UTF-8 name containing " -x", which must stay part of the file name.
    const std::string name = "r\xe9sum\xe9 -x.txt";
    const std::string path = (work / name).string();
    std::ofstream(path) << "kept";
    auto trash = [&](const std::string& p) {
        return a.outcome([&](ActionDone done) { a.actions.trash(p, std::move(done)); });
    };
    ASSERT_EQ(trash(path), test::toldSuccess);
    EXPECT_FALSE(fs::exists(path));
    std::ifstream moved(trashedFile(name));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(moved)), {}), "kept");
    // Each failure says why; the panel shows it.
    const auto gone = trash(path);
    // Trashing a path that is already gone must give a failure whose text is not empty.
    ASSERT_TRUE(gone && *gone);
    EXPECT_FALSE((*gone)->empty());
    EXPECT_NE(trash(""), test::toldSuccess);
    // An empty path and a path with an embedded NUL byte (eight bytes long) must both fail.
    EXPECT_NE(trash(std::string("/tmp/a\0b", 8)), test::toldSuccess);
}

} // namespace
} // namespace ulmaro
