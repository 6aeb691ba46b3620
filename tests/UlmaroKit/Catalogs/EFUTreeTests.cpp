#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "UlmaroKit/Catalogs/EFUTree.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/FolderChainList.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The index the application builds in files is the one built in memory, to the byte: the
// folder table, the merge of repeats and the roll-up work the same over either, and the
// folders grow past their first size on the way.
TEST(EFUTree, AListBuiltInFilesIsTheListBuiltInMemory) {
    test::TempDir dir;
    std::string manyFolders = "Filename,Size,Attributes\n";
    for (int i = 0; i < 6000; ++i)
        manyFolders += "C:\\d" + std::to_string(i % 3000) + "\\F" + std::to_string(i % 7) +
                       ".txt," + std::to_string(i) + ",0\n";
    const std::pair<const char*, std::string> lists[] = {
        {"header only", "Filename\n"},
        {"folders listed, repeated and met again in another case",
         "Filename,Size,Attributes\n"
         "C:\\Users,9,16\nC:\\users\\Ann\\a.txt,5,0\nC:\\USERS\\ann,7,16\nC:\\Users,1,16\n"
         "\\\\nas\\media\\films\\x.mkv,3,0\nnotes.txt,2,0\n"},
        {"files repeated in a folder, merged and the later records moved down",
         "Filename,Size\nC:\\a\\x.txt,1\nC:\\a\\X.TXT,2\nC:\\b\\y,3\nC:\\a\\x.txt,4\n"
         "C:\\a\\Caf\xC3\xA9,5\nC:\\a\\CAF\xC3\x89,6\nC:\\b\\z,7\n"},
        {"many folders and repeated names", manyFolders},
        {"chains", test::folderChainList(400)},
    };
    for (const auto& [what, list] : lists) {
        SCOPED_TRACE(what);
        const fs::path file = dir / "list.efu";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << list;
        const auto inMemory = EFUImporter::buildFromFile(file);
        const VolumeEntry volume{EFUImporter::identity(inMemory.listHash), "", 0, false};
        IndexWriter::write(inMemory.builder, {&volume, 1}, dir / "memory.bin");

        const fs::path folder = dir / "built";
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::uint64_t grown = 0;
        const auto summary =
            EFUImporter::writeIndex(file, folder, [&](std::uint64_t bytes) { grown += bytes; });
        EXPECT_EQ(summary.stats, inMemory.stats);
        EXPECT_EQ(summary.mergedRows, inMemory.mergedRows);
        EXPECT_EQ(summary.listHash, inMemory.listHash);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"index.bin"}) << "working files left";
        const std::string index = contentsOf(folder / "index.bin");
        EXPECT_TRUE(index == contentsOf(dir / "memory.bin")) << "another index";
        EXPECT_GE(grown, index.size()) << "room taken without being judged";
    }
}

// Whether the process still maps a file of the folder.
bool mapsAnyOf(const fs::path& folder) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(folder.string() + "/") != std::string::npos) return true;
    return false;
}

// The disk's room is judged as the files grow, not once the list has been read: a refusal
// stops the import within a piece or two of the list, and nothing of it stays, on the disk
// or in memory.
TEST(EFUTree, ARefusalToGrowStopsTheImportAtOnceAndLeavesNothing) {
    test::TempDir dir;
    const fs::path file = dir / "list.efu";
    const std::string list = test::folderChainList(20000);
    std::ofstream(file, std::ios::binary) << list;
    const fs::path folder = dir / "built";
    fs::create_directory(folder);
    std::uint64_t allowed = 0;
    int pieces = 0;
    try {
        EFUImporter::writeIndex(
            file, folder,
            [&](std::uint64_t bytes) {
                if (allowed > 0) throw std::runtime_error("no room");
                allowed += bytes;
            },
            4096, [&] { ++pieces; });
        ADD_FAILURE() << "imported without room";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no room");
    }
    EXPECT_LT(pieces, 4) << "of " << list.size() / 4096;
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(mapsAnyOf(folder));

    // A row that cannot be read ends it as well, with nothing left.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << list << "\"C:\\open\n";
    EXPECT_THROW(EFUImporter::writeIndex(file, folder, {}), EFUImporter::EFUError);
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
} // namespace ulmaro
