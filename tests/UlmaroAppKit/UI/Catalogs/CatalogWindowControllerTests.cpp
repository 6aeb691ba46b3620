// The catalog window offscreen over the real library and coordinator (a steered scan, a
// hand-drained main queue) and the real browser model.
#include "UlmaroAppKit/Catalogs/CatalogCoordinatorFixture.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspace.h"
#include "UlmaroAppKit/Fakes/ScriptedFileChooser.h"
#include "UlmaroAppKit/UI/Catalogs/BrowserTextsFixture.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogMessageAlert.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogQuestion.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogSidebarView.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogStatePage.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogToolbar.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogView.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogWindowController.h"
#include "UlmaroAppKit/UI/Kit/StyledButton.h"
#include "support/GoldenImage.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

// Adds the window controller and what it needs on top of the coordinator fixture. Members build in
// declaration order, so the controller, built last, gets the workspace, settings, chooser and
// transfers already made.
class CatalogWindowTest : public test::CatalogCoordinatorFixture {
protected:
    ~CatalogWindowTest() override {
        // Runs pending deleteLater deletions while the controller and the fixture's objects still
        // exist, since this body runs before any member or base is destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CatalogView& view() { return *controller.view(); }

    // Receives the controller's calls to the workspace.
    RecordingWorkspace workspace;
    InMemorySettingsStore windowSettings;
    // Exports stage in the data folder; keep it in the test's own.
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").string()};
    // Answers the save, file and folder prompts from queued answers and records folder requests.
    ScriptedFileChooser chooser;
    CoordinatorTransfers transfers{*coordinator};
    // Built last, so every reference in its parameters refers to an already constructed member.
    CatalogWindowController controller{{*coordinator, mainQueue, windowSettings, workspace, chooser,
                                        transfers, test::browserTexts()}};
};

TEST_F(CatalogWindowTest, OneWindowKeptAcrossShowsAndCloses) {
    // No window exists until the first show.
    EXPECT_EQ(controller.window(), nullptr);
    controller.show(std::nullopt, std::nullopt);
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Catalog");
    EXPECT_EQ(window->minimumSize(), QSize(760, 460));
    // Its first size, fitted to the screen's area with room for the frame.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(16, 40);
    EXPECT_EQ(window->size(), QSize(900, 560).boundedTo(room).expandedTo({760, 460}));
    EXPECT_TRUE(window->isVisible());

    drive("A");
    keep(info("first", "A"));
    // The kept catalog reaches the window only once the main queue drains.
    mainQueue.drain();
    EXPECT_TRUE(window->close());
    controller.show("first", std::nullopt);
    // Closing hides the window; the next show reuses the same one.
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller.model().selectedID.get(), "first");
    window->close();
    controller.show(std::nullopt, std::nullopt);
    // Showing with no id keeps the selection from before the close.
    EXPECT_EQ(controller.model().selectedID.get(), "first") << "reopens on the catalog last shown";
}

TEST_F(CatalogWindowTest, TheDetailForEachKindOfCatalog) {
    controller.show(std::nullopt, std::nullopt);
    EXPECT_EQ(view().detail(), CatalogView::Detail::empty);
    // With no catalogs, the empty page says so; once catalogs exist but none is chosen, the same
    // page asks for a choice.
    EXPECT_EQ(view().emptyPage().title().text(), "No catalogs yet");

    drive("A");
    keep(info("ok", "A"));
    // "gone" is a drive that was never driven, so this catalog's drive is not mounted.
    keep(info("offline", "gone"));
    // A catalog of kind efu with no drive or folder.
    keep(info("list", "", "", CatalogInfo::Kind::efu));
    keep(info("missing", "A", "Gone"));
    // Removes the catalog's folder from the mounted drive.
    std::filesystem::remove_all(CatalogInfo::join(mounted[0].mountPath, "Gone"));
    auto scratched = info("scratched", "A");
    scratched.name = "Scratched";
    keep(scratched);
    // Overwrites the index, leaving the catalog's info readable.
    std::ofstream(layout.indexURL("scratched"), std::ios::trunc) << "garbage";
    std::filesystem::create_directories(layout.directory("broken"));
    // A catalog folder whose info file is a lone brace that cannot be parsed.
    std::ofstream(layout.infoURL("broken")) << "{";
    library.reloadAll();
    // Reloading reads the damaged files from disk; the mount list is then given again.
    library.updateMounted(mounted);
    mainQueue.drain();
    EXPECT_EQ(view().detail(), CatalogView::Detail::empty);
    EXPECT_EQ(view().emptyPage().title().text(), "Choose a catalog");
    // Six rows: the five kept catalogs and the broken one are all listed.
    EXPECT_EQ(view().sidebar().list().model()->rowCount(), 6);

    // Offline, list-only and missing-folder catalogs still open in the browser; only unreadable
    // catalogs get the damaged page.
    for (const char* id : {"ok", "offline", "list", "missing"}) {
        controller.show(id, std::nullopt);
        EXPECT_EQ(view().detail(), CatalogView::Detail::browser) << id;
    }
    controller.show("broken", std::nullopt);
    EXPECT_EQ(view().detail(), CatalogView::Detail::damaged);
    // The broken catalog's info cannot be read, so its hint offers only forgetting and cataloguing
    // again.
    EXPECT_EQ(view().damagedPage().hint()->text(), "Forget it, then catalog the drive again.");
    controller.show("scratched", std::nullopt);
    EXPECT_EQ(view().detail(), CatalogView::Detail::damaged);
    // The body shows the library's own reason for the scratched catalog, whose hint also offers a
    // rescan.
    EXPECT_EQ(view().damagedPage().body().text().toStdString(),
              library.entry("scratched")->health.reason);
    EXPECT_EQ(view().damagedPage().hint()->text(),
              "Forget it, or rescan once the drive is connected.");

    // A click in the sidebar chooses the catalog.
    QListView& list = view().sidebar().list();
    // Finds the sidebar row by its display text; the click then lands at that row's center.
    const auto ok = list.model()->match(list.model()->index(0, 0), Qt::DisplayRole, "ok");
    ASSERT_EQ(ok.size(), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(ok.front()).center());
    EXPECT_EQ(controller.model().selectedID.get(), "ok");
    EXPECT_EQ(view().detail(), CatalogView::Detail::browser);
}

TEST_F(CatalogWindowTest, MessagesShareOneBoxAndDismissingClearsTheMessage) {
    MountedVolume a = drive("A");
    std::filesystem::create_directories(a.mountPath + "/Photos");
    // The failing scan leaves a notice on the coordinator before any window exists.
    script.error = std::make_exception_ptr(std::system_error(EIO, std::generic_category()));
    startedID(coordinator->addFolder(a.mountPath + "/Photos"));
    runScan();
    const std::string waiting = *coordinator->notice();

    controller.show(std::nullopt, std::nullopt);
    QMessageBox* box = controller.alert()->box();
    ASSERT_NE(box, nullptr) << "the notice waiting when the window was built";
    EXPECT_EQ(box->text().toStdString(), waiting);
    // The window takes the waiting notice when it is built, so the coordinator no longer holds it
    // and it is not shown twice.
    EXPECT_EQ(coordinator->notice(), std::nullopt);

    controller.state().message.set("Connect Backup to open this.");
    // A later message reuses the same box with new text.
    EXPECT_EQ(controller.alert()->box(), box);
    EXPECT_EQ(box->text(), "Connect Backup to open this.");
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    // Dismissing the box clears the message in the window state.
    EXPECT_EQ(controller.state().message.get(), std::nullopt);
}

TEST_F(CatalogWindowTest, TheToolbarFollowsTheSelectionAndTransfers) {
    controller.show(std::nullopt, std::nullopt);
    CatalogToolbar& bar = *controller.toolbar();
    struct Shown {
        // Enabled states of rescan, export, import and forget, and whether the busy sign shows,
        // compared as one value.
        bool rescan, exporting, importing, forget, busy;
        bool operator==(const Shown&) const = default;
    };
    auto shown = [&] {
        return Shown{bar.rescanAction().isEnabled(), bar.exportAction().isEnabled(),
                     bar.importAction().isEnabled(), bar.forgetAction().isEnabled(),
                     bar.isBusyShown()};
    };
    EXPECT_TRUE(bar.addFolderAction().isEnabled());
    // With nothing selected, only adding a folder and importing work.
    EXPECT_EQ(shown(), (Shown{false, false, true, false, false})) << "nothing selected";

    drive("A");
    keep(info("first", "A"));
    mainQueue.drain();
    controller.show("first", std::nullopt);
    EXPECT_EQ(shown(), (Shown{true, true, true, true, false}));
    chooser.saveAnswers.push_back((dir / "first.ulmarocatalog").string());
    bar.exportAction().trigger();
    // While the archive is written, export and import are off and the busy sign shows; rescan and
    // forget stay on.
    EXPECT_EQ(shown(), (Shown{true, false, false, true, true})) << "while the archive is written";
    EXPECT_TRUE(test::matchesGolden(test::grabForGolden(bar),
                                    QStringLiteral("catalog-toolbar-transferring")));
    settle();
    // After the transfer settles, the toolbar returns to its state before the export.
    EXPECT_EQ(shown(), (Shown{true, true, true, true, false}));

    // Both "Add Folder…" buttons ask for folders.
    bar.addFolderAction().trigger();
    controller.show(std::nullopt, std::nullopt);
    // The Add Folder action made exactly one folder request.
    EXPECT_EQ(chooser.folderRequests.size(), 1u);
}

// Each toolbar action is reached by keys: its button takes Tab, and a key of the window,
// named in its tooltip, does what the button does.
TEST_F(CatalogWindowTest, EachToolbarActionHasAKeyNamedInItsTooltip) {
    drive("A");
    keep(info("first", "A"));
    mainQueue.drain();
    controller.show("first", std::nullopt);
    // Keys only reach an active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    CatalogToolbar& bar = *controller.toolbar();
    for (QAction* action : {&bar.addFolderAction(), &bar.rescanAction(), &bar.exportAction(),
                            &bar.importAction(), &bar.forgetAction()}) {
        SCOPED_TRACE(action->text().toStdString());
        const QKeySequence key = action->shortcut();
        ASSERT_FALSE(key.isEmpty());
        // The tooltip must name the key in the platform's own notation.
        EXPECT_TRUE(action->toolTip().contains(key.toString(QKeySequence::NativeText)))
            << action->toolTip().toStdString();
        EXPECT_TRUE(bar.widgetForAction(action)->focusPolicy() & Qt::TabFocus);
        QSignalSpy triggered(action, &QAction::triggered);
        // The key goes to the window, not to the button, and must trigger the action exactly once.
        QTest::keySequence(controller.window(), key);
        EXPECT_EQ(triggered.count(), 1);
        // The forget question, asked by its key, is answered no.
        if (auto* box = controller.window()->findChild<QMessageBox*>(); box && box->isVisible())
            box->reject();
    }
    // Of the five keys, only Add Folder asked the chooser for folders.
    EXPECT_EQ(chooser.folderRequests.size(), 1u) << "Add Folder…";
}

TEST_F(CatalogWindowTest, TheEmptyStatesAddFolderAsksForFolders) {
    controller.show(std::nullopt, std::nullopt);
    QTest::mouseClick(view().emptyPage().addFolderButton(), Qt::LeftButton);
    // The request carries the title "Catalog" and a true flag.
    EXPECT_THAT(chooser.folderRequests,
                ::testing::ElementsAre(ScriptedFileChooser::FolderRequest{"Catalog", true}));
}

TEST_F(CatalogWindowTest, ForgetIsAskedFirst) {
    drive("A");
    keep(info("first", "A"));
    keep(info("second", "A", "Second"));
    mainQueue.drain();
    controller.show("first", std::nullopt);

    controller.toolbar()->forgetAction().trigger();
    QMessageBox* box = controller.forgetQuestion()->box();
    ASSERT_NE(box, nullptr);
    // Forget only asks; nothing is removed until the question is answered.
    EXPECT_EQ(box->text(), QString::fromUtf8("Forget \u201cfirst\u201d?"));
    EXPECT_EQ(box->informativeText(),
              "Its catalog moves to the Trash. Nothing on the drive is touched.");
    // Modal to the window only, so other windows stay usable.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(
        test::matchesGolden(test::grabForGolden(*box), QStringLiteral("catalog-forget-question")));
    // Escape answers no: confirmingForget goes back to false and the catalog stays.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(controller.state().confirmingForget.get());
    EXPECT_NE(library.entry("first"), nullptr) << "kept";

    controller.toolbar()->forgetAction().trigger();
    QTest::mouseClick(controller.forgetQuestion()->confirmButton(), Qt::LeftButton);
    // Confirming removes the entry at once.
    EXPECT_EQ(library.entry("first"), nullptr);
    mainQueue.drain();
    // After the main queue drains, the remaining catalog is chosen in place of the forgotten one.
    EXPECT_EQ(controller.model().selectedID.get(), "second") << "the next one chosen";
}

TEST_F(CatalogWindowTest, TheImportQuestionFollowsThePendingImport) {
    drive("A");
    auto disk = info("first", "A");
    disk.name = "Disk";
    keep(disk);
    auto photos = info("photos", "A", "Photos");
    photos.name = "Photos";
    keep(photos);
    mainQueue.drain();
    // Exports the catalog with the given id through the toolbar into the test folder, returning
    // the archive's path.
    auto exportArchive = [&](const std::string& id) {
        const std::filesystem::path archive = dir / (id + ".ulmarocatalog");
        controller.show(id, std::nullopt);
        chooser.saveAnswers.push_back(archive.string());
        controller.toolbar()->exportAction().trigger();
        settle();
        EXPECT_TRUE(std::filesystem::is_regular_file(archive));
        return archive;
    };
    const std::filesystem::path photosArchive = exportArchive("photos");
    const std::filesystem::path archive = exportArchive("first");
    // Imports the given archive through the toolbar and settles the transfer.
    auto importArchive = [&](const std::filesystem::path& file) {
        chooser.fileAnswers.push_back(file.string());
        controller.toolbar()->importAction().trigger();
        settle();
    };
    // The staged copy of the pending import; value() throws if no import is pending.
    auto copy = [&] { return controller.state().pendingImport.get().value().directory; };
    // Finds a box button by its label, or null when none matches.
    auto button = [](QMessageBox& box, const QString& text) {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == text) return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    CatalogQuestion& question = *controller.importQuestion();

    // The photos catalog is still in the library, so importing its archive raises the conflict
    // question.
    importArchive(photosArchive);
    QMessageBox* box = question.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("A catalog of \u201cPhotos\u201d already exists."));
    EXPECT_EQ(box->informativeText(), "Replacing moves the existing catalog to the Trash.");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_NE(button(*box, "Keep Existing"), nullptr);
    EXPECT_TRUE(
        test::matchesGolden(test::grabForGolden(*box), QStringLiteral("catalog-import-question")));

    // A newer conflict retitles the open question; the copy it asked about is deleted.
    const std::filesystem::path first = copy();
    importArchive(archive);
    EXPECT_EQ(question.box(), box) << "the same question, not asked again";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QString::fromUtf8("A catalog of \u201cDisk\u201d already exists."));
    // The first staged copy is deleted once the newer conflict takes over the question.
    EXPECT_FALSE(std::filesystem::exists(first));

    // Escape keeps the existing catalog: the copy goes, nothing is shown.
    const std::filesystem::path second = copy();
    QTest::keyClick(box, Qt::Key_Escape);
    // Escape closes the question and clears the pending import.
    EXPECT_EQ(question.box(), nullptr);
    EXPECT_EQ(controller.state().pendingImport.get(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(second));
    // Keeping the existing catalog shows no alert.
    EXPECT_EQ(controller.alert()->box(), nullptr);

    // So does closing the question.
    importArchive(archive);
    const std::filesystem::path third = copy();
    question.box()->close();
    EXPECT_EQ(controller.state().pendingImport.get(), std::nullopt);
    // Closing the box acts like Escape: the pending import clears and its copy is deleted.
    EXPECT_FALSE(std::filesystem::exists(third));

    importArchive(archive);
    const std::filesystem::path fourth = copy();
    QTest::mouseClick(button(*question.box(), "Keep Existing"), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(fourth));
    EXPECT_EQ(controller.alert()->box(), nullptr);
    // Keep Existing leaves the original catalog in place.
    EXPECT_NE(library.entry("first"), nullptr);

    // "Replace", by key and by click, installs the copy and selects it.
    importArchive(archive);
    question.box()->setFocus();
    // Space on the focused confirm button replaces, the same as a click.
    QTest::keyClick(question.confirmButton(), Qt::Key_Space);
    mainQueue.drain();
    EXPECT_EQ(question.box(), nullptr);
    EXPECT_EQ(library.entry("first"), nullptr) << "moved to the Trash";
    // Two entries remain: photos and the newly installed copy.
    ASSERT_EQ(library.entries().size(), 2u);
    const auto installed = controller.model().selectedID.get();
    ASSERT_TRUE(installed);
    // The installed copy gets a new id, which is selected.
    EXPECT_NE(*installed, "photos");
    EXPECT_EQ(library.entry(*installed)->info.name, "Disk");

    // When moving to the Trash fails, the import is still installed and the old catalog stays.
    // That gives three entries, and an alert says the old one was kept.
    trashWorks = false;
    importArchive(archive);
    QTest::mouseClick(question.confirmButton(), Qt::LeftButton);
    mainQueue.drain();
    EXPECT_EQ(library.entries().size(), 3u);
    ASSERT_NE(controller.alert()->box(), nullptr);
    EXPECT_EQ(controller.alert()->box()->text(),
              QString::fromUtf8("Imported, but couldn\u2019t move the old catalog to the Trash."));
}

} // namespace
} // namespace ulmaro
