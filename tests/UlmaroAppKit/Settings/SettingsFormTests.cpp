/*
 * Drives a SettingsForm against the SettingsFixture's fakes. A scripted file chooser answers
 * folder requests in turn, and preferences sit on a backing store. `calls` records the controller
 * callbacks the form makes. Each test checks what is stored, what is listed, and which changes
 * announce themselves.
 */
#include "SettingsFixture.h"
#include "UlmaroAppKit/Fakes/ManualKeyPressSource.h"
#include "UlmaroAppKit/Settings/SettingsForm.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Paths = std::vector<std::string>;

// Base classes initialise before members, so the fixture's environment() is ready when `form` is
// built.
struct SettingsFormTest : ::testing::Test, test::SettingsFixture {
    std::unique_ptr<SettingsForm> form =
        std::make_unique<SettingsForm>(environment(std::make_shared<ManualKeyPressSource>()));
};

TEST_F(SettingsFormTest, SkippedFolders) {
    EXPECT_TRUE(form->exclusions().empty());

    // One answer is used per addExclusions call, in order: an unsorted batch with a trailing
    // slash, a duplicate, an empty choice, and a cancel.
    chooser->folderAnswers = {Paths{"/srv/b/", "/srv/a", "/srv/c"}, Paths{"/srv/a"}, Paths{},
                              std::nullopt};
    form->addExclusions();
    // The batch is stored sorted, with the trailing slash removed.
    EXPECT_THAT(form->exclusions(), ElementsAre("/srv/a", "/srv/b", "/srv/c"));
    EXPECT_THAT(calls, ElementsAre("exclusions")) << "three folders, one callback";
    EXPECT_EQ(chooser->folderRequests[0],
              (ScriptedFileChooser::FolderRequest{"Skip This Folder", true}));

    form->addExclusions(); // already skipped
    form->addExclusions(); // OK with nothing chosen
    EXPECT_THAT(preferences->userExclusions(), ElementsAre("/srv/a", "/srv/b", "/srv/c"));
    // Accepted answers each announce, even with nothing new, so the count goes from 1 to 3. Only a
    // cancel stays silent.
    EXPECT_EQ(calls.size(), 3u);

    // The store's size is taken here to show that a cancel writes nothing.
    const std::size_t writes = store->size();
    form->addExclusions(); // cancelled
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(store->size(), writes);

    calls.clear();
    form->removeExclusion("/srv/b");
    EXPECT_THAT(form->exclusions(), ElementsAre("/srv/a", "/srv/c"));
    EXPECT_THAT(calls, ElementsAre("exclusions"));
}

TEST_F(SettingsFormTest, ContentFoldersAndCloudSuggestionsNeverCallBack) {
    const Paths defaults = Preferences::defaultContentFolders();
    ASSERT_EQ(defaults.size(), 3u);
    // Until folders are chosen, the form lists the three defaults. Removing one stores the other
    // two.
    EXPECT_EQ(form->contentFolders(), defaults) << "never chosen: the default folders";
    form->removeContentFolder(defaults[1]);
    EXPECT_EQ(preferences->contentIndexFolders(), (Paths{defaults[0], defaults[2]}));
    EXPECT_EQ(form->contentFolders(), preferences->contentIndexFolders());

    // The Desktop suggestion points at a folder already listed, so only Dropbox is offered.
    cloud = {{"Dropbox", "/home/ada/Dropbox"}, {"Desktop", defaults[0]}};
    EXPECT_THAT(form->cloudSuggestions(), ElementsAre(cloud[0])) << "a listed path is not offered";
    form->addCloudFolder(cloud[0]);
    EXPECT_TRUE(form->cloudSuggestions().empty());
    EXPECT_NE(std::find(form->contentFolders().begin(), form->contentFolders().end(),
                        "/home/ada/Dropbox"),
              form->contentFolders().end());

    // The first call adds /srv/docs. The second cancels, but still records its request title.
    chooser->folderAnswers = {Paths{"/srv/docs"}, std::nullopt};
    form->addContentFolders();
    form->addContentFolders();
    EXPECT_EQ(chooser->folderRequests.back(),
              (ScriptedFileChooser::FolderRequest{"Read Contents Here", true}));
    // The list is sorted, and the default folders lie wherever $HOME does.
    EXPECT_THAT(form->contentFolders(),
                UnorderedElementsAre(defaults[0], defaults[2], "/home/ada/Dropbox", "/srv/docs"));
    EXPECT_TRUE(std::ranges::is_sorted(form->contentFolders()));
    // Content-folder and cloud changes make no controller callbacks.
    EXPECT_TRUE(calls.empty());
}

TEST_F(SettingsFormTest, FoldersWhoseNamesAreNotUtf8AreRefusedWithAMessage) {
    // Marks folders as chosen so the content list starts empty rather than showing the defaults.
    preferences->setHasChosenContentFolders(true);
    // The byte 0xE9 alone is not valid UTF-8. The message shows it as U+FFFD.
    const std::string latin1 = "/srv/caf\xE9";
    const std::string message = "\u201C/srv/caf\uFFFD\u201D can\u2019t be added: its name is not "
                                "valid UTF-8, which the settings can\u2019t hold. Rename it to "
                                "add it.";
    int announced = 0;
    Subscription counting = form->listsChanged.subscribe([&] { ++announced; });

    chooser->folderAnswers = {Paths{latin1, "/srv/ok"}};
    form->addExclusions();
    // The valid sibling in the same batch is still added.
    EXPECT_THAT(form->exclusions(), ElementsAre("/srv/ok"));
    EXPECT_EQ(form->exclusionsMessage(), message);
    EXPECT_EQ(form->contentMessage(), std::nullopt);
    EXPECT_GT(announced, 0);
    form->removeExclusion("/srv/ok");
    EXPECT_EQ(form->exclusionsMessage(), std::nullopt) << "the section's next change clears it";

    chooser->folderAnswers = {Paths{latin1}, Paths{"/srv/docs"}};
    form->addContentFolders();
    EXPECT_TRUE(form->contentFolders().empty());
    EXPECT_EQ(form->contentMessage(), message);
    form->addContentFolders();
    // A successful add clears the content section's message.
    EXPECT_EQ(form->contentMessage(), std::nullopt);
    EXPECT_THAT(form->contentFolders(), ElementsAre("/srv/docs"));

    // A cloud folder with an invalid name is refused the same way.
    form->addCloudFolder({"Sync", latin1});
    EXPECT_EQ(form->contentMessage(), message);
    EXPECT_THAT(form->contentFolders(), ElementsAre("/srv/docs"));
}

TEST_F(SettingsFormTest, SearchThisComputerIsStoredBeforeItsOneCallback) {
    // Stored before the single "searchThisMac:off" callback.
    EXPECT_TRUE(form->searchThisMac());
    form->setSearchThisMac(false);
    EXPECT_THAT(calls, ElementsAre("searchThisMac:off"));
    EXPECT_EQ(store->boolValue("app.ulmaro.searchThisMac"), false);
}

TEST_F(SettingsFormTest, ResultLimitAndShowPaths) {
    // The stored value, the option index the form selects, and the value preferences read. Options
    // run 50, 200, 500, 1000 at indexes 0 to 3. Values of 0 or below read as 200, 5000 clamps to
    // 1000, and 10 or 100 are read but not offered.
    const struct {
        std::int64_t stored;
        std::optional<std::size_t> selected;
        std::int64_t reads;
    } cases[] = {{0, 1, 200},
                 {-5, 1, 200},
                 {5, std::nullopt, 10},
                 {5000, 3, 1000},
                 {100, std::nullopt, 100},
                 {500, 2, 500}};
    for (const auto& c : cases) {
        store->setInt("app.ulmaro.resultLimit", c.stored);
        EXPECT_EQ(form->selectedResultLimit(), c.selected) << c.stored;
        EXPECT_EQ(preferences->resultLimit(), c.reads) << c.stored;
    }
    EXPECT_TRUE(calls.empty()) << "values stored elsewhere are read, not announced";
    // 5000 is stored as 1000 and announced. Choosing 1000 again announces nothing, and 50 is
    // announced.
    form->chooseResultLimit(5000);
    EXPECT_EQ(store->intValue("app.ulmaro.resultLimit"), 1000);
    form->chooseResultLimit(1000);
    form->chooseResultLimit(50);
    EXPECT_EQ(form->selectedResultLimit(), 0u);
    EXPECT_THAT(calls, ElementsAre("resultLimit:1000", "resultLimit:50"))
        << "each change once, none for the same limit again";
    calls.clear();

    EXPECT_TRUE(form->showPaths());
    // Show paths is stored without a callback.
    form->setShowPaths(false);
    EXPECT_EQ(store->boolValue("app.ulmaro.showPaths"), false);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SettingsFormTest, TheShortcutGoesThroughTheControllersForwarder) {
    // The forwarder is taken before any handler is installed, so it returns false until
    // onHotKeyChange is set.
    auto forward = controller->hotKeyForwarder();
    EXPECT_FALSE(forward(KeyCombo{1, KeyCombo::option})) << "nothing installed";
    std::vector<KeyCombo> asked;
    controller->onHotKeyChange = [&](const KeyCombo& combo) {
        asked.push_back(combo);
        return true;
    };
    // The captured combo goes through the forwarder. Once the handler returns true, the preference
    // holds it.
    form->shortcut().handleCapture({1, KeyCombo::option});
    EXPECT_EQ(asked, (std::vector<KeyCombo>{{1, KeyCombo::option}}));
    EXPECT_EQ(preferences->hotKey(), (KeyCombo{1, KeyCombo::option}));

    form.reset();
    controller.reset();
    // The forwarder outlives the form and the controller and returns false, and the handler is not
    // called again.
    EXPECT_FALSE(forward(KeyCombo{2, KeyCombo::option})) << "the controller is gone";
    EXPECT_EQ(asked.size(), 1u);
}

} // namespace
} // namespace ulmaro
