// The catalog window's actions over the real library, coordinator and browser model (a
// scan the test steers, hand-drained queues), a scripted file chooser, and the
// coordinator's own export and import of real archives.
#include "UlmaroAppKit/Catalogs/CatalogBrowserModel.h"
#include "UlmaroAppKit/Catalogs/CatalogCoordinatorFixture.h"
#include "UlmaroAppKit/Catalogs/CatalogWindowActions.h"
#include "UlmaroAppKit/Fakes/ScriptedFileChooser.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::StartsWith;

// Fixture over the coordinator fixture's library and coordinator. The members below are built in
// declaration order, and each one takes the ones before it, so they must stay in this order.
class CatalogWindowActionsTest : public test::CatalogCoordinatorFixture {
protected:
    // This runs after every member exists, so the window state is attached before any test body
    // acts on the model or the coordinator.
    CatalogWindowActionsTest() { state.attach(); }

    /// A catalog whose information file cannot be read: named by its ID.
    void keepDamaged(const std::string& id) {
        // The folder is made first so that the information file can be written inside it.
        fs::create_directories(layout.directory(id));
        // A lone opening brace leaves the information file unparseable, so the catalog is listed
        // but has no loaded index.
        std::ofstream(layout.infoURL(id)) << "{";
        // The library only sees a catalog written behind its back after a reload.
        library.reloadAll();
    }
    // Helper that answers the save panel with the given path, runs the export and waits for its
    // outcome.
    void exportTo(const fs::path& path) {
        // The scripted chooser answers each request from the front of its answer list, so the
        // answer must be queued before the action asks.
        chooser.saveAnswers.push_back(path.string());
        actions.exportSelected();
        // The export finishes off the calling path, so the test settles before it checks the file
        // or the message.
        settle();
    }
    void importFrom(const fs::path& path) {
        // This is the same as for exports, but it answers the open panel. With no answer queued,
        // the action counts as cancelled.
        chooser.fileAnswers.push_back(path.string());
        actions.importFile();
        settle();
    }
    // Returns the catalog IDs in the order the library lists them.
    std::vector<std::string> ids() const {
        std::vector<std::string> found;
        for (const auto& entry : library.entries())
            found.push_back(entry.id());
        return found;
    }
    bool temporaryIsEmpty() const {
        const fs::path temporary = dir / "Temporary";
        // A folder that was never made counts as empty, so the check holds whether or not staging
        // created it.
        return !fs::exists(temporary) || fs::is_empty(temporary);
    }

    // Exports stage in the data folder; keep it in the test's own.
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    // The model lists the library's catalogs and holds the selection that the actions read.
    CatalogBrowserModel model{library};
    // The window state is where the actions leave their message, the pending import and the detail
    // text.
    CatalogWindowState state{model, *coordinator, mainQueue, &CatalogBrowserModel::status};
    CoordinatorTransfers transfers{*coordinator};
    ScriptedFileChooser chooser;
    // The actions under test. Every other member exists to feed them.
    CatalogWindowActions actions{state, transfers, chooser};
};

TEST_F(CatalogWindowActionsTest, AddingFoldersQueuesTheNewOnesAndListsTheProblemsInOrder) {
    MountedVolume a = drive("A");
    MountedVolume b = drive("B");
    auto photos = info("photos", "A");
    photos.name = "Photos";
    keep(photos);
    std::filesystem::create_directories(a.mountPath + "/Inside");
    std::filesystem::create_directories(b.mountPath + "/New");
    std::filesystem::create_directories(dir / "nowhere");

    // Three folders are chosen at once. The first is new on drive B, the second lies under the
    // Photos catalog's root on drive A, and the third is on no mounted drive.
    chooser.folderAnswers.push_back(std::vector<std::string>{
        b.mountPath + "/New", a.mountPath + "/Inside", (dir / "nowhere").string()});
    actions.addFolder();
    EXPECT_THAT(chooser.folderRequests,
                ElementsAre(ScriptedFileChooser::FolderRequest{"Catalog", true}));
    // Only the two problems are listed, in the order the folders were chosen, one per line. The
    // new folder adds no text.
    EXPECT_EQ(state.message.get(), "Already covered by Photos.\n"
                                   "That folder isn\u2019t on a drive Ulmaro can see.");
    ASSERT_TRUE(coordinator->running());
    // Of the three folders, only the new one on drive B starts a scan.
    EXPECT_EQ(coordinator->running()->job.info.rootPath(), b.mountPath + "/New");

    state.message.set(std::nullopt);
    // No folder answer is left, so the chooser cancels. A cancel must not write any message.
    actions.addFolder(); // cancelled
    EXPECT_EQ(state.message.get(), std::nullopt);
}

TEST_F(CatalogWindowActionsTest, RescanOnlyForAnOnlineDriveOrFolderNotBeingScanned) {
    MountedVolume a = drive("A");
    keep(info("online", "A"));
    keep(info("other", "A", "Other"));
    keep(info("offline", "gone"));
    keep(info("list", "", "", CatalogInfo::Kind::efu));
    keep(info("missing", "A", "Gone"));
    // This catalog's folder is deleted, so its drive is online but its root is missing.
    std::filesystem::remove_all(CatalogInfo::join(a.mountPath, "Gone"));
    // The library must learn the mounted drives before canRescan can tell online catalogs from
    // offline ones.
    library.updateMounted(mounted);

    struct Case {
        const char* id;
        bool canRescan;
    };
    auto check = [&](std::initializer_list<Case> cases, const char* when) {
        for (const Case& c : cases) {
            model.select(c.id);
            EXPECT_EQ(actions.canRescan(), c.canRescan) << c.id << " " << when;
        }
    };
    // Only a catalog whose drive is mounted and whose root still exists can be rescanned. A list
    // catalog has no drive.
    check({{"online", true}, {"offline", false}, {"list", false}, {"missing", false}}, "idle");
    // This starts the scan of "other" only. Rescan stays open for "online" but not for the catalog
    // already scanning.
    coordinator->rescan("other");
    check({{"online", true}, {"other", false}}, "while other scans");

    model.select("online");
    actions.rescan();
    runAll();
    // Two scans ran: the one started for "other" and the rescan of "online", which is scanned from
    // the drive's root.
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans.back().root, a.mountPath);
}

TEST_F(CatalogWindowActionsTest, ExportSuggestsASafeNameAndShowsOnlyAFailure) {
    struct Case {
        const char* name;
        const char* suggested;
    };
    // A slash or tab becomes a hyphen. A name that is empty, or only "." or "..", falls back to
    // "Catalog".
    for (const Case& c : std::initializer_list<Case>{{"Photos", "Photos.ulmarocatalog"},
                                                     {"A/B", "A-B.ulmarocatalog"},
                                                     {"..", "Catalog.ulmarocatalog"},
                                                     {".", "Catalog.ulmarocatalog"},
                                                     {"", "Catalog.ulmarocatalog"},
                                                     {"Tab\there", "Tab-here.ulmarocatalog"}})
        EXPECT_EQ(CatalogWindowActions::exportFileName(c.name), c.suggested) << c.name;
    // A name as long as a catalog's may be (255 bytes) is cut to leave a file name of at
    // most 255 bytes, never inside a character.
    std::string longest;
    // This builds 127 copies of a two-byte character (254 bytes), then one ASCII byte, for 255
    // bytes in all.
    while (longest.size() < 254)
        longest += "\xC3\xA9";
    longest += 'x';
    const std::string suggested = CatalogWindowActions::exportFileName(longest);
    // The 14-byte suffix leaves 241 bytes for the stem. Byte 240 is the lead byte of a pair, so
    // the cut backs off to 240 rather than split the character.
    EXPECT_EQ(suggested, longest.substr(0, 240) + ".ulmarocatalog");
    // 241 ASCII bytes plus the 14-byte suffix make exactly 255 bytes, so nothing is cut.
    EXPECT_EQ(CatalogWindowActions::exportFileName(std::string(241, 'n')).size(), 255u);

    drive("A");
    auto kept = info("disk", "A");
    kept.name = "../Disk";
    keep(kept);
    keepDamaged("broken");

    model.select("broken");
    // A catalog without a loaded index cannot be exported.
    EXPECT_FALSE(actions.canExport()) << "no loaded index";
    model.select("disk");
    EXPECT_TRUE(actions.canExport());
    EXPECT_TRUE(actions.canImport());

    // While the archive is written only "Export…" and "Import…" wait.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    chooser.saveAnswers.push_back((out / "Disk.ulmarocatalog").string());
    actions.exportSelected();
    EXPECT_THAT(chooser.saveRequests, ElementsAre(ScriptedFileChooser::SaveRequest{
                                          "..-Disk.ulmarocatalog", "ulmarocatalog"}));
    EXPECT_FALSE(actions.canExport());
    EXPECT_FALSE(actions.canImport());
    // Rescan and Forget stay open while the archive is written.
    EXPECT_TRUE(actions.canRescan());
    EXPECT_TRUE(actions.canForget());
    settle();
    EXPECT_TRUE(actions.canExport());
    EXPECT_TRUE(fs::is_regular_file(out / "Disk.ulmarocatalog"));
    EXPECT_EQ(state.message.get(), std::nullopt) << "nothing shown on success";

    // The archiver's own words follow the coordinator's.
    exportTo(dir / "no such folder" / "Disk.ulmarocatalog");
    EXPECT_THAT(state.message.get(),
                Optional(AllOf(StartsWith("Couldn\u2019t export the catalog: "),
                               HasSubstr("No such file or directory"))));

    state.message.set(std::nullopt);
    // No save answer is queued, so this export is cancelled and shows nothing.
    actions.exportSelected(); // cancelled
    settle();
    EXPECT_EQ(state.message.get(), std::nullopt);
    // The cancelled request is counted too: three requests, and two answers.
    EXPECT_EQ(chooser.saveRequests.size(), 3u);
}

TEST_F(CatalogWindowActionsTest, ImportingAnExportedArchiveAndAnsweringTheConflict) {
    drive("A");
    auto existing = info("disk", "A");
    existing.name = "Disk";
    keep(existing);
    model.select("disk");
    const fs::path archive = dir / "out" / "Disk.ulmarocatalog";
    fs::create_directories(archive.parent_path());
    exportTo(archive);
    ASSERT_TRUE(fs::is_regular_file(archive));

    // Forgotten, the archive comes back as a catalog of its own, selected.
    ASSERT_TRUE(coordinator->forget("disk"));
    importFrom(archive);
    EXPECT_THAT(chooser.fileRequests,
                ElementsAre(ScriptedFileChooser::FileRequest{"Import", {"ulmarocatalog", "efu"}}));
    ASSERT_EQ(ids().size(), 1u);
    const std::string first = ids().front();
    // The imported catalog gets a fresh ID, not the one it was exported from.
    EXPECT_NE(first, "disk");
    EXPECT_EQ(model.selectedID.get(), first);
    EXPECT_EQ(state.pendingImport.get(), std::nullopt);

    // Again: the question, and a newer conflict before it is answered deletes the first copy.
    importFrom(archive);
    // The library already holds a catalog from this archive. The copy is staged and waits for an
    // answer instead of being installed.
    ASSERT_TRUE(state.pendingImport.get());
    const fs::path firstCopy = state.pendingImport.get()->directory;
    EXPECT_TRUE(fs::exists(firstCopy));
    EXPECT_EQ(state.pendingImport.get()->replacing, first);
    EXPECT_EQ(actions.importTitle(), "A catalog of \u201cDisk\u201d already exists.");
    // A third import before the answer replaces the pending one. The earlier staged copy is
    // deleted.
    importFrom(archive);
    ASSERT_TRUE(state.pendingImport.get());
    EXPECT_NE(state.pendingImport.get()->directory, firstCopy);
    EXPECT_FALSE(fs::exists(firstCopy));

    // Keep: the copy goes, nothing is shown, the library is as it was.
    actions.cancelPendingImport();
    // The outcome arrives through the main queue, so it is drained before the checks.
    mainQueue.drain();
    EXPECT_EQ(state.pendingImport.get(), std::nullopt);
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_EQ(state.message.get(), std::nullopt);
    EXPECT_THAT(ids(), ElementsAre(first));
    // A second cancel with nothing pending must do nothing.
    actions.cancelPendingImport(); // nothing left to settle

    // Replace: the copy is installed and selected, the old catalog goes to the Trash.
    importFrom(archive);
    // Replace installs the staged copy under a new ID, selects it, and moves the old catalog to
    // the Trash.
    actions.replace();
    mainQueue.drain();
    EXPECT_EQ(state.pendingImport.get(), std::nullopt);
    ASSERT_EQ(ids().size(), 1u);
    const std::string second = ids().front();
    EXPECT_NE(second, first);
    EXPECT_EQ(model.selectedID.get(), second);
    EXPECT_EQ(state.message.get(), std::nullopt);

    // Replace with a Trash that refuses: both stay, and the user is told.
    trashWorks = false;
    importFrom(archive);
    actions.replace();
    mainQueue.drain();
    EXPECT_EQ(state.message.get(),
              "Imported, but couldn\u2019t move the old catalog to the Trash.");
    EXPECT_EQ(ids().size(), 2u);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(CatalogWindowActionsTest, ImportFailuresShowTheirTextAndAnEmptyOneNothing) {
    const fs::path bad = dir / "in" / "Notes.ulmarocatalog";
    fs::create_directories(bad.parent_path());
    // A plain text file with the archive's extension has to be rejected by its content, not by its
    // name.
    std::ofstream(bad) << "not an archive";
    importFrom(bad);
    EXPECT_EQ(state.message.get(),
              "Couldn\u2019t import \u201cNotes.ulmarocatalog\u201d: it isn\u2019t an "
              "Ulmaro catalog.");
    EXPECT_TRUE(ids().empty());
    // A failed import leaves no catalog and no staged files behind.
    EXPECT_TRUE(temporaryIsEmpty());

    state.message.set(std::nullopt);
    // A failure that carries no text shows nothing.
    actions.handle(CatalogCoordinator::Failed{});
    EXPECT_EQ(state.message.get(), std::nullopt);
    actions.importFile(); // cancelled
    settle();
    EXPECT_EQ(state.message.get(), std::nullopt);
}

TEST_F(CatalogWindowActionsTest, AnImportThatSkippedRowsSelectsItsCatalogAndSaysSo) {
    const fs::path list = dir / "in" / "Mixed.efu";
    fs::create_directories(list.parent_path());
    // A header line and two rows. The second row's path is not a Windows path, so one of the two
    // rows is skipped.
    std::ofstream(list) << "Filename\nC:\\a.txt\n/home/ann/b.txt\n";
    importFrom(list);
    ASSERT_EQ(ids().size(), 1u);
    // The import still goes through, and its catalog is selected even though a row was skipped.
    EXPECT_EQ(model.selectedID.get(), ids()[0]);
    EXPECT_THAT(state.message.get(),
                Optional(AllOf(StartsWith("Imported \u201CMixed\u201D, but skipped 1 of its 2 "
                                          "rows"),
                               HasSubstr("Windows path"))));
}

TEST_F(CatalogWindowActionsTest, ForgetTitlesAndForgetting) {
    drive("A");
    auto kept = info("disk", "A");
    kept.name = "Disk";
    keep(kept);
    keepDamaged("broken");
    // The main queue is drained so that work queued while the catalogs were kept is done before
    // the checks.
    mainQueue.drain();

    // Nothing is selected yet, so Forget is closed and the title is the generic one.
    EXPECT_FALSE(actions.canForget());
    EXPECT_EQ(actions.forgetTitle(), "Forget this catalog?");
    model.select("broken");
    // A catalog without a readable information file has no name to show, so the title calls it
    // damaged.
    EXPECT_EQ(actions.forgetTitle(), "Forget this damaged catalog?");
    model.select("disk");
    EXPECT_EQ(actions.forgetTitle(), "Forget \u201cDisk\u201d?");

    trashWorks = false;
    actions.forget();
    EXPECT_EQ(state.message.get(), "Couldn\u2019t move the catalog to the Trash.");
    // After a failed forget, nothing is marked for reselection, so the selection stays where it
    // was.
    EXPECT_FALSE(state.reselectAfterForget.get());
    EXPECT_EQ(model.selectedID.get(), "disk") << "the selection stays";

    trashWorks = true;
    actions.forget();
    mainQueue.drain();
    // Once the selected catalog is gone, the only one left is selected.
    EXPECT_EQ(model.selectedID.get(), "broken") << "the one left is chosen";
    actions.forget();
    mainQueue.drain();
    EXPECT_TRUE(library.entries().empty());
    EXPECT_EQ(model.selectedID.get(), std::nullopt);
    // With no catalogs left, the selection is empty and the detail pane shows the empty-library
    // text.
    EXPECT_EQ(state.detail().text, "No catalogs yet");
}

} // namespace
} // namespace ulmaro
