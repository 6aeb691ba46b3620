/*
 * Tests how `AttributeCarryForward::carry` copies size and modification time from an old index
 * store into a new builder's records. It matches entries by their whole path, returns how many
 * entries it filled, and marks each filled record with `attrsFilled`. `Tree` builds either side
 * from slash-separated paths. `storeOf` writes the old side to a file and reopens it as an
 * `IndexStore`, so the old side is always read back through the index format. A list of `Moved`
 * folders lets new paths pair with old paths after renames, and names listed as changed are left
 * for reading again.
 */
#include "UlmaroKit/Index/AttributeCarryForward.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>

namespace ulmaro {
namespace {

using test::TempDir;
// Folders and files differ only in `isDirectory`; `attrsFilled` is added by `setAttributes` or by
// the carry.
constexpr auto folderFlags = RecordFlags::isDirectory;
constexpr auto fileFlags = RecordFlags{};

// Builds a tree from paths like "/a/b"; every path's parent must have been added before.
struct Tree {
    // Ids map each path to its entry. The constructor adds the root under the empty path, so
    // `add("/docs")` splits at the last slash into parent `""` and name `docs`. `ids.at` throws
    // when a parent has not been added.
    IndexBuilder builder;
    std::map<std::string, std::uint32_t> ids;

    Tree() { ids[""] = builder.addEntry("", FileRecord::rootParentID, folderFlags, 0); }

    std::uint32_t add(const std::string& path, RecordFlags flags) {
        auto slash = path.rfind('/');
        std::uint32_t id =
            builder.addEntry(path.substr(slash + 1), ids.at(path.substr(0, slash)), flags, 0);
        // A repeated path overwrites the map, so `operator[]` names the later of two same-named
        // entries, as `/twice` relies on.
        ids[path] = id;
        return id;
    }
    std::uint32_t add(const std::string& path, RecordFlags flags, std::uint64_t size) {
        std::uint32_t id = add(path, flags);
        // The mtime is size + 1000, so each side's pair is distinct: `/docs` with size 1 must come
        // back with mtime 1001.
        builder.setAttributes(id, size, static_cast<std::uint32_t>(size + 1000));
        return id;
    }
    const FileRecord& operator[](const std::string& path) const {
        return builder.records[ids.at(path)];
    }
};

// Writes with no volumes to the same `old.bin` on each call, then opens it.
std::shared_ptr<const IndexStore> storeOf(const TempDir& tmp, const IndexBuilder& builder) {
    IndexWriter::write(builder, {}, tmp / "old.bin");
    return IndexStore::open(tmp / "old.bin");
}

TEST(AttributeCarryForward, PairsRecordsByTheirWholePath) {
    TempDir tmp;
    Tree old;
    old.add("/docs", folderFlags, 1);
    old.add("/docs/a.txt", fileFlags, 10);
    old.add("/docs/renamed-before.txt", fileFlags, 11);
    old.add("/photos", folderFlags, 2);
    old.add("/photos/p.jpg", fileFlags, 12);
    old.add("/switch", folderFlags, 3);
    old.add("/switch/inner", fileFlags, 13);
    old.add("/twice", fileFlags, 14);
    old.add("/twice", fileFlags, 15); // the later of two old siblings wins
    old.add("/plain", fileFlags);     // known, but without attributes

    Tree now;
    now.add("/docs", folderFlags);
    now.add("/docs/a.txt", fileFlags, 99); // already filled: overwritten
    now.add("/docs/renamed-after.txt", fileFlags);
    now.add("/docs/new.txt", fileFlags);
    now.add("/pictures", folderFlags); // the folder got another name
    now.add("/pictures/p.jpg", fileFlags);
    now.add("/switch", fileFlags); // a folder became a file: the file gets the old attributes
    now.add("/twice", fileFlags);
    now.add("/plain", fileFlags);

    auto store = storeOf(tmp, old.builder);
    // Four entries are filled: `/docs`, `/docs/a.txt`, `/switch` and `/twice`. `/pictures` and its
    // file match no old path, `/plain` had no attributes, and the root had none either.
    EXPECT_EQ(AttributeCarryForward::carry(*store, now.builder), 4);

    // Yields the size only when the record is marked filled, so a record that was never filled is
    // told apart from one filled with size 0.
    auto attrs = [&](const std::string& p) {
        const FileRecord& r = now[p];
        return r.flags.contains(RecordFlags::attrsFilled) ? std::optional(r.size) : std::nullopt;
    };
    EXPECT_EQ(attrs("/docs"), 1u);
    EXPECT_EQ(now["/docs"].mtime, 1001u);
    EXPECT_EQ(attrs("/docs/a.txt"), 10u);
    EXPECT_EQ(attrs("/switch"), 3u);
    EXPECT_EQ(attrs("/twice"), 15u);
    for (const char* p :
         {"", "/docs/renamed-after.txt", "/docs/new.txt", "/pictures", "/pictures/p.jpg", "/plain"})
        EXPECT_EQ(attrs(p), std::nullopt) << p;
    // The carry adds `attrsFilled` and keeps the folder flag.
    EXPECT_EQ(now["/docs"].flags, folderFlags | RecordFlags::attrsFilled);
}

// Folders renamed since the old index: their entries pair with the old paths, never with
// whatever the old index held at the new ones (a swap), except what changed inside since.
TEST(AttributeCarryForward, RenamedFoldersPairWithTheirOldPaths) {
    TempDir tmp;
    Tree old;
    old.add("/home", folderFlags, 1);
    for (const char* folder : {"alpha", "beta"}) {
        const std::string at = std::string("/home/") + folder;
        // Alpha's entries are numbered from 10 and beta's from 20, so each expected size shows
        // which old folder it came from.
        const std::uint64_t base = folder[0] == 'a' ? 10 : 20;
        old.add(at, folderFlags, base);
        old.add(at + "/both.txt", fileFlags, base + 1);
        old.add(at + "/deep", folderFlags, base + 2);
        old.add(at + "/deep/same.md", fileFlags, base + 3);
        old.add(at + "/edited.txt", fileFlags, base + 4);
    }
    old.add("/home/alpha/only-alpha.txt", fileFlags, 15);
    old.add("/home/old", folderFlags, 30);
    old.add("/home/old/chained.txt", fileFlags, 31);
    old.add("/home/old/inner", folderFlags, 32);
    old.add("/home/old/inner/kept.txt", fileFlags, 33);

    // alpha and beta swapped; old renamed to newer, and its inner folder moved into alpha.
    Tree now;
    now.add("/home", folderFlags);
    for (const char* folder : {"alpha", "beta"}) {
        const std::string at = std::string("/home/") + folder;
        now.add(at, folderFlags);
        for (const char* file : {"/both.txt", "/edited.txt"})
            now.add(at + file, fileFlags);
        now.add(at + "/deep", folderFlags);
        now.add(at + "/deep/same.md", fileFlags);
    }
    // In its new place under beta, this file pairs with its old place under alpha, size 15.
    now.add("/home/beta/only-alpha.txt", fileFlags);
    now.add("/home/newer", folderFlags);
    now.add("/home/newer/chained.txt", fileFlags);
    now.add("/home/alpha/inner", folderFlags);
    now.add("/home/alpha/inner/kept.txt", fileFlags);

    const std::vector<std::string> edited{"/edited.txt"};
    // Each entry pairs a new folder (second) with its old path (first). Names under it that
    // changed since are listed after, and those get nothing. The move of `/home/old/inner` into
    // alpha takes precedence over alpha's own pairing with old beta, so `kept.txt` comes back with
    // 33.
    const std::vector<AttributeCarryForward::Moved> moved{
        {"/home/beta", "/home/alpha", edited},
        {"/home/alpha", "/home/beta", {}},
        {"/home/old", "/home/newer", {}},
        {"/home/old/inner", "/home/alpha/inner", {}},
    };
    auto store = storeOf(tmp, old.builder);
    AttributeCarryForward::carry(*store, now.builder, moved);
    auto attrs = [&](const std::string& p) {
        const FileRecord& r = now[p];
        return r.flags.contains(RecordFlags::attrsFilled) ? std::optional(r.size) : std::nullopt;
    };
    const std::map<std::string, std::optional<std::uint64_t>> expected = {
        {"/home", 1},
        {"/home/alpha", 20},
        {"/home/alpha/both.txt", 21},
        {"/home/alpha/deep/same.md", 23},
        {"/home/alpha/edited.txt", std::nullopt}, // changed since: read again
        {"/home/beta", 10},
        {"/home/beta/both.txt", 11},
        {"/home/beta/deep/same.md", 13},
        {"/home/beta/edited.txt", 14},
        {"/home/beta/only-alpha.txt", 15},
        {"/home/newer", 30},
        {"/home/newer/chained.txt", 31},
        {"/home/alpha/inner", 32},
        {"/home/alpha/inner/kept.txt", 33},
    };
    for (const auto& [path, size] : expected)
        EXPECT_EQ(attrs(path), size) << path;
}

TEST(AttributeCarryForward, ComparesNamesAsExactBytes) {
    // Siblings that decode to the same text, or differ only in normalisation, are
    // different files on Linux and must not trade attributes.
    const std::string names[] = {"caf\xc3\xa9", "cafe\xcc\x81", "a\xff", "a\xfe", "A", "a"};
    TempDir tmp;
    Tree old;
    for (std::size_t i = 0; i < std::size(names); ++i)
        old.add("/" + names[i], fileFlags, i + 1);
    // Enough siblings to take the hashed path as well as the short one.
    Tree big = old;
    for (int i = 0; i < 40; ++i)
        big.add("/f" + std::to_string(i), fileFlags, 100 + i);

    for (Tree* source : {&old, &big}) {
        Tree now;
        // Added in reverse, so pairing by position among siblings would hand out the wrong sizes.
        for (std::size_t i = std::size(names); i-- > 0;)
            now.add("/" + names[i], fileFlags);
        auto store = storeOf(tmp, source->builder);
        // All six names are filled; the 40 extra siblings in `big` have no entry in `now`.
        EXPECT_EQ(AttributeCarryForward::carry(*store, now.builder), 6);
        for (std::size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(now["/" + names[i]].size, i + 1) << i;
    }
}

TEST(AttributeCarryForward, LargeUnchangedFolderCarriesEverything) {
    TempDir tmp;
    Tree old, now;
    old.add("/big", folderFlags, 7);
    now.add("/big", folderFlags);
    for (int i = 0; i < 500; ++i)
        old.add("/big/n" + std::to_string(i), fileFlags, i);
    // Reverse order again; 501 is the 500 files plus `/big` itself, while `/big/extra` has no old
    // counterpart.
    for (int i = 500; i-- > 0;)
        now.add("/big/n" + std::to_string(i), fileFlags);
    now.add("/big/extra", fileFlags);
    auto store = storeOf(tmp, old.builder);
    EXPECT_EQ(AttributeCarryForward::carry(*store, now.builder), 501);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(now["/big/n" + std::to_string(i)].size, unsigned(i));
    EXPECT_FALSE(now["/big/extra"].flags.contains(RecordFlags::attrsFilled));
}

TEST(AttributeCarryForward, EmptySidesCarryNothing) {
    TempDir tmp;
    Tree old;
    old.add("/a", fileFlags, 1);
    // Not even a root entry, so there is nothing to fill.
    IndexBuilder empty;
    auto full = storeOf(tmp, old.builder);
    EXPECT_EQ(AttributeCarryForward::carry(*full, empty), 0);

    // The old side is an empty index.
    auto none = storeOf(tmp, IndexBuilder());
    Tree now;
    now.add("/a", fileFlags);
    EXPECT_EQ(AttributeCarryForward::carry(*none, now.builder), 0);
    // Flags stay exactly as added, with no `attrsFilled`.
    EXPECT_EQ(now["/a"].flags, fileFlags);
}

} // namespace
} // namespace ulmaro
