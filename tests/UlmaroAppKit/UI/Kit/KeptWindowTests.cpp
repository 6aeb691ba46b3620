/*
 * Tests KeptWindow. It builds its window from a factory on the first show, hides it instead of
 * deleting it on close, and gives a new window a size from the frame remembered in a settings
 * store. The helpers derive the expected size and top-left from the primary screen's available
 * area, less a fixed allowance for the window frame. Each test or case uses its own
 * InMemorySettingsStore, so a frame saved in one never reaches another. Frames are read and
 * written under app.ulmaro.windowFrame followed by the window's name.
 */
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/UI/Kit/KeptWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

// The values are the title, the frame name, a 760×460 minimum and a 900×560 default size. The last
// flag, true here, gives the minimize button, as the first test checks against a window built with
// false.
KeptWindow::Options catalogOptions() {
    return {QStringLiteral("Catalog"), "Catalog", QSize(760, 460), QSize(900, 560), true};
}

/// The room a window has on the screen once its frame's title bar and edges are allowed for.
QSize room() {
    // Subtracts 16 in width and 40 in height, the same allowance centredTopLeft uses, so the
    // expected size and place agree.
    return QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(16, 40);
}

/// Centred, its frame never past the area's top-left corner.
QPoint centredTopLeft(QSize size) {
    // Halves the space left on each axis after the window and the frame allowance. For a 1920×1040
    // area and a 900×560 window this gives (1920−900−16)/2 = 502 and (1040−560−40)/2 = 220.
    // std::max clamps at zero, so a window larger than the area starts at the area's corner.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.x() + std::max(0, (area.width() - size.width() - 16) / 2),
            area.y() + std::max(0, (area.height() - size.height() - 40) / 2)};
}

TEST(KeptWindow, BuiltOnTheFirstShowAndKeptWhenClosed) {
    InMemorySettingsStore settings;
    int built = 0;
    QPointer<QLabel> content;
    // The factory counts its calls and keeps a guarded pointer to its content. The test can then
    // see both that the factory runs only once and that the content survives a close.
    KeptWindow kept(settings, catalogOptions(), [&] {
        ++built;
        return content = new QLabel(QStringLiteral("content"));
    });
    // Before the first show there is no window, and the factory has not run.
    EXPECT_EQ(kept.window(), nullptr);
    EXPECT_EQ(built, 0);

    kept.show();
    QWidget* window = kept.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Catalog"));
    EXPECT_EQ(window->minimumSize(), QSize(760, 460));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(content->window(), window);

    // close() returning true while the guarded pointer stays set shows that closing only hides the
    // window.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    ASSERT_FALSE(content.isNull()) << "closing hides, it never deletes";
    // Moves the window while it is hidden, then shows it again. This checks that a second show
    // neither rebuilds the window nor centres it again.
    window->move(10, 20);
    kept.show();
    EXPECT_EQ(kept.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(10, 20)) << "centred once, when built";
    EXPECT_EQ(built, 1);

    // With the last option false the window gets no minimize button. An empty factory is enough
    // here.
    KeptWindow settingsWindow(
        settings, {QStringLiteral("Settings"), "Settings", {480, 400}, {480, 400}, false}, {});
    settingsWindow.show();
    EXPECT_FALSE(settingsWindow.window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

// What is stored decides the size a new window comes back with; it is centred whatever the
// stored place.
TEST(KeptWindow, RestoresTheRememberedSizeWithinItsMinimumAndTheScreen) {
    const QSize screen = room();
    // Each case pairs an optional stored value with the size expected after the first show.
    // Expected sizes bound the default to the screen room and then raise it to the minimum, so the
    // minimum wins on a small screen.
    const struct {
        const char* what;
        std::optional<nlohmann::json> stored;
        QSize expected;
    } cases[] = {
        {"nothing stored", std::nullopt, QSize(900, 560).boundedTo(screen).expandedTo({760, 460})},
        {"a stored frame", nlohmann::json{{"x", 5}, {"y", 6}, {"width", 780}, {"height", 500}},
         QSize(780, 500)},
        {"below the minimum", nlohmann::json{{"x", 0}, {"y", 0}, {"width", 300}, {"height", 200}},
         QSize(760, 460)},
        {"larger than the screen",
         nlohmann::json{{"x", 0}, {"y", 0}, {"width", 20000}, {"height", 20000}},
         screen.expandedTo(QSize(760, 460))},
        {"not a frame", nlohmann::json("900x560"),
         QSize(900, 560).boundedTo(screen).expandedTo({760, 460})},
    };
    for (const auto& c : cases) {
        InMemorySettingsStore settings;
        // Leaving the key unset exercises the default size; a bare string exercises a stored value
        // that is not a frame.
        if (c.stored) settings.setValue("app.ulmaro.windowFrame.Catalog", *c.stored);
        KeptWindow kept(settings, catalogOptions(), {});
        kept.show();
        EXPECT_EQ(kept.window()->size(), c.expected) << c.what;
        // The position is the centred one in every case, even when the stored frame holds its own
        // x and y.
        EXPECT_EQ(kept.window()->pos(), centredTopLeft(c.expected)) << c.what;
    }
}

TEST(KeptWindow, RemembersItsFrameAsItMovesAndResizes) {
    InMemorySettingsStore settings;
    KeptWindow kept(settings, catalogOptions(), {});
    kept.show();
    // Geometry changes are written as they happen: a fresh WindowFrameStore over the same settings
    // reads the new frame back at once.
    kept.window()->setGeometry(40, 50, 1000, 700);
    WindowFrameStore frames(settings);
    EXPECT_EQ(frames.load("Catalog"), (WindowFrame{40, 50, 1000, 700}));
    kept.window()->move(60, 70);
    const QRect moved = kept.window()->geometry();
    // The geometry after move() is read back rather than assumed, because move() places the outer
    // frame while geometry() excludes it. The test only needs the stored frame to follow whatever
    // position results.
    EXPECT_NE(moved.topLeft(), QPoint(40, 50));
    EXPECT_EQ(frames.load("Catalog"), (WindowFrame{moved.x(), moved.y(), 1000, 700}));
}

} // namespace
} // namespace ulmaro
