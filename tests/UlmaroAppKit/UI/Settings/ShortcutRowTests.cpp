/*
 * Tests how key presses become recorded shortcuts, and how the shortcut row behaves around them.
 * QtKeyPressSource::recordedKeyPress turns a Qt key event, plus an optional xcb keysym, into a
 * kind, a key code and modifier flags. ShortcutRowModel listens through that source while
 * recording, asks a shell callback whether the combination can be taken, and writes accepted ones
 * to preferences; ShortcutRow shows its button and message. The fixture builds all three over an
 * in-memory store, in a window holding a line edit and a Ctrl+Q action. That lets each test see
 * whether a key was taken by recording or reached the window.
 */
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/UI/Qt/QtKeyPressSource.h"
#include "UlmaroAppKit/UI/Settings/ShortcutRow.h"
#include "support/GoldenImage.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Press = RecordedKeyPress;

TEST(QtKeyPressSource, NamesKeysByTheirUnshiftedKeysym) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        // The keysym xcb would report for the key, set only where it should name the key in place
        // of Qt's key.
        std::optional<std::uint32_t> xcbKeysym;
        Press::Kind kind;
        // The expected key code: 0 where the kind carries no key, such as escape, modifier or
        // unnamed.
        std::uint32_t code;
        // The expected modifier flags; a lone modifier press expects none.
        unsigned flags;
    } cases[] = {
        {Qt::Key_S, Qt::AltModifier, {}, Press::Kind::key, 1, Press::alt},
        {Qt::Key_Space, Qt::ControlModifier, {}, Press::Kind::key, 49, Press::control},
        {Qt::Key_Return, Qt::MetaModifier, {}, Press::Kind::key, 36, Press::super},
        {Qt::Key_F5, Qt::ShiftModifier, {}, Press::Kind::key, 96, Press::shift},
        {Qt::Key_Comma, Qt::AltModifier, {}, Press::Kind::key, 43, Press::alt},
        // On xcb the key's first keysym names it: Shift+1 types "!" but is the 1 key, and
        // the key that types "z" on a German layout is Z whatever Qt calls it.
        {Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, '1', Press::Kind::key, 18,
         Press::alt | Press::shift},
        {Qt::Key_Y, Qt::AltModifier, 'z', Press::Kind::key, 6, Press::alt},
        {Qt::Key_5,
         Qt::AltModifier | Qt::KeypadModifier,
         {},
         Press::Kind::key,
         23,
         Press::alt | Press::keypad},
        {Qt::Key_Escape, Qt::AltModifier, {}, Press::Kind::escape, 0, Press::alt},
        {Qt::Key_Alt, Qt::AltModifier, {}, Press::Kind::modifier, 0, 0},
        {Qt::Key_CapsLock, Qt::NoModifier, {}, Press::Kind::modifier, 0, 0},
        {Qt::Key_VolumeUp, Qt::AltModifier, {}, Press::Kind::unnamed, 0, Press::alt},
        {Qt::Key_F20, Qt::AltModifier, {}, Press::Kind::unnamed, 0, Press::alt},
    };
    for (const auto& c : cases) {
        // The event is built with no text, so only the key and modifiers feed the conversion.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        // A static call: no window or listening source is needed to convert one event.
        const Press press = QtKeyPressSource::recordedKeyPress(event, c.xcbKeysym);
        EXPECT_EQ(press.kind, c.kind) << c.key;
        EXPECT_EQ(press.keyCode, c.code) << c.key;
        EXPECT_EQ(press.flags, c.flags) << c.key;
    }
}

struct ShortcutRowTest : ::testing::Test {
    std::shared_ptr<InMemorySettingsStore> store = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(store);
    // Every combination the model asked the shell to take, in order; empty means no press got that
    // far.
    std::vector<KeyCombo> asked;
    // What the shell callback answers; a test sets it to false to act as if another app holds the
    // key.
    bool shellAnswer = true;
    std::shared_ptr<ShortcutRowModel> model = std::make_shared<ShortcutRowModel>(
        preferences, std::make_shared<QtKeyPressSource>([this] { return &window; }),
        [this](const KeyCombo& combo) {
            asked.push_back(combo);
            return shellAnswer;
        });
    QWidget window;
    // field and row are children of window, which deletes them.
    QLineEdit* field = new QLineEdit(&window);
    ShortcutRow* row = new ShortcutRow(model, preferences, &window);
    int quitRuns = 0;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(row);
        // An application shortcut that fires only if Ctrl+Q reaches the window, so quitRuns shows
        // whether recording consumed the key.
        auto* quit = new QAction(&window);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        QObject::connect(quit, &QAction::triggered, [this] { ++quitRuns; });
        window.addAction(quit);
        window.resize(360, 90);
        window.show();
        window.activateWindow();
        // Synthetic keys need an active window; the test stops here rather than failing later on
        // keys that went nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
        // Keys are sent into the field, as a user's typing would go, not to the row itself.
        field->setFocus();
    }

    /// Presses the button, then the keys, into the focused field.
    void record(Qt::Key key, Qt::KeyboardModifiers mods) {
        // The click starts recording; the key then goes to the field, where the recording must
        // catch it first.
        row->button().click();
        QTest::keyClick(field, key, mods);
    }
};

TEST_F(ShortcutRowTest, EdgeCasesWithSyntheticKeys) {
    // Ctrl+Q outside recording quits; while recording it is the key recorded.
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRuns, 1);
    record(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitRuns, 1);
    // The Q key records as code 12 with the control flag, and the shell is asked exactly once.
    EXPECT_EQ(asked, (std::vector<KeyCombo>{{12, KeyCombo::control}}));
    EXPECT_EQ(preferences->hotKey(), (KeyCombo{12, KeyCombo::control}));
    // Once recording ends, the button shows the stored combination by name.
    EXPECT_EQ(row->button().text(), QStringLiteral("Ctrl+Q"));

    // Escape is consumed: it reaches no widget and stores nothing.
    asked.clear();
    field->setText(QStringLiteral("kept"));
    row->button().click();
    // While recording, the button shows a prompt in place of the shortcut.
    EXPECT_EQ(row->button().text(), QStringLiteral("Press keys…"));
    QTest::keyClick(field, Qt::Key_A);
    // Escape must end the recording without the field ever seeing it.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_EQ(field->text(), QStringLiteral("keptb")) << "A recorded (invalid), Escape unseen";
    EXPECT_TRUE(asked.empty());

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool valid;
    } invalid[] = {{Qt::Key_Space, Qt::NoModifier, false},
                   {Qt::Key_Return, Qt::NoModifier, false},
                   {Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, false}};
    // Each refused press shows the same message and never asks the shell: no modifier fails just
    // as two modifiers do.
    for (const auto& c : invalid) {
        record(c.key, c.mods);
        EXPECT_EQ(row->message().text(),
                  QStringLiteral("Use one modifier (Alt, Ctrl or Super) plus one key."))
            << c.key;
        EXPECT_FALSE(row->message().isHidden());
    }
    EXPECT_TRUE(asked.empty());

    // Alt pressed alone keeps listening; the button again clears the message, one filter.
    row->button().click();
    // Clicking to record again hides the message the refusals left.
    EXPECT_TRUE(row->message().isHidden());
    // A bare Alt press and release makes no combination, so recording goes on.
    QTest::sendKeyEvent(QTest::Press, field, Qt::Key_Alt, QString(), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, field, Qt::Key_Alt, QString(), Qt::NoModifier);
    EXPECT_TRUE(model->recording());
    // The press below is asked about only once, so this click while recording leaves a single
    // filter listening.
    row->button().click();
    shellAnswer = false;
    QTest::keyClick(field, Qt::Key_S, Qt::AltModifier);
    // Alt records as the option flag and the S key as code 1; with the shell refusing, nothing is
    // stored.
    EXPECT_EQ(asked, (std::vector<KeyCombo>{{1, KeyCombo::option}})) << "asked once";
    EXPECT_EQ(row->message().text(),
              QStringLiteral("Alt+S is taken by another app. The previous shortcut still works."));
    EXPECT_EQ(preferences->hotKey(), (KeyCombo{12, KeyCombo::control})) << "the old pair stays";

    shellAnswer = true;
    // With the shell agreeing again, the combination is written to the store under the two keys
    // checked below.
    record(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(store->intValue("app.ulmaro.hotKeyCode"), 49);
    EXPECT_EQ(store->intValue("app.ulmaro.hotKeyModifiers"), 0x1000);
    EXPECT_TRUE(row->message().isHidden());
    QApplication::processEvents(); // the spent filters go
}

TEST_F(ShortcutRowTest, OnlyThisWindowsKeysAreTakenAndLeavingItEndsRecording) {
    QWidget other;
    auto* otherField = new QLineEdit(&other);
    other.resize(200, 40);
    // A second top-level window, so keys can go somewhere other than the fixture's window.
    other.show();

    // A key typed into another window is that window's.
    row->button().click();
    QTest::keyClick(otherField, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(otherField, Qt::Key_X);
    // The other window keeps its keys: Ctrl+A there was not recorded, and x was typed as usual.
    EXPECT_EQ(otherField->text(), QStringLiteral("x"));
    EXPECT_TRUE(model->recording());
    EXPECT_TRUE(asked.empty());

    // The window losing the keyboard ends recording, capturing nothing.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 5000));
    EXPECT_FALSE(model->recording());
    // The end of recording puts the stored shortcut's name back on the button.
    EXPECT_EQ(row->button().text(), QStringLiteral("Alt+Space"));
    QTest::keyClick(otherField, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(asked.empty());

    // So does hiding it (closing Settings), and a key typed afterwards is never recorded.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    row->button().click();
    ASSERT_TRUE(model->recording());
    // Hiding the window ends recording at once, not at the next key press.
    window.hide();
    EXPECT_FALSE(model->recording());
    window.show();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(asked.empty());
    // optionSpace, the starting combination, is still stored after all of the above.
    EXPECT_EQ(preferences->hotKey(), KeyCombo::optionSpace);
    QApplication::processEvents(); // the spent filters go
}

TEST_F(ShortcutRowTest, WithoutGlobalKeysTheButtonRecordsNothingAndTheRowSaysWhy) {
    // A status the test sets by hand, standing for whether global keys can be grabbed.
    auto status = std::make_shared<Observable<HotKeyStatus>>();
    auto wayland = std::make_shared<ShortcutRowModel>(
        preferences, std::make_shared<QtKeyPressSource>([this] { return &window; }),
        [](const KeyCombo&) { return false; }, status);
    auto* waylandRow = new ShortcutRow(wayland, preferences, &window);
    window.layout()->addWidget(waylandRow);
    EXPECT_TRUE(waylandRow->button().isEnabled());
    EXPECT_TRUE(waylandRow->message().isHidden());
    // No global keys disables the button and shows the reason under it.
    status->set({HotKeyStatus::State::noGlobalKeys});
    EXPECT_FALSE(waylandRow->button().isEnabled());
    EXPECT_FALSE(waylandRow->message().isHidden());
    EXPECT_TRUE(waylandRow->message().text().startsWith("Global shortcuts need an X11 session."));
    // A taken key enables the button again, so that another combination can be chosen.
    status->set({HotKeyStatus::State::taken});
    EXPECT_TRUE(waylandRow->button().isEnabled());
    EXPECT_EQ(waylandRow->message().text(),
              QStringLiteral("Alt+Space is taken by another app. Choose another shortcut."));
}

TEST_F(ShortcutRowTest, ChangeMadeElsewhereShows) {
    // Written to preferences outside the row; the command flag shows as Super on the button.
    preferences->setHotKey({1, KeyCombo::command});
    EXPECT_EQ(row->button().text(), QStringLiteral("Super+S"));
}

// Long key names keep the button's margins: the title never touches its edges.
TEST_F(ShortcutRowTest, TheButtonsTitleNeverTouchesItsEdges) {
    window.resize(420, 70);
    // Two long titles, set one after the other through preferences and laid out before they are
    // measured.
    for (const KeyCombo combo : {KeyCombo{36, KeyCombo::command}, KeyCombo{49, KeyCombo::option}}) {
        preferences->setHotKey(combo);
        QApplication::processEvents();
        const QPushButton& button = row->button();
        SCOPED_TRACE(button.text().toStdString());
        // The title's width in pixels; the button must leave at least 10 pixels on each side of
        // it.
        const int title = button.fontMetrics().horizontalAdvance(button.text());
        EXPECT_GE(button.width() - title, 2 * 10) << "button " << button.width();
    }
    // The last title, Alt+Space, fits the usual 90-pixel width, so the button does not grow for
    // it.
    EXPECT_EQ(row->button().width(), 90) << "a short title keeps the usual width";
}

TEST_F(ShortcutRowTest, Golden) {
    // A fixed size keeps the grabbed images comparable from run to run.
    window.resize(420, 70);
    row->button().click();
    EXPECT_TRUE(
        test::matchesGolden(test::grabForGolden(*row), QStringLiteral("shortcut-row-recording")));
    // A refused Alt+S leaves the taken message showing, and the window is resized to its size hint
    // so the second image holds it.
    shellAnswer = false;
    QTest::keyClick(field, Qt::Key_S, Qt::AltModifier);
    window.resize(420, window.sizeHint().height());
    EXPECT_TRUE(
        test::matchesGolden(test::grabForGolden(*row), QStringLiteral("shortcut-row-message")));
}

} // namespace
} // namespace ulmaro
