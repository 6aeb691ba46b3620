/*
 * Tests for MenuBarMenuBuilder, which turns a MenuBarViewModel into a MenuSpec and dispatches
 * chosen actions to callbacks. The MenuBarFixture supplies the environment and the callbacks; the
 * callbacks record into calls, and the workspace records opened URLs and revealed paths. outline()
 * flattens a menu into strings, and going by the expected text, "---" marks separators, "(off)"
 * disabled items, "[x]"/"[ ]" check state, brackets shortcuts and two leading spaces submenu rows.
 * The tests cover item order, health lines and notices, unreadable folders, home abbreviation,
 * saved searches, catalogs, the login item, links and every action.
 */
#include "MenuBarFixture.h"
#include "MenuOutline.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "UlmaroAppKit/MenuBar/MenuBarMenuBuilder.h"
#include "UlmaroAppKit/Text/UserLocale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

// Appends rather than prepends: GCC 12 misreads "literal" + std::string as overlapping.
std::string numbered(std::string prefix, std::size_t n) {
    // Builds prefix followed by n in decimal, such as "/home/ada/d" and 3 giving "/home/ada/d3".
    prefix += std::to_string(n);
    return prefix;
}

using test::findItem;
using test::outline;
using VM = MenuBarViewModel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// gtest makes a new fixture for each TEST_F, so every test gets its own builder and an empty calls
// list.
class MenuBarMenuBuilderTest : public ::testing::Test, protected test::MenuBarFixture {
protected:
    MenuBarMenuBuilder builder{environment(), callbacks()};
};

// Under de_DE, byte sizes take a decimal comma ("45,6 MB") while the file count keeps en_US
// grouping ("1,234,567"). The denied paths under the home folder show as "~/…", and the health
// values come from the fixture's health().
TEST_F(MenuBarMenuBuilderTest, EverythingShownInOrder) {
    ScopedUserLocale locale("de_DE");
    VM viewModel{
        .indexState = VM::Ready{1234567, clock->now()},
        .recentFiles = {{"/home/ada/a.txt", "a.txt", clock->now()}},
        .startAtLogin = LoginItemViewModel::DisplayState::on,
        .savedSearches = {{"Photos", "kind:image"}, {"Notes", "ext:md"}},
        .deniedDirectories = 2,
        .deniedPaths = {"/home/ada/private", "/srv/locked"},
        .health = health(),
        .catalogs = {{"c1", "Backup", true, false, false}, {"c2", "Archive", false, false, true}},
        .hotKeyUnavailable = true};
    viewModel.health->pendingLiveChanges = 3;
    EXPECT_THAT(
        outline(builder.buildMenu(viewModel)),
        ElementsAre("---", "Search… [Alt+Space]", "---", "---", "1,234,567 files indexed (off)",
                    "45,6 MB on disk · 850 KB memory (off)", "Updated 5 minutes ago (off)",
                    "Status: Healthy (off)", "3 live changes since last full scan (off)",
                    "2 folders couldn’t be read — fix…", "  ~/private", "  /srv/locked", "---",
                    "Saved Searches (off)", "Photos", "Notes", "---", "Refresh",
                    "Settings… [Ctrl+,]", "Start at Login [x]", "Catalog", "  Backup   Connected",
                    "  Archive   Damaged", "  ---", "  Open Catalog…", "Troubleshooting",
                    "  Clear Recents", "  Reset Panel Position",
                    "Shortcut unavailable — click to change", "---", "Search Help [Ctrl+/]",
                    "Email help@example.org", "Check for Updates…", "---", "Version 2.1 (off)",
                    "Quit Ulmaro [Ctrl+Q]"));
}

// With a default view model there are no health lines, no unreadable-folders item and no recents,
// so Clear Recents is disabled. Without the shortcut notice, no separator comes before Search
// Help.
TEST_F(MenuBarMenuBuilderTest, BareMenu) {
    const MenuSpec menu = builder.buildMenu(VM{});
    EXPECT_THAT(outline(menu),
                ElementsAre("---", "Search… [Alt+Space]", "---", "---", "Saved Searches (off)",
                            "Star a search to keep it here (off)", "---", "Refresh",
                            "Settings… [Ctrl+,]", "Start at Login [ ]", "Catalog",
                            "  Open Catalog…", "Troubleshooting", "  Clear Recents (off)",
                            "  Reset Panel Position", "Search Help [Ctrl+/]",
                            "Email help@example.org", "Check for Updates…", "---",
                            "Version 2.1 (off)", "Quit Ulmaro [Ctrl+Q]"));
    EXPECT_TRUE(menu.healthLineIndexes().empty());
}

// Health lines appear only when health is present and isLoaded is true. With the fixture's health
// there are four: count, sizes, age and status.
TEST_F(MenuBarMenuBuilderTest, HealthLinesOnlyForALoadedIndex) {
    IndexHealth notLoaded = health();
    notLoaded.isLoaded = false;
    EXPECT_TRUE(builder.buildMenu(VM{.health = notLoaded}).healthLineIndexes().empty());
    EXPECT_TRUE(builder.buildMenu(VM{.health = std::nullopt}).healthLineIndexes().empty());
    EXPECT_EQ(builder.buildMenu(VM{.health = health()}).healthLineIndexes().size(), 4u);
}

// What the index coordinator has to say beside the status: also while no index is loaded
// (a damaged one being rebuilt), when the counts would say nothing.
TEST_F(MenuBarMenuBuilderTest, NoticesFollowTheHealthLines) {
    // healthLines is static and appends each notice after the four standard lines, giving 4 + 1 =
    // 5.
    IndexHealth h = health();
    h.notices = {"Data folder full — live changes kept in memory"};
    const auto lines = MenuBarMenuBuilder::healthLines(h, clock->now());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back(), h.notices[0]);

    // With the index not loaded, the counts are dropped but the notice still shows, as the only
    // health line.
    h.isLoaded = false;
    h.notices = {"Index file is corrupt; rebuilding."};
    const MenuSpec menu = builder.buildMenu(VM{.health = h});
    ASSERT_EQ(menu.healthLineIndexes().size(), 1u);
    EXPECT_EQ(menu.items[menu.healthLineIndexes()[0]].title, h.notices[0]);
}

// 999 bytes round up to "1 KB", and zero reads "Zero KB". The footprint stays in MB with grouping
// ("2,350 MB") rather than moving to a larger unit.
TEST_F(MenuBarMenuBuilderTest, HealthLinesBytesInKilobytesOrMegabytes) {
    ScopedUserLocale locale("en_US");
    IndexHealth h = health();
    const struct {
        std::uint64_t index, footprint;
        std::string line;
    } cases[] = {
        {0, 999, "Zero KB on disk · 1 KB memory"},
        {1'500'000, 2'350'000'000, "1.5 MB on disk · 2,350 MB memory"},
    };
    for (const auto& c : cases) {
        h.indexBytes = c.index;
        h.footprintBytes = c.footprint;
        // Index 1 is the sizes line, between the file count and the age.
        EXPECT_EQ(MenuBarMenuBuilder::healthLines(h, clock->now())[1], c.line);
    }
    // Without lastIndexed the age line reads "Never indexed", and a single pending change takes
    // the singular "change".
    h.lastIndexed.reset();
    h.pendingLiveChanges = 1;
    EXPECT_THAT(MenuBarMenuBuilder::healthLines(h, clock->now()),
                ElementsAre("1,234,567 files indexed", cases[1].line, "Never indexed",
                            "Status: Healthy", "1 live change since last full scan"));
}

// Watches that ran short are lines of their own, one sentence each so that the menu stays
// narrow, the second the way to raise the budget.
TEST_F(MenuBarMenuBuilderTest, HealthLinesTellWatchesThatRanShort) {
    // sentence() starts in lower case, so the first letter is replaced here to let it open a line.
    // lines() splits it into the explanation and the sysctl advice, which become two notices.
    IndexHealth h = health();
    std::string shortage = WatchShortage::sentence(48000, 199022, 65536, 0, 0);
    shortage.front() = 'L';
    h.notices = WatchShortage::lines(shortage);
    const auto lines = MenuBarMenuBuilder::healthLines(h, clock->now());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Live updates watch 48,000 of 199,022 folders "
                                       "(fs.inotify.max_user_watches is 65,536); folders "
                                       "without a watch are checked when you search.");
    EXPECT_EQ(lines.back(), "To watch all: sudo sysctl fs.inotify.max_user_watches=327680");
    // 4 standard health lines + 2 notice lines = 6.
    EXPECT_EQ(builder.buildMenu(VM{.health = h}).healthLineIndexes().size(), 6u);
}

// The title uses deniedDirectories, not the number of paths: 1234 with no paths still gets an item
// with an empty submenu, and a count of 0 hides the item even when paths are given. At most 12
// paths are listed, so 13 paths show 12.
TEST_F(MenuBarMenuBuilderTest, UnreadableFolders) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 13; ++i)
        paths.push_back(numbered("/home/ada/d", i));
    const struct {
        std::int64_t count;
        std::vector<std::string> paths;
        std::string title; // empty: no item
        std::size_t shown;
    } cases[] = {
        {13, paths, "13 folders couldn’t be read — fix…", 12},
        {1, {"/home/ada/d1"}, "1 folder couldn’t be read — fix…", 1},
        {1234, {}, "1,234 folders couldn’t be read — fix…", 0},
        {0, paths, "", 0},
    };
    for (const auto& c : cases) {
        const MenuSpec menu =
            builder.buildMenu(VM{.deniedDirectories = c.count, .deniedPaths = c.paths});
        const auto fix = std::find_if(menu.items.begin(), menu.items.end(), [](auto& item) {
            return item.action == MenuAction::fixPermissions;
        });
        // An empty expected title stands for "no fixPermissions item at all".
        if (c.title.empty()) {
            EXPECT_EQ(fix, menu.items.end());
            continue;
        }
        ASSERT_NE(fix, menu.items.end());
        EXPECT_EQ(fix->title, c.title);
        ASSERT_EQ(fix->submenu.size(), c.shown);
        // Each row shows the home-abbreviated path, while its tooltip and payload carry the full
        // path for revealDeniedPath.
        for (std::size_t i = 0; i < c.shown; ++i) {
            const MenuItemSpec& reveal = fix->submenu[i];
            EXPECT_EQ(reveal.title, numbered("~/d", i + 1));
            EXPECT_EQ(reveal.tooltip, c.paths[i]);
            EXPECT_EQ(reveal.payload, c.paths[i]);
            EXPECT_EQ(reveal.action, MenuAction::revealDeniedPath);
        }
    }
}

// "~" replaces the home prefix only at a path-component boundary, so "/home/adam" is not matched
// by "/home/ada". A trailing slash on home is tolerated, and a home of "/" or "" leaves the path
// unchanged.
TEST(MenuBarMenuBuilder, AbbreviatingHome) {
    const struct {
        std::string_view path, home, shown;
    } cases[] = {
        {"/home/ada", "/home/ada", "~"},
        {"/home/ada/x/y", "/home/ada/", "~/x/y"},
        {"/home/adam/x", "/home/ada", "/home/adam/x"},
        {"/srv/x", "/home/ada", "/srv/x"},
        {"/srv/x", "/", "/srv/x"},
        {"/srv/x", "", "/srv/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarMenuBuilder::abbreviatingHome(c.path, c.home), c.shown) << c.path;
}

// Only the first 8 saved searches are listed. Choosing one sends its query through the
// recentSearch callback, so saved[2] gives "recentSearch:q3".
TEST_F(MenuBarMenuBuilderTest, EightOfNineSavedSearchesSendTheirQuery) {
    VM viewModel;
    for (int i = 1; i <= 9; ++i)
        viewModel.savedSearches.push_back({numbered("Name ", i), numbered("q", i)});
    const MenuSpec menu = builder.buildMenu(viewModel);
    std::vector<const MenuItemSpec*> saved;
    for (const auto& item : menu.items)
        if (item.action == MenuAction::savedSearch) saved.push_back(&item);
    ASSERT_EQ(saved.size(), 8u);
    EXPECT_EQ(saved.back()->title, "Name 8");
    EXPECT_EQ(findItem(menu, "Name 9"), nullptr);
    builder.perform(saved[2]->action, saved[2]->payload);
    EXPECT_THAT(calls, ElementsAre("recentSearch:q3"));
}

// The flags map to status text, symbol and tint as the view model's CatalogStatus decides. The
// submenu holds the rows, then a separator and "Open Catalog…", hence rows + 2. Each row's payload
// is its catalog ID, and "Open Catalog…" has none, which the fixture records as "(none)".
TEST_F(MenuBarMenuBuilderTest, CatalogRowsCarryTheirSymbolTintAndID) {
    const MenuSpec menu = builder.buildMenu(VM{.catalogs = {{"a", "A", true, false, false},
                                                            {"b", "B", true, true, false},
                                                            {"c", "C", false, false, false},
                                                            {"d", "D", true, true, true}}});
    const MenuItemSpec* catalog = findItem(menu, "Catalog");
    ASSERT_NE(catalog, nullptr);
    const struct {
        std::string title, symbol;
        MenuTint tint;
    } rows[] = {{"A   Connected", "checkmark.circle.fill", MenuTint::green},
                {"B   Cataloguing…", "clock", MenuTint::secondary},
                {"C   Offline", "externaldrive", MenuTint::secondary},
                {"D   Damaged", "exclamationmark.triangle", MenuTint::orange}};
    ASSERT_EQ(catalog->submenu.size(), std::size(rows) + 2);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const MenuItemSpec& row = catalog->submenu[i];
        EXPECT_EQ(row.title, rows[i].title);
        EXPECT_EQ(row.symbol, rows[i].symbol);
        EXPECT_EQ(row.tint, rows[i].tint);
        EXPECT_EQ(row.action, MenuAction::openCatalog);
        builder.perform(row.action, row.payload);
    }
    const MenuItemSpec& open = catalog->submenu.back();
    builder.perform(open.action, open.payload);
    EXPECT_THAT(calls, ElementsAre("openCatalog:a", "openCatalog:b", "openCatalog:c",
                                   "openCatalog:d", "openCatalog:(none)"));
}

// Clear Recents is the first Troubleshooting entry, and either non-empty list enables it.
TEST_F(MenuBarMenuBuilderTest, ClearRecentsEnabledByEitherList) {
    const auto enabled = [&](const VM& viewModel) {
        return findItem(builder.buildMenu(viewModel), "Troubleshooting")->submenu[0].enabled;
    };
    EXPECT_FALSE(enabled(VM{}));
    EXPECT_TRUE(enabled(VM{.recentSearches = {{"q", 1, clock->now()}}}));
    EXPECT_TRUE(enabled(VM{.recentFiles = {{"/a", "a", clock->now()}}}));
}

// Only the on state shows a check; pendingApproval and unavailable add a suffix to the title and
// stay unchecked.
TEST_F(MenuBarMenuBuilderTest, LoginItemTitleAndCheck) {
    using D = LoginItemViewModel::DisplayState;
    const struct {
        D state;
        std::string line;
    } cases[] = {{D::on, "Start at Login [x]"},
                 {D::off, "Start at Login [ ]"},
                 {D::pendingApproval, "Start at Login (Pending Approval) [ ]"},
                 {D::unavailable, "Start at Login (Click to Retry) [ ]"}};
    for (const auto& c : cases) {
        const auto lines = outline(builder.buildMenu(VM{.startAtLogin = c.state}));
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
    }
}

// An empty version is shown as "—". The support subject and the updates query carry that dash and
// the version percent-encoded, and spaces become %20. MenuBarLinks with both link fields empty
// yields no URLs, while ofThisBuild yields both.
TEST_F(MenuBarMenuBuilderTest, VersionWithoutOneAndTheLinks) {
    EXPECT_EQ(MenuBarLinks::versionText(""), "—");
    EXPECT_EQ(MenuBarLinks::versionText("1.0"), "1.0");
    EXPECT_FALSE(MenuBarMenuBuilder::appVersion().empty());

    MenuBarMenuBuilder unversioned(environment(MenuBarLinks::versionText("")), callbacks());
    EXPECT_NE(findItem(unversioned.buildMenu(VM{}), "Version —"), nullptr);

    unversioned.perform(MenuAction::support, std::nullopt);
    unversioned.perform(MenuAction::checkForUpdates, std::nullopt);
    builder.perform(MenuAction::support, std::nullopt);
    builder.perform(MenuAction::checkForUpdates, std::nullopt);
    EXPECT_THAT(workspace->opened, ElementsAre("mailto:help@example.org?subject=Ulmaro%20%E2%80%94",
                                               "https://example.org/updates?from=%E2%80%94#top",
                                               "mailto:help@example.org?subject=Ulmaro%202.1",
                                               "https://example.org/updates?from=2.1#top"));

    const MenuBarLinks none{"1", "", ""};
    EXPECT_EQ(none.supportMailtoURL("1"), std::nullopt);
    EXPECT_EQ(none.updatesURL(), std::nullopt);
    const MenuBarLinks build = MenuBarLinks::ofThisBuild();
    EXPECT_TRUE(build.supportMailtoURL(build.version).has_value());
    EXPECT_TRUE(build.updatesURL().has_value());
}

// Actions that need a payload (savedSearch, recentSearch, recentFile, revealDeniedPath) do nothing
// without one, and none never calls anything.
TEST_F(MenuBarMenuBuilderTest, EachActionCallsItsCallback) {
    const struct {
        MenuAction action;
        std::optional<std::string> payload;
        std::vector<std::string> calls;
    } cases[] = {
        {MenuAction::none, std::nullopt, {}},
        {MenuAction::search, std::nullopt, {"search"}},
        {MenuAction::rebuild, std::nullopt, {"rebuild"}},
        {MenuAction::openSettings, std::nullopt, {"settings"}},
        {MenuAction::fixPermissions, std::nullopt, {"fixPermissions"}},
        {MenuAction::savedSearch, std::nullopt, {}},
        {MenuAction::recentSearch, "ext:pdf", {"recentSearch:ext:pdf"}},
        {MenuAction::recentSearch, std::nullopt, {}},
        {MenuAction::recentFile, "/a/b", {"recentFile:/a/b"}},
        {MenuAction::recentFile, std::nullopt, {}},
        {MenuAction::clearRecents, std::nullopt, {"clearRecents"}},
        {MenuAction::resetPosition, std::nullopt, {"resetPosition"}},
        {MenuAction::toggleStartAtLogin, std::nullopt, {"toggleStartAtLogin"}},
        {MenuAction::searchHelp, std::nullopt, {"searchHelp"}},
        {MenuAction::quit, std::nullopt, {"quit"}},
        {MenuAction::revealDeniedPath, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        builder.perform(c.action, c.payload);
        EXPECT_THAT(calls, ElementsAreArray(c.calls)) << static_cast<int>(c.action);
    }
    // revealDeniedPath goes to the workspace rather than to the callbacks, so it is checked
    // through workspace->revealed.
    builder.perform(MenuAction::revealDeniedPath, "/srv/locked");
    EXPECT_THAT(workspace->revealed, ElementsAre("/srv/locked"));

    // A builder whose coordinator installed nothing does nothing.
    MenuBarMenuBuilder bare(environment(), {});
    // With no callbacks installed, perform must not call through empty ones; the loop passes as
    // long as nothing throws or crashes.
    for (const auto& c : cases)
        bare.perform(c.action, c.payload);
}

// A path that is not valid UTF-8 is shown with the bad byte replaced by U+FFFD, while the payload
// keeps the raw bytes so the real folder can still be revealed.
TEST_F(MenuBarMenuBuilderTest, PathsThatAreNotUtf8AreShownRepairedAndRevealedAsBytes) {
    const std::string raw = "/srv/caf\xe9";
    const MenuSpec menu = builder.buildMenu(VM{.deniedDirectories = 1, .deniedPaths = {raw}});
    const MenuItemSpec& reveal = menu.items[3].submenu.at(0);
    EXPECT_EQ(reveal.title, "/srv/caf\uFFFD");
    EXPECT_EQ(reveal.tooltip, "/srv/caf\uFFFD");
    EXPECT_EQ(reveal.payload, raw);
}

} // namespace
} // namespace ulmaro
