/*
 * Tests AppDirectory, which is built from an index of application records and answers a typed
 * alias with ids of apps whose names have words starting with the typed letters. It also tests the
 * engine's appAliasRows, which turns those ids into display rows. Apps builds one fixture index
 * holding several .app bundles, a .desktop file, a name with no ASCII letters or digits, and a
 * deleted record. aliasKey lowercases the text before aliases() looks it up.
 */
#include "EngineTestSupport.h"
#include "UlmaroAppKit/Search/AppDirectory.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::FixtureIndex;

struct Apps {
    FixtureIndex index;
    std::uint32_t tte = index.app("/home/u/Apps/Tiny Text Editor.app");
    std::uint32_t calendar = index.app("/home/u/Apps/Calendar.app");
    std::uint32_t photoTool = index.app("/home/u/Apps/PhotoTool.app");
    // A desktop file entry is marked isApp with no folder flag.
    std::uint32_t calculator = index.add("/usr/share/applications/org.gnome.Calculator.desktop",
                                         {.flags = RecordFlags::isApp});
    std::uint32_t notebook = index.app("/home/u/Apps/Notebook.app");
    std::uint32_t noteworthy = index.app("/home/u/Apps/Noteworthy Pro.app");
    std::uint32_t notes = index.app("/home/u/Apps/Notes.app");
    std::uint32_t note = index.app("/home/u/Apps/Note.app");
    // A name with no ASCII letters or digits, so it gets no entry.
    std::uint32_t symbols = index.app("/home/u/Apps/\xE6\x97\xA5\xE6\x9C\xAC.app");
    // Deleted, so it is left out even though "Tte" would otherwise match "tte".
    std::uint32_t gone =
        index.add("/home/u/Apps/Tte Gone.app",
                  {.flags = FixtureIndex::dir | RecordFlags::isApp | RecordFlags::deleted});
    // Members initialize in declaration order, so the index opens only after every record above
    // has been added.
    std::shared_ptr<const IndexStore> store = index.open();
    AppDirectory directory = AppDirectory::build(*store);

    std::vector<std::uint32_t> aliases(std::string_view text) const {
        return directory.aliases(AppDirectory::aliasKey(text));
    }
};

TEST(AppDirectory, AliasesByTheStartsOfWords) {
    const Apps apps;
    // Each run of letters must begin a word, with words taken in order. "ttexted" is t from Tiny,
    // text from Text and ed from Editor. "et" fails because Editor comes after Text. "pt" uses the
    // capital inside PhotoTool. "gc" uses gnome and Calculator from the desktop name. One letter,
    // spaces, punctuation, a slash, non-ASCII letters and empty text give nothing.
    const std::pair<const char*, std::vector<std::uint32_t>> cases[] = {
        {"tte", {apps.tte}},
        {"TTE", {apps.tte}},
        {"ttexted", {apps.tte}},
        {"editor", {apps.tte}},
        {"te", {apps.tte}},
        {"et", {}},
        {"cale", {apps.calendar}},
        {"ndar", {}},
        {"pt", {apps.photoTool}},
        {"calc", {apps.calculator}},
        {"gc", {apps.calculator}},
        {"t", {}},
        {"t e", {}},
        {"t:e", {}},
        {"t|e", {}},
        {"!te", {}},
        {"/tte", {}},
        {"tt\xC3\xA9", {}},
        {"", {}},
        // Four match; the three shortest names, shortest first.
        {"no", {apps.note, apps.notes, apps.notebook}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(apps.aliases(text), expected) << text;
}

TEST(AppDirectory, KeepsOnlyApplicationsWithAWordStart) {
    const Apps apps;
    std::vector<std::uint32_t> ids;
    for (const auto& entry : apps.directory.entries())
        ids.push_back(entry.id);
    // No entry for a name without ASCII letters or digits, nor for a deleted record.
    EXPECT_EQ(ids, (std::vector{apps.tte, apps.calendar, apps.photoTool, apps.calculator,
                                apps.notebook, apps.noteworthy, apps.notes, apps.note}));
    // PhotoTool folds to lower case and has word starts 0 and 5, the second found at the capital
    // T.
    const auto& photo = apps.directory.entries()[2];
    EXPECT_EQ(photo.folded, "phototool");
    EXPECT_EQ(photo.wordStarts, (std::vector<std::uint32_t>{0, 5}));
}

TEST(AppDirectory, AdmitsOnlyTextsThatCanBeAliases) {
    // The cases show two ASCII characters admitted, and one character, a non-ASCII byte or a space
    // refused.
    EXPECT_TRUE(AppDirectory::admitsAliases("te"));
    EXPECT_FALSE(AppDirectory::admitsAliases("t"));
    EXPECT_FALSE(AppDirectory::admitsAliases("\xC3\xA9t"));
    EXPECT_FALSE(AppDirectory::admitsAliases("a b"));
    EXPECT_EQ(AppDirectory::aliasKey("PhoTo"), "photo");
}

TEST(SearchEngineAliases, RowsComeFromTheMainIndex) {
    Apps apps;
    test::EngineHarness harness;
    const auto engine = harness.make({.store = apps.store});
    const auto rows = engine->appAliasRows("tte");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, apps.tte);
    EXPECT_EQ(rows[0].name, "Tiny Text Editor.app");
    EXPECT_EQ(rows[0].path, "/home/u/Apps/Tiny Text Editor.app");
    EXPECT_TRUE(rows[0].isApp);
    EXPECT_TRUE(rows[0].isDirectory);
    // The row comes from an alias, not from matched text, and "tte" never stands contiguously in
    // the name, so there is no match length and no bold range.
    EXPECT_EQ(rows[0].matchByteLength, 0);
    EXPECT_TRUE(rows[0].matchRanges.empty());
    EXPECT_TRUE(rows[0].origin.isMac());
}

// A row found by an alias is bold where the typed text stands in its name, as a row found
// by its name is.
TEST(SearchEngineAliases, RowsAreBoldWhereTheTextStandsInTheName) {
    Apps apps;
    test::EngineHarness harness;
    const auto engine = harness.make({.store = apps.store});
    const auto rows = engine->appAliasRows("note");
    ASSERT_FALSE(rows.empty());
    for (const RankedRow& row : rows)
        EXPECT_EQ(row.matchRanges, (std::vector<ByteRange>{{0, 4}})) << row.name;
}

} // namespace
} // namespace ulmaro
