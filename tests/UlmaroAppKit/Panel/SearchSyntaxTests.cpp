/*
 * Checks the search help texts and shortcut lists against stored golden texts, flattening each
 * group or shortcut into "|"-separated lines so that one text holds a whole table. A few counts
 * and titles that the golden texts do not hold are pinned by hand.
 */
#include "UlmaroAppKit/Panel/SearchSyntax.h"
#include "support/GoldenText.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using SearchSyntax::Shortcut;

// groups() is compared by address with a second call, so it must return the same object each time.
// An entry without an operatorKey prints as "-".
TEST(SearchSyntax, HelpTextsAsTheGoldenTexts) {
    const auto& groups = SearchSyntax::groups();
    std::vector<std::string> table;
    for (const auto& g : groups) {
        table.push_back("# " + g.title + " | " + g.summary);
        for (const auto& e : g.entries)
            table.push_back(e.example + " | " + e.meaning + " | " + e.operatorKey.value_or("-"));
    }
    EXPECT_TRUE(test::matchesGoldenText("search syntax", table));
    EXPECT_EQ(&SearchSyntax::groups(), &groups) << "built once";

    const auto searching = SearchSyntax::searching();
    ASSERT_EQ(searching.size(), 13u);
    EXPECT_EQ(searching.front().example, "invoice");
    EXPECT_EQ(searching.back().example, "report | invoice");

    EXPECT_EQ(SearchSyntax::combiningNote(),
              "Everything you type has to match. Stack as many as you like.");
    EXPECT_EQ(SearchSyntax::shortcutColumnTitle, "Keys");
    EXPECT_EQ(SearchSyntax::filterColumnTitle, "Filter buttons");

    std::vector<size_t> sizes;
    std::vector<std::string> titles;
    for (const auto& g : SearchSyntax::onboardingGroups()) {
        titles.push_back(g.title);
        sizes.push_back(g.entries.size());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"By name", "By kind", "By size or date",
                                                "Inside documents"}));
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 4, 2, 1}));
}

// One "keys | action" line per shortcut, the layout both shortcut golden texts are kept in.
std::vector<std::string> shortcutLines(const std::vector<Shortcut>& shortcuts) {
    std::vector<std::string> out;
    for (const auto& s : shortcuts)
        out.push_back(s.keys + " | " + s.action);
    return out;
}

// The first shortcut row names the panel hotkey, and a custom string replaces its keys. An empty
// string drops that row, leaving 12 rows equal to the default list from its second entry on.
TEST(SearchSyntax, ShortcutsAsTheGoldenTexts) {
    const auto expected = SearchSyntax::shortcuts();
    EXPECT_TRUE(test::matchesGoldenText("shortcuts", shortcutLines(expected)));
    EXPECT_EQ(expected[0].keys, "Alt+Space") << "the default shortcut's keys";

    auto custom = SearchSyntax::shortcuts("Ctrl+Shift+K");
    EXPECT_EQ(custom[0].keys, "Ctrl+Shift+K");
    // No shortcut in force: no row that names one.
    auto empty = SearchSyntax::shortcuts("");
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_TRUE(std::equal(empty.begin(), empty.end(), expected.begin() + 1));

    EXPECT_TRUE(test::matchesGoldenText("filter shortcuts",
                                        shortcutLines(SearchSyntax::filterShortcuts())));
}

} // namespace
} // namespace ulmaro
