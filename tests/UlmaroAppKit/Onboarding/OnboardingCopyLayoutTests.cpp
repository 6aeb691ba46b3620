/*
 * Pins the onboarding texts and layout constants. Each OnboardingCopy constant and text-building
 * function is compared with its exact expected string, and Copy::all() is checked against the
 * golden texts and for being built only once. OnboardingLayout is checked for the folder-list
 * height at each row count and for a content outline that is the same on every step and adds up
 * from its zones and padding.
 */
#include "UlmaroAppKit/Onboarding/OnboardingCopy.h"
#include "UlmaroAppKit/Onboarding/OnboardingLayout.h"
#include "UlmaroAppKit/Text/UserLocale.h"
#include "support/GoldenText.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

namespace Copy = OnboardingCopy;
namespace Layout = OnboardingLayout;

TEST(OnboardingCopy, TextsSpeakOfThisComputer) {
    EXPECT_EQ(Copy::welcomeTagline, "Every file on your computer, as fast as you type.");
    EXPECT_EQ(Copy::welcomeButton, "This computer and my drives");
    EXPECT_EQ(Copy::allSetTitle, "Your computer just got searchable");
    EXPECT_EQ(Copy::readyHotkeyLine, "Press Alt+Space to open Ulmaro from anywhere.");
    EXPECT_EQ(Copy::privacyNoIndex, "Folders marked .noindex are skipped.");
    EXPECT_EQ(Copy::indexingLearningCaption, "files found \u00b7 now reading their details");
    // hotkeyLine with the default hotkey reproduces readyHotkeyLine exactly, whereas
    // readyHotkeyLineFor, tested below, adds a longer ending, so the two functions are not
    // interchangeable.
    EXPECT_EQ(Copy::hotkeyLine("Alt+Space"), Copy::readyHotkeyLine);
    EXPECT_EQ(Copy::searchFooter, Copy::searchLead);
    EXPECT_EQ(Copy::maxDrivesShown, 4);
    ASSERT_EQ(Copy::searchExamples.size(), 5u);
    EXPECT_EQ(Copy::searchExamples[2].query, "contains:brindlewick");
    EXPECT_EQ(Copy::searchExamples[4].meaning, "changed this week");
    // Every text in the full list is scanned for two strings; streaming the text names the
    // offending one when a check fails.
    for (const auto& text : Copy::all()) {
        EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
        EXPECT_EQ(text.find("\u2325"), std::string::npos) << text;
    }
}

TEST(OnboardingCopy, FunctionsCountWithoutSingularsAndGroupAsEnUs) {
    // The German locale is pinned, yet allSetCountLine below still groups thousands with commas,
    // showing the user locale does not change it; moreDrives does not group at all, so 12000 keeps
    // no comma.
    ScopedUserLocale pinned("de_DE");
    EXPECT_EQ(Copy::moreDrives(1), "and 1 more");
    EXPECT_EQ(Copy::moreDrives(12000), "and 12000 more");
    EXPECT_EQ(Copy::allSetCountLine(0), "0 files indexed and ready");
    EXPECT_EQ(Copy::allSetCountLine(1000), "1,000 files indexed and ready");
    EXPECT_EQ(Copy::allSetCountLine(1845603), "1,845,603 files indexed and ready");
    // The count is not matched with a singular: 1 still reads "all 1 files".
    EXPECT_EQ(Copy::tryTheseFooter(1), "Searched all 1 files on this computer to find these.");
    EXPECT_EQ(Copy::readyHotkeyLineFor("Ctrl+K"),
              "Press Ctrl+K to open Ulmaro from anywhere \u2014 in any app, any time.");
}

TEST(OnboardingCopy, AllListsEveryTextInOrderAsTheGoldenTexts) {
    const auto& all = Copy::all();
    EXPECT_TRUE(test::matchesGoldenText("first run", all));
    // Both calls return the same object, so Copy::all() keeps one list and hands out references to
    // it.
    EXPECT_EQ(&Copy::all(), &all) << "built once";
}

TEST(OnboardingLayout, ContentFolderListGrowsToFourRows) {
    // Heights follow 27 plus 31 per extra row, so 3 rows give 27 + 2 × 31 = 89; a count of zero or
    // less gives 0, and anything past four rows stays at 120.
    const std::vector<std::pair<int, double>> cases = {{-1, 0}, {0, 0},   {1, 27},  {2, 58},
                                                       {3, 89}, {4, 120}, {5, 120}, {40, 120}};
    for (auto [rows, height] : cases)
        EXPECT_EQ(Layout::contentFolderListHeight(rows), height) << rows << " rows";
}

TEST(OnboardingLayout, EveryStepHasTheSameOutline) {
    const Layout::Size expected{624, 320};
    EXPECT_EQ(Layout::contentSize(OnboardingStep::welcome), expected);
    EXPECT_EQ(Layout::contentSize(OnboardingStep::tryThese), expected);
    EXPECT_EQ(Layout::contentSize(std::nullopt), expected);
    // The three zones must add up to the content height, and the content plus padding on both
    // sides to the panel width, so changing one constant means changing another.
    EXPECT_EQ(Layout::titleZoneHeight + Layout::bodyZoneHeight + Layout::actionZoneHeight,
              Layout::contentHeight);
    EXPECT_EQ(Layout::contentWidth + 2 * Layout::panelHorizontalPadding, Layout::panelWidth);
}

} // namespace
} // namespace ulmaro
