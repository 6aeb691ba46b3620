// The real `ulmaro` on the private X server, over a fixture home: it indexes a small folder,
// a second launch summons its panel, typing lists rows of the real index, Return opens and
// hides, the hot key brings the panel over another window and Escape gives that window
// back; a first run is clicked through from the welcome step to the search; SIGTERM and
// Ctrl+Q save and exit 0.
#include "PrivateXServer.h"
#include "UlmaroAppKit/Panel/SettingsPanelPositionStore.h"
#include "UlmaroAppKit/Shell/SingleInstance.h"
#include "UlmaroAppKit/Shell/UnixSocketSummonChannel.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"
#include "UlmaroAppKit/UI/X11/WindowManagerFixture.h"
#include "support/PrivateBusConfig.h"
#include "support/TempDir.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace ulmaro {
namespace {

using test::activeWindow;
using test::waitLimitMs;
using test::xdotool;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The "focus in <window>: …" lines without their prefix.
std::vector<std::string> focusIn(const std::vector<std::string>& lines, const std::string& window) {
    const std::string prefix = "focus in " + window + ": ";
    std::vector<std::string> stops;
    for (const auto& line : lines)
        if (line.starts_with(prefix)) stops.push_back(line.substr(prefix.size()));
    return stops;
}

/// xdotool with these arguments on another display; whether it succeeded.
bool xdotoolOn(const std::string& display, const QStringList& arguments);

/// A home of its own: settings with the first run done, XDG folders inside the fixture, and
/// a few dozen files to index in place of "/".
class AppFixture : public test::OtherWindowActive {
protected:
    AppFixture() {
        for (const char* folder :
             {"home", "config/Ulmaro", "data", "runtime", "root/docs", "root/photos"})
            std::filesystem::create_directories(dir / folder);
        ::chmod((dir / "runtime").c_str(), 0700);
        for (int i = 0; i < 24; ++i) {
            std::ofstream(dir / "root/docs" / ("report-" + std::to_string(i) + ".txt")) << "x";
            std::ofstream(dir / "root/photos" / ("holiday-" + std::to_string(i) + ".jpg")) << "x";
        }
        std::ofstream(dir / "config/Ulmaro/settings.json")
            << R"({"app.ulmaro.onboardingCompleted": true, "app.ulmaro.firstRunCompleted": true})";
    }

    ~AppFixture() override {
        if (primary.state() != QProcess::NotRunning) {
            primary.kill();
            primary.waitForFinished(5000);
        }
    }

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        auto set = [&](const char* name, const std::filesystem::path& path) {
            env.insert(QString::fromUtf8(name), QString::fromStdString(path.string()));
        };
        set("HOME", dir / "home");
        set("XDG_CONFIG_HOME", dir / "config");
        set("XDG_DATA_HOME", dir / "data");
        set("XDG_RUNTIME_DIR", dir / "runtime");
        set("XDG_CACHE_HOME", dir / "cache");
        set("XDG_STATE_HOME", dir / "state");
        set("ULMARO_TEST_SCAN_ROOT", dir / "root");
        set("ULMARO_TEST_PROBE", probe());
        set("ULMARO_TEST_OPEN_LOG", dir / "opened");
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    /// The environment with the real opener, and an `xdg-open` running `body` first on PATH.
    QProcessEnvironment withXdgOpen(const std::string& body) const {
        std::filesystem::create_directories(dir / "bin");
        std::ofstream(dir / "bin/xdg-open", std::ios::trunc) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
        auto env = environment();
        env.remove(QStringLiteral("ULMARO_TEST_OPEN_LOG"));
        env.insert(QStringLiteral("PATH"), QString::fromStdString((dir / "bin").string()) + ":" +
                                               env.value(QStringLiteral("PATH")));
        return env;
    }

    /// A desktop with no file manager: nothing owns FileManager1 on the session bus at
    /// `busAddress`, no application opens folders, and `xdgOpenBody` is xdg-open.
    QProcessEnvironment withoutAFileManager(const std::string& busAddress,
                                            const std::string& xdgOpenBody) const {
        std::filesystem::create_directories(dir / "share");
        auto env = withXdgOpen(xdgOpenBody);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
        env.insert(QStringLiteral("XDG_DATA_DIRS"),
                   QString::fromStdString((dir / "share").string()));
        return env;
    }

    std::filesystem::path probe() const { return dir / "probe"; }
    bool probed(const std::string& line) const {
        return readFile(probe()).find(line + "\n") != std::string::npos;
    }
    bool waitProbed(const std::string& line) const {
        return QTest::qWaitFor([&] { return probed(line); }, waitLimitMs);
    }

    /// The probe's lines from line `from` on.
    std::vector<std::string> probeLines(std::size_t from = 0) const {
        std::vector<std::string> lines;
        std::istringstream text(readFile(probe()));
        std::size_t at = 0;
        for (std::string line; std::getline(text, line); ++at)
            if (at >= from) lines.push_back(line);
        return lines;
    }
    std::size_t probeCount(const std::string& line) const {
        const auto lines = probeLines();
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }

    int launchSecond(QByteArray* errors = nullptr, const QProcessEnvironment& env = {},
                     const QStringList& arguments = {}, QByteArray* output = nullptr) const {
        QProcess second;
        second.setProcessEnvironment(env.isEmpty() ? environment() : env);
        second.start(QStringLiteral(ULMARO_APP_PATH), arguments);
        if (!second.waitForFinished(waitLimitMs)) return -1;
        if (errors) *errors = second.readAllStandardError();
        if (output) *output = second.readAllStandardOutput();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    /// The panel has the keyboard as the window manager says and as the application has
    /// taken it. On the manager's word alone the application may not yet have seen its panel
    /// mapped, and the activation Qt asks for once it does would overtake a later step's.
    bool panelActive() const {
        if (!panelActiveForTheManager()) return false;
        const auto lines = probeLines();
        const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
            return l == "keyboard in the panel" || l == "keyboard out of the panel";
        });
        return last != lines.rend() && *last == "keyboard in the panel";
    }
    bool panelActiveForTheManager() const {
        const auto window = activeWindow();
        return window != 0 &&
               X11Desktop::current()->processIdentifier(window) == primary.processId();
    }

    void snapshot(const char* name) const {
        if (const char* out = std::getenv("ULMARO_UI_SNAPSHOT_DIR")) {
            QTest::qWait(300);
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(out) + "/" +
                                                                 name);
        }
    }

    /// `keepErrors`: its standard error is kept for `primaryErrors`, not passed on.
    void startPrimary(const QStringList& arguments = {}, bool keepErrors = false,
                      const QProcessEnvironment& env = {}) {
        primary.setProcessEnvironment(env.isEmpty() ? environment() : env);
        primary.setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                                 : QProcess::ForwardedChannels);
        primary.start(QStringLiteral(ULMARO_APP_PATH), arguments);
        ASSERT_TRUE(primary.waitForStarted(waitLimitMs));
    }
    /// A first copy on `display` at Qt's scale factor of 2, its first run not done; its
    /// environment, for the second launch.
    QProcessEnvironment startFirstRunAtScaleOfTwo(const std::string& display) {
        std::filesystem::remove(dir / "config/Ulmaro/settings.json");
        auto env = environment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        startPrimary({}, false, env);
        return env;
    }
    /// Escape ends the first run; a second launch summons the search, shown and searchable.
    void endFirstRunAndSummon(const std::string& display, const QProcessEnvironment& env) {
        ASSERT_TRUE(xdotoolOn(display, {"key", "Escape"}));
        ASSERT_TRUE(waitProbed("panel hidden"));
        const auto summonedFrom = probeLines().size();
        EXPECT_EQ(launchSecond(nullptr, env), 0);
        ASSERT_TRUE(waitProbed("searchable"));
        // Keys typed before the summoned panel is shown would go to no window.
        ASSERT_TRUE(waitProbedSince(summonedFrom, "panel shown"));
    }
    /// What the first copy has written to standard error so far (`keepErrors`).
    std::string primaryErrors() {
        errors_ += primary.readAllStandardError().toStdString();
        return errors_;
    }
    std::string activeWindowName() const {
        QProcess process;
        process.start(QStringLiteral("xdotool"),
                      {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        process.waitForFinished(waitLimitMs);
        return process.readAllStandardOutput().trimmed().toStdString();
    }
    /// The active window's place and size, as xdotool reads them from the server.
    QRect activeWindowGeometry() const {
        QProcess process;
        process.start(QStringLiteral("xdotool"),
                      {QStringLiteral("getactivewindow"), QStringLiteral("getwindowgeometry"),
                       QStringLiteral("--shell")});
        process.waitForFinished(waitLimitMs);
        QRect r;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const auto value = line.mid(line.indexOf('=') + 1).toInt();
            if (line.startsWith("X=")) r.moveLeft(value);
            if (line.startsWith("Y=")) r.moveTop(value);
            if (line.startsWith("WIDTH=")) r.setWidth(value);
            if (line.startsWith("HEIGHT=")) r.setHeight(value);
        }
        return r;
    }
    std::filesystem::path runtime() const { return dir / "runtime" / "Ulmaro"; }

    /// Starts the first copy and waits for its index of the fixture folder.
    void launchPrimary() {
        startPrimary();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::filesystem::exists(dir / "data/Ulmaro/index.bin"); }, waitLimitMs))
            << "the fixture folder is indexed";
        ASSERT_TRUE(waitProbed("searchable"));
    }

    /// SIGTERM: the save at the end, then exit 0.
    void terminatePrimary() {
        forgetCheckpoint();
        primary.terminate();
        expectSavedAndEnded();
    }

    /// Ctrl+Q in the panel, summoned over the other window: the same road.
    void quitFromThePanel() {
        ASSERT_TRUE(xdotool({"key", "alt+space"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
        forgetCheckpoint();
        ASSERT_TRUE(xdotool({"key", "ctrl+q"}));
        expectSavedAndEnded();
    }

    /// The user picks the other window, as a task bar would ask: the window manager's
    /// focus-stealing rule may turn down the program's own request after the panel's.
    bool activateOther() const {
        return xdotool({"windowactivate", QString::number(other.winId())}) &&
               QTest::qWaitFor([&] { return activeWindow() == other.winId(); }, waitLimitMs);
    }

    /// The watcher may save its checkpoint on its way; the one looked for is the quit's.
    void forgetCheckpoint() const { std::filesystem::remove(checkpoint()); }
    std::filesystem::path checkpoint() const { return dir / "data/Ulmaro/watch-checkpoint.json"; }

    void expectSavedAndEnded() {
        ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
        EXPECT_EQ(primary.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(primary.exitCode(), 0);
        EXPECT_TRUE(std::filesystem::exists(checkpoint())) << "the watcher's checkpoint is saved";
        // Its memory is freed by a keeper after it: one that holds nothing else, so the next
        // copy finds the lock free the moment this one is gone, and that ends on its own.
        const auto lockPath = dir / "data/Ulmaro/instance.lock";
        if (std::filesystem::is_regular_file(lockPath)) {
            const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the lock outlives the process";
            ::close(lock);
        }
        pid_t keeper = 0;
        int watchSets = 0;
        for (const auto& line : probeLines()) {
            if (line.starts_with("memory kept by ")) keeper = std::stoi(line.substr(15));
            if (line.starts_with("watches kept by it ")) watchSets = std::stoi(line.substr(19));
        }
        ASSERT_GT(keeper, 0) << readFile(probe());
        // Their release, one watch at a time, comes after the process is seen to end too.
        EXPECT_GE(watchSets, 1) << readFile(probe());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto stat = readFile("/proc/" + std::to_string(keeper) + "/stat");
                const auto close = stat.rfind(')');
                // Gone, or a zombie that whoever inherited it has not reaped.
                return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
            },
            waitLimitMs));
    }

    /// Presses Tab `count` times; where the keyboard went in `window`, in order.
    std::vector<std::string> tabThrough(const std::string& window, std::size_t count) {
        const auto from = probeLines().size();
        for (std::size_t i = 0; i < count; ++i)
            xdotool({"key", "Tab"});
        [[maybe_unused]] const bool all = QTest::qWaitFor(
            [&] { return focusIn(probeLines(from), window).size() >= count; }, waitLimitMs);
        return focusIn(probeLines(from), window);
    }

    /// From the panel: F10 opens the tray's menu, Down to its catalog submenu, Right, Return
    /// on its first item.
    ::testing::AssertionResult openCatalogWindowByKeys() {
        const auto from = probeLines().size();
        if (!xdotool({"key", "F10"}) || !waitProbedSince(from, "menu shown"))
            return ::testing::AssertionFailure() << "no menu\n" << readFile(probe());
        std::size_t down = 0, at = 0;
        for (const auto& line : probeLines(from)) {
            if (!line.starts_with("menu item ")) continue;
            ++at;
            if (line.find("Catalog") != std::string::npos && down == 0) down = at;
        }
        if (down == 0) return ::testing::AssertionFailure() << "no catalog item";
        for (std::size_t i = 0; i < down; ++i)
            xdotool({"key", "Down"});
        xdotool({"key", "Right"});
        QTest::qWait(200);
        xdotool({"key", "Return"});
        if (!QTest::qWaitFor([&] { return activeWindowName() == "Catalog"; }, waitLimitMs))
            return ::testing::AssertionFailure() << activeWindowName() << "\n" << readFile(probe());
        return ::testing::AssertionSuccess();
    }

    /// Clicks the button titled `title` of the step the probe told last, in the panel.
    ::testing::AssertionResult clickButton(std::size_t stepLine, const std::string& title) {
        const auto lines = probeLines(stepLine + 1);
        for (const auto& line : lines) {
            if (!line.starts_with("button ")) break;
            std::istringstream fields(line.substr(7));
            int x = 0, y = 0;
            std::string rest;
            fields >> x >> y;
            std::getline(fields >> std::ws, rest);
            if (rest != title) continue;
            const auto window = QString::number(activeWindow());
            if (!xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y),
                          "click", "1"}))
                return ::testing::AssertionFailure() << "xdotool could not click " << title;
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no button \"" << title << "\"\n"
                                             << readFile(probe());
    }

    /// The line of the last "step" the probe told, and its name; none before any.
    std::optional<std::pair<std::size_t, std::string>> lastStep() const {
        const auto lines = probeLines();
        for (std::size_t at = lines.size(); at-- > 0;) {
            if (lines[at].starts_with("step ")) return std::pair{at, lines[at].substr(5)};
        }
        return std::nullopt;
    }

    /// Clicks the first run from the welcome step to "Done"; the steps walked, in order.
    std::vector<std::string> walkFirstRun() {
        // The button each step is left by; the indexing step moves on by itself.
        const std::map<std::string, std::string> leaveBy = {
            {"welcome", "This computer and my drives"},
            {"externalDrives", "Continue"},
            {"ready", "Continue"},
            {"contentFolders", "Continue"},
            {"howToSearch", "Continue"},
            {"tryThese", "Done"},
        };
        std::vector<std::string> walked;
        if (!QTest::qWaitFor([&] { return lastStep().has_value(); }, waitLimitMs)) return walked;
        for (auto step = *lastStep(); step.second != "none";) {
            walked.push_back(step.second);
            if (walked.size() >= 12) return walked; // the flow goes round
            if (step.second == "welcome") indexedBeforeTheChoice = probeCount("index indexing");
            if (const auto button = leaveBy.find(step.second); button != leaveBy.end())
                if (!clickButton(step.first, button->second)) return walked;
            if (!QTest::qWaitFor(
                    [&] {
                        const auto now = lastStep();
                        return now && now->second != step.second;
                    },
                    waitLimitMs))
                return walked;
            step = *lastStep();
        }
        walked.push_back("none");
        return walked;
    }
    std::size_t indexedBeforeTheChoice = 0;

    /// Where the X server shows the active window's top-left corner.
    static std::optional<QPoint> activeWindowPosition() {
        const auto window = activeWindow();
        if (window == 0) return std::nullopt;
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        std::optional<QPoint> at;
        if (auto* reply = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr)) {
            at = QPoint(reply->dst_x, reply->dst_y);
            std::free(reply);
        }
        xcb_disconnect(connection);
        return at;
    }

    /// The lines of the probe since line `from` hold `line`.
    bool probedSince(std::size_t from, const std::string& line) const {
        const auto lines = probeLines(from);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool waitProbedSince(std::size_t from, const std::string& line) const {
        return QTest::qWaitFor([&] { return probedSince(from, line); }, waitLimitMs);
    }
    /// Waits for a "results N" line with N above 0 after line `from` that answers `query`
    /// (rows of a query typed on the way, or of the text typed over, do not count).
    bool waitRowsSince(std::size_t from, const std::string& query) const {
        return QTest::qWaitFor(
            [&] {
                std::string answered;
                for (const auto& line : probeLines(from)) {
                    if (line.starts_with("query "))
                        answered = line.substr(6);
                    else if (line.starts_with("results ") && line != "results 0" &&
                             answered == query)
                        return true;
                }
                return false;
            },
            waitLimitMs);
    }

    test::TempDir dir;
    QProcess primary;
    std::string errors_;
};

/// A tray host on the screen, as desktops have: it takes a strip of the screen's top.
class TrayHost {
public:
    TrayHost() {
        process_.start(QStringLiteral("trayer"),
                       {"--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                        "24", "--SetDockType", "true", "--SetPartialStrut", "true"});
        if (!process_.waitForStarted(waitLimitMs)) return;
        // Up once the window manager has taken its strip from the work area.
        strutTaken_ = QTest::qWaitFor(
            [] { return QGuiApplication::primaryScreen()->availableGeometry().y() > 0; },
            waitLimitMs);
    }
    ~TrayHost() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    bool running() const { return process_.state() == QProcess::Running && strutTaken_; }

private:
    QProcess process_;
    bool strutTaken_ = false;
};

TEST_F(AppFixture, SecondLaunchAndHotKeySummonThePanelFocused) {
    launchPrimary();
    EXPECT_FALSE(probed("panel shown")) << "onboarding is done: the panel waits to be summoned";

    // A second launch summons the first, and ends.
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(waitProbed("panel shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs))
        << "the panel has the keyboard";
    snapshot("app-summoned.png");

    // Another window taking the keyboard hides the panel; the hot key brings it back over
    // that window, with the focus.
    ASSERT_TRUE(activateOther());
    ASSERT_TRUE(waitProbed("panel hidden"));
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs))
        << "the hot key's press time lets the panel take the focus\n"
        << readFile(probe());

    terminatePrimary();
}

// Escape, then a summon at once: Qt still holds the panel as its focus window for a moment
// after the focus left, and the window manager gives the panel the keyboard again within
// that moment. The panel is active all the same: its field has the focus, and another window
// taking the keyboard hides it.
TEST_F(AppFixture, ASummonRightAfterEscapeActivatesThePanelAgain) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(waitProbed("focus field"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto from = probeLines().size();
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitProbedSince(from, "panel hidden"));
        EXPECT_EQ(launchSecond(), 0);
        ASSERT_TRUE(waitProbedSince(from, "panel shown"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
        EXPECT_TRUE(waitProbedSince(from, "focus field")) << readFile(probe());
        const auto typedFrom = probeLines().size();
        ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
        EXPECT_TRUE(waitRowsSince(typedFrom, "report")) << readFile(probe());
    }
    const auto from = probeLines().size();
    ASSERT_TRUE(activateOther());
    EXPECT_TRUE(waitProbedSince(from, "panel hidden")) << "the keyboard went elsewhere";
    terminatePrimary();
}

// Every window of the program shares the screen's colormap with the window manager's frames:
// with a colormap of Qt's own, a capture such as `xwd -root` reads a window of ours that lies
// over another of ours (a chooser over the catalog or settings window) as black.
TEST_F(AppFixture, EveryWindowHasTheScreensDefaultColormap) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(waitProbed("panel shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"key", "ctrl+comma"}));
    auto windows = [&](QStringList also = {}) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     QStringList{"search", "--all", "--pid", QString::number(primary.processId())} +
                         also);
        search.waitForFinished(waitLimitMs);
        return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !windows({"--name", "^Settings$"}).isEmpty();
        },
        waitLimitMs));

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    for (const QString& id : windows()) {
        auto* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, id.toUInt()), nullptr);
        if (!attributes) continue;
        if (attributes->visual == screen->root_visual) {
            EXPECT_EQ(attributes->colormap, screen->default_colormap) << id.toStdString();
        }
        std::free(attributes);
    }
    xcb_disconnect(connection);
    terminatePrimary();
}

// A fresh settings folder: the panel opens on the welcome step, and clicking the first-run
// buttons from "This computer and my drives" to "Done" leaves the search, indexed once.
TEST_F(AppFixture, FirstRunIsClickedFromWelcomeToTheSearch) {
    std::filesystem::remove(dir / "config/Ulmaro/settings.json");
    startPrimary();
    ASSERT_TRUE(waitProbed("panel shown")) << "the first run introduces itself";
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastStep().has_value(); }, waitLimitMs));
    EXPECT_EQ(lastStep()->second, "welcome");
    snapshot("app-first-run.png");

    const auto walked = walkFirstRun();
    ASSERT_FALSE(walked.empty());
    ASSERT_EQ(walked.back(), "none") << "the flow ends\n" << readFile(probe());
    EXPECT_EQ(walked.front(), "welcome");
    EXPECT_EQ(walked[walked.size() - 2], "tryThese");
    EXPECT_EQ(indexedBeforeTheChoice, 0u) << "nothing is indexed before the choice";
    ASSERT_TRUE(waitProbed("index ready"));
    EXPECT_EQ(probeCount("index indexing") + probeCount("index refreshing"), 1u)
        << "indexing started once\n"
        << readFile(probe());

    // The search, over the index the flow built.
    ASSERT_TRUE(waitProbed("searchable"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto lines = probeLines();
            return !lines.empty() && lines.back().starts_with("results ") &&
                   lines.back() != "results 0";
        },
        waitLimitMs))
        << readFile(probe());
    snapshot("app-first-run-done.png");
    terminatePrimary();
}

// With a tray host taking the top of the screen: the first run ends with the panel where
// it was shown, and it comes back there after Escape, a summon and a restart.
TEST_F(AppFixture, AfterTheFirstRunThePanelComesBackWhereItWas) {
    TrayHost tray;
    ASSERT_TRUE(tray.running()) << "trayer is installed by scripts/install-deps";
    std::filesystem::remove(dir / "config/Ulmaro/settings.json");
    startPrimary();
    ASSERT_TRUE(waitProbed("panel shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centred(available.x() + (available.width() - 680) / 2, available.y() + 200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindowPosition() == centred; }, waitLimitMs))
        << "centred, 200 below the top of the free area";
    const auto first = activeWindowPosition();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(walkFirstRun().back(), "none") << readFile(probe());
    ASSERT_TRUE(waitProbed("searchable"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const auto shown = activeWindowPosition();
    EXPECT_EQ(shown, first) << "the first run ends where it began";

    // Where the panel comes back, once the window manager has put it where it was shown.
    auto summonedAt = [&](const char* what) {
        const auto from = probeLines().size();
        EXPECT_EQ(launchSecond(), 0);
        EXPECT_TRUE(waitProbedSince(from, "panel shown")) << what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs)) << what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindowPosition() == shown; }, waitLimitMs))
            << what;
        return activeWindowPosition();
    };
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitProbed("panel hidden"));
    EXPECT_EQ(summonedAt("after Escape"), shown);

    terminatePrimary();
    std::filesystem::remove(probe());
    startPrimary();
    ASSERT_TRUE(waitProbed("searchable"));
    EXPECT_EQ(summonedAt("after a restart"), shown);
    terminatePrimary();
}

// A summon while the welcome step shows ends the first run before anything is indexed, the
// panel staying up. Its search field is disabled until the index is ready, and a disabled
// field refuses the focus: once the index is ready the field has the keyboard, and typed
// keys list rows.
TEST_F(AppFixture, AFirstRunEndedBeforeTheIndexLeavesTheKeysToTheSearchOnceReady) {
    std::filesystem::remove(dir / "config/Ulmaro/settings.json");
    startPrimary();
    ASSERT_TRUE(waitProbed("panel shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastStep().has_value(); }, waitLimitMs));
    ASSERT_EQ(lastStep()->second, "welcome");
    ASSERT_EQ(probeCount("index indexing"), 0u) << "nothing is indexed before the choice";
    const auto summonedFrom = probeLines().size();
    ASSERT_EQ(launchSecond(), 0);
    ASSERT_TRUE(waitProbedSince(summonedFrom, "step none")) << readFile(probe());
    ASSERT_TRUE(waitProbed("searchable"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    EXPECT_TRUE(waitProbedSince(summonedFrom, "focus field")) << readFile(probe());
    const auto typedFrom = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
    EXPECT_TRUE(waitRowsSince(typedFrom, "report")) << "the search takes the keys\n"
                                                    << readFile(probe());
    terminatePrimary();
}

// Space on a selected row shows the preview beside the panel, which stays; Escape in the
// preview hands the keyboard back to the panel, and Ctrl+Y does the same as Space.
TEST_F(AppFixture, SpaceOnARowShowsThePreviewAndThePanelStays) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const auto typed = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
    ASSERT_TRUE(waitRowsSince(typed, "report")) << readFile(probe());
    const QRect panel = activeWindowGeometry();

    for (const char* key : {"space", "ctrl+y"}) {
        SCOPED_TRACE(key);
        const auto from = probeLines().size();
        ASSERT_TRUE(xdotool({"key", "Down"}));
        ASSERT_TRUE(xdotool({"key", key}));
        ASSERT_TRUE(waitProbedSince(from, "preview shown")) << readFile(probe());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return activeWindowName().starts_with("report-"); }, waitLimitMs))
            << "the preview has the keyboard: " << activeWindowName();
        // Beside the panel, never over it, and on the screen once the window manager has
        // framed it, however late that comes: the rows it previews stay in view.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QRect preview;
        // Judged below, with the place it took.
        (void)QTest::qWaitFor(
            [&] {
                preview = activeWindowGeometry();
                // xdotool counts the window manager's frame into the place; the server does
                // not.
                if (const auto at = activeWindowPosition()) preview.moveTopLeft(*at);
                return preview.left() > panel.right() && screen.contains(preview);
            },
            waitLimitMs);
        snapshot(std::string(key) == "space" ? "app-preview.png" : "app-preview-ctrl-y.png");
        EXPECT_GT(preview.left(), panel.right())
            << "panel " << panel.x() << "+" << panel.width() << ", preview at " << preview.x();
        EXPECT_TRUE(screen.contains(preview)) << preview.x() << "," << preview.y() << " "
                                              << preview.width() << "x" << preview.height();
        EXPECT_FALSE(probedSince(from, "panel hidden")) << readFile(probe());

        ASSERT_TRUE(xdotool({"key", "Escape"}));
        EXPECT_TRUE(waitProbedSince(from, "preview hidden"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs))
            << "Escape in the preview gives the panel the keyboard";
        EXPECT_FALSE(probedSince(from, "panel hidden")) << readFile(probe());
    }
    terminatePrimary();
}

// The help (Ctrl+/) grows the panel downwards; from a place low on the screen the panel
// rises rather than running past the screen's lower edge.
TEST_F(AppFixture, TheHelpKeepsThePanelOnTheScreen) {
    std::ofstream(dir / "config/Ulmaro/settings.json")
        << R"({"app.ulmaro.onboardingCompleted": true, "app.ulmaro.firstRunCompleted": true,)"
        << R"( "app.ulmaro.panelLayoutVersion": 4, "app.ulmaro.panelOriginX": 300.0,)"
        << R"( "app.ulmaro.panelOriginY": 320.0})";
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(activeWindowPosition(), QPoint(300, 320)) << "the panel is where it was left";
    const int before = activeWindowGeometry().height();
    ASSERT_TRUE(xdotool({"key", "ctrl+slash"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowGeometry().height() > before + 200; },
                                waitLimitMs))
        << "the help opened";
    snapshot("app-help.png");
    const auto inView = [&] {
        QRect panel = activeWindowGeometry();
        if (const auto at = activeWindowPosition()) panel.moveTopLeft(*at);
        return screen.contains(panel);
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, waitLimitMs))
        << activeWindowGeometry().y() << "+" << activeWindowGeometry().height();
    terminatePrimary();
}

// A file with nothing to show as a picture or as text (an empty one here) shows its icon
// and its facts, not a blank page.
TEST_F(AppFixture, ThePreviewOfAFileItCannotShowIsNeverBlank) {
    std::ofstream(dir / "root/docs/empty-notes.txt").flush();
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const auto typed = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "empty-notes"}));
    ASSERT_TRUE(waitRowsSince(typed, "empty-notes")) << readFile(probe());
    const auto from = probeLines().size();
    ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(xdotool({"key", "space"}));
    ASSERT_TRUE(waitProbedSince(from, "preview shown")) << readFile(probe());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return activeWindowName() == "empty-notes.txt"; }, waitLimitMs))
        << activeWindowName();
    snapshot("app-preview-facts.png");
    // Its content painted: the icon and the lines of facts give it many shades; a blank
    // page has one.
    QRect preview = activeWindowGeometry();
    if (const auto at = activeWindowPosition()) preview.moveTopLeft(*at);
    const auto shades = [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(preview);
        std::set<QRgb> seen;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                seen.insert(shot.pixel(x, y));
        return seen.size();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shades() > 8; }, waitLimitMs))
        << shades() << " shades in the preview";
    terminatePrimary();
}

// A panel summoned again after an open keeps its text, selected: typing replaces it. And
// Escape while a contents search runs leaves no "Searching…" for the next summon.
TEST_F(AppFixture, ASummonedPanelStartsFreshForTyping) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    auto from = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "holiday"}));
    ASSERT_TRUE(waitRowsSince(from, "holiday"));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitProbedSince(from, "panel hidden"));

    ASSERT_TRUE(activateOther());
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    from = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
    ASSERT_TRUE(waitRowsSince(from, "report")) << "\"report\" replaced \"holiday\"\n"
                                               << readFile(probe());
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readFile(dir / "opened").find("/docs/report-") != std::string::npos; },
        waitLimitMs))
        << readFile(dir / "opened");

    // A contents search and Escape at once: its outcome may come after the dismissal.
    ASSERT_TRUE(activateOther());
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    from = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
    ASSERT_TRUE(waitRowsSince(from, "report"));
    from = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "5", " contains:x"}));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitProbedSince(from, "panel hidden")) << readFile(probe());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panelActiveForTheManager(); }, waitLimitMs));
    from = probeLines().size();
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(waitProbedSince(from, "panel shown"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& line : probeLines(from))
                if (line.starts_with("pill")) return true;
            return false;
        },
        waitLimitMs));
    for (const auto& line : probeLines(from))
        if (line.starts_with("pill")) {
            EXPECT_EQ(line, "pill") << "an empty panel shows no pill";
        }
    snapshot("app-summoned-after-escape.png");
    terminatePrimary();
}

TEST_F(AppFixture, TypedTextListsRowsReturnOpensEscapeGivesFocusBackCtrlQQuits) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "holiday"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto text = readFile(probe());
            const auto at = text.rfind("results ");
            return at != std::string::npos && std::strtoul(text.c_str() + at + 8, nullptr, 10) > 0;
        },
        waitLimitMs))
        << readFile(probe());
    snapshot("app-results.png");

    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitProbed("panel hidden"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readFile(dir / "opened").find("/photos/holiday-") != std::string::npos; },
        waitLimitMs))
        << "Return opens the first row";

    ASSERT_TRUE(activateOther());
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == other.winId(); }, waitLimitMs))
        << "Escape gives the keyboard back";
    quitFromThePanel();
    EXPECT_NE(readFile(dir / "config/Ulmaro/settings.json").find("/photos/holiday-"),
              std::string::npos)
        << "the open is remembered";

    // Started again at once, while the last one's memory may still be freed: the lock and
    // the summons are this copy's.
    const auto restartedFrom = probeLines().size();
    startPrimary();
    ASSERT_TRUE(waitProbedSince(restartedFrom, "searchable")) << readFile(probe());
    EXPECT_EQ(launchSecond(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
}

// An answer that changes the panel's height is painted once the window has its new size: a
// paint at the height the panel is about to leave shows no answer and delays the one that
// does. Through growth from the idle list to rows, from rows to the no-match block and back,
// and the shrink to the idle list, the top edge stays where it was.
TEST_F(AppFixture, AnAnswerThatResizesThePanelIsPaintedAtItsNewHeightOnly) {
    auto env = environment();
    env.insert(QStringLiteral("ULMARO_TEST_PROBE_TIMES"), QStringLiteral("1"));
    startPrimary({}, false, env);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::filesystem::exists(dir / "data/Ulmaro/index.bin"); }, waitLimitMs));
    ASSERT_TRUE(waitProbed("searchable"));
    EXPECT_EQ(launchSecond(nullptr, env), 0);
    // The probe's lines carry their times here, so the line is looked for within them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panelActiveForTheManager() && probed("keyboard in the panel"); },
        waitLimitMs));
    // What the panel shows first may still change as its first turns end (the index's notice
    // going): the idle list is the height its paints keep, the window's, a while later too.
    const auto lastPaintedHeight = [&]() -> std::optional<int> {
        std::optional<int> height;
        for (const auto& line : probeLines()) {
            const auto text = line.substr(line.find(' ') + 1);
            if (text.starts_with("painted at ")) height = std::stoi(text.substr(11));
        }
        return height;
    };
    QRect idle;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = activeWindowGeometry();
            if (lastPaintedHeight() != now.height()) return false;
            QTest::qWait(300);
            if (activeWindowGeometry() != now || lastPaintedHeight() != now.height()) return false;
            idle = now;
            return true;
        },
        waitLimitMs))
        << readFile(probe());

    // The heights of the paints begun at or after the answer: each "painted <began>" line is
    // followed by "painted at <height>".
    auto paintedAfterAnswer = [&](std::size_t from, bool rows) -> std::optional<std::vector<int>> {
        std::optional<long long> answer;
        std::vector<int> heights;
        bool counted = false;
        for (const auto& line : probeLines(from)) {
            const auto text = line.substr(line.find(' ') + 1);
            if (!answer && text.starts_with("results ")) {
                if ((text != "results 0") != rows) return std::nullopt;
                answer = std::stoll(line);
            } else if (answer && text.starts_with("painted at ")) {
                if (counted) heights.push_back(std::stoi(text.substr(11)));
            } else if (answer && text.starts_with("painted ")) {
                counted = std::stoll(text.substr(8)) >= *answer;
            }
        }
        if (!answer) return std::nullopt;
        return heights;
    };
    const struct {
        const char* key;
        bool rows; // the answer lists rows; otherwise the no-match block
    } steps[] = {{"h", true}, {"z", false}, {"BackSpace", true}};
    std::vector<int> heights;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        const auto from = probeLines().size();
        ASSERT_TRUE(xdotool({"key", step.key}));
        // The answer, then its paints until the window has the height they paint at.
        std::vector<int> painted;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto found = paintedAfterAnswer(from, step.rows);
                if (!found || found->empty()) return false;
                painted = std::move(*found);
                return painted.back() == activeWindowGeometry().height();
            },
            waitLimitMs))
            << readFile(probe());
        EXPECT_EQ(std::set<int>(painted.begin(), painted.end()), std::set<int>{painted.back()})
            << "every paint after the answer is at the panel's new height\n"
            << readFile(probe());
        if (heights.empty()) {
            // The text's first key: its filter bar waits for the answer, so nothing is painted
            // between the idle list and the rows (unless the answer took longer than that).
            std::optional<long long> key, answer;
            std::set<int> seen;
            for (const auto& line : probeLines(from)) {
                const auto text = line.substr(line.find(' ') + 1);
                if (!key && text == "key")
                    key = std::stoll(line);
                else if (!answer && text.starts_with("results "))
                    answer = std::stoll(line);
                else if (text.starts_with("painted at "))
                    seen.insert(std::stoi(text.substr(11)));
            }
            ASSERT_TRUE(key && answer) << readFile(probe());
            for (int height : seen) {
                if (*answer - *key >= OverlayView::barWaitMs * 1000LL) break;
                EXPECT_TRUE(height == idle.height() || height == painted.back())
                    << height << " between the idle list and the rows\n"
                    << readFile(probe());
            }
        }
        heights.push_back(painted.back());
        EXPECT_EQ(activeWindowGeometry().topLeft(), idle.topLeft());
    }
    EXPECT_GT(heights[0], idle.height()) << "rows grow the panel from the idle list";
    EXPECT_LT(heights[1], heights[0]) << "the no-match block is shorter than the rows";
    EXPECT_EQ(heights[2], heights[0]);

    ASSERT_TRUE(xdotool({"key", "BackSpace"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindowGeometry() == idle; }, waitLimitMs))
        << "the idle list again";
}

/// The activation requests sent to the window manager (`_NET_ACTIVE_WINDOW` to the root) by
/// any client while this lives: the window each names, and its source (1 for an
/// application, 2 for a pager).
class ActivationRequests {
public:
    ActivationRequests() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        if (auto* reply = xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr)) {
            type_ = reply->atom;
            std::free(reply);
        }
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~ActivationRequests() { xcb_disconnect(connection_); }
    ActivationRequests(const ActivationRequests&) = delete;
    ActivationRequests& operator=(const ActivationRequests&) = delete;

    /// Every request the server has handled so far, since the last call.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> take() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == type_)
                requests.emplace_back(message->window, message->data.data32[0]);
            std::free(event);
        }
        return requests;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t type_ = XCB_ATOM_NONE;
};

// Return opens the row and hides the panel without handing the keyboard back to the window
// that had it before the summon: what opens comes to the front. (Escape hands it back.)
TEST_F(AppFixture, AnOpenHidesThePanelWithoutGivingTheKeyboardBack) {
    launchPrimary();
    ActivationRequests requests;
    const std::pair<std::uint32_t, std::uint32_t> givenBack{std::uint32_t(other.winId()), 2};
    auto summonAndType = [&] {
        EXPECT_EQ(launchSecond(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
        const auto from = probeLines().size();
        ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
        ASSERT_TRUE(waitRowsSince(from, "report")) << readFile(probe());
    };
    summonAndType();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readFile(dir / "opened").find("/docs/report-") != std::string::npos; },
        waitLimitMs));
    // The panel shown again: the server has handled all the program sent before.
    summonAndType();
    const auto sent = requests.take();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), givenBack), 0);
    terminatePrimary();
}

// A shortcut no version should have stored: Shift+S would take every capital S.
TEST_F(AppFixture, AStoredShiftSIsNeverGrabbedSoACapitalSStillTypes) {
    std::ofstream(dir / "config/Ulmaro/settings.json")
        << R"({"app.ulmaro.onboardingCompleted": true, "app.ulmaro.firstRunCompleted": true,
               "app.ulmaro.hotKeyCode": 1, "app.ulmaro.hotKeyModifiers": 512})";
    auto* field = new QLineEdit(&other);
    field->resize(300, 30);
    field->show();
    launchPrimary();
    ASSERT_TRUE(activateOther());
    field->setFocus();
    ASSERT_TRUE(xdotool({"key", "--delay", "50", "shift+s", "shift+s"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("SS"); }, waitLimitMs))
        << "typed: " << field->text().toStdString();
    EXPECT_FALSE(probed("panel shown"));
    // The default stands in for it.
    ASSERT_TRUE(xdotool({"key", "alt+space"}));
    EXPECT_TRUE(waitProbed("panel shown"));
    terminatePrimary();
}

/// Another X client holding Alt+Space in every lock state, as a window manager's own binding
/// (stock openbox's) does.
class AltSpaceHolder {
public:
    AltSpaceHolder() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, ' ');
        if (codes)
            for (const int locks : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2),
                                    int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
                xcb_grab_key(c_, 1, root, std::uint16_t(XCB_MOD_MASK_1 | locks), codes[0],
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::free(codes);
        xcb_key_symbols_free(symbols);
        sync();
    }
    ~AltSpaceHolder() { xcb_disconnect(c_); }

private:
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_;
};

// A desktop without a tray (openbox alone, as here): the shortcut's failure says how else to
// reach the panel, once; the menu entry's launch shows the panel (the login's does not, as
// the other tests' launches show).
TEST_F(AppFixture, WithoutATrayTheTakenKeyPointsToASecondLaunchOnce) {
    const std::string desktopEntry = ULMARO_FIXTURES_DIR "/../../UlmaroApp/ulmaro.desktop";
    QStringList entryArguments;
    for (const auto& line : QString::fromStdString(readFile(desktopEntry)).split('\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            entryArguments = line.mid(5).split(' ', Qt::SkipEmptyParts).mid(1);
    ASSERT_FALSE(entryArguments.isEmpty()) << "the menu entry asks for the panel";

    AltSpaceHolder holder;
    startPrimary(entryArguments, true);
    ASSERT_TRUE(waitProbed("panel shown")) << "a start from the menu shows the panel";
    ASSERT_TRUE(waitProbed("searchable"));
    ASSERT_TRUE(waitProbed("shortcut unavailable")) << "the launch's retries end";
    const std::string errors = primaryErrors();
    const std::string taken = "Ulmaro: could not register Alt+Space \u2014 it's already bound to "
                              "another app. Run ulmaro again to summon the panel instead.\n";
    EXPECT_NE(errors.find(taken), std::string::npos) << errors;
    EXPECT_EQ(errors.find(taken), errors.rfind(taken)) << "once:\n" << errors;
    EXPECT_EQ(errors.find("menu bar"), std::string::npos) << errors;
    EXPECT_NE(errors.find("shows no tray icons"), std::string::npos) << errors;
    terminatePrimary();
}

TEST_F(AppFixture, UnderWaylandNothingIsGrabbedAndNothingSaysTheKeyIsTaken) {
    auto env = environment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    startPrimary({}, true, env);
    ASSERT_TRUE(waitProbed("searchable"));
    // Told once the registration has found no global keys; nothing is retried after it.
    ASSERT_TRUE(waitProbed("shortcut none"));
    // The road that works there: running ulmaro again.
    EXPECT_EQ(launchSecond(), 0);
    EXPECT_TRUE(waitProbed("panel shown"));
    const std::string errors = primaryErrors();
    EXPECT_EQ(errors.find("already bound"), std::string::npos) << errors;
    const std::string why = "Ulmaro: global shortcuts need an X11 session; bind a desktop "
                            "shortcut to run ulmaro, which summons the running copy.\n";
    EXPECT_NE(errors.find(why), std::string::npos) << errors;
    EXPECT_EQ(errors.find(why), errors.rfind(why)) << "once:\n" << errors;
    terminatePrimary();
}

TEST_F(AppFixture, CtrlQQuitsFromTheSettingsWindowToo) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"key", "ctrl+comma"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() == "Settings"; }, waitLimitMs))
        << activeWindowName();
    snapshot("app-settings.png");
    forgetCheckpoint();
    ASSERT_TRUE(xdotool({"key", "ctrl+q"}));
    expectSavedAndEnded();
    EXPECT_EQ(readFile(dir / "config/Ulmaro/settings.json").find("app.ulmaro.frecency"),
              std::string::npos)
        << "nothing was opened: the quit writes no empty list of opens";
}

TEST_F(AppFixture, ALockThatCannotBeOpenedEndsTheLaunchAndTheFirstCopyKeepsItsSummons) {
    launchPrimary();
    // Something made a folder where the lock file was (the first copy holds the old file).
    std::filesystem::remove(dir / "data/Ulmaro/instance.lock");
    std::filesystem::create_directory(dir / "data/Ulmaro/instance.lock");
    QByteArray errors;
    EXPECT_EQ(launchSecond(&errors), 1) << "never a second first copy";
    EXPECT_TRUE(errors.contains("instance.lock")) << errors.toStdString();
    EXPECT_FALSE(probed("panel shown"));
    EXPECT_TRUE(UnixSocketSummonChannel::send(
        SingleInstance::summonSocketPath(runtime(), dir / "data/Ulmaro/instance.lock")))
        << "the first copy still answers its socket";
    EXPECT_TRUE(waitProbed("panel shown"));
    terminatePrimary();
}

// Launches of one user in three environments: a file where the runtime folder should be (the
// socket goes to a folder under the cache folder), a normal runtime folder, and none. The
// lock in the data folder lets one copy through whichever starts first; every later one
// finds its socket and only summons, and the file removed between two starts changes
// nothing.
TEST_F(AppFixture, EveryEnvironmentOfOneUserMeetsTheOneFirstCopy) {
    auto withFile = environment();
    auto normal = environment();
    normal.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                  QString::fromStdString((dir / "run2").string()));
    std::filesystem::create_directory(dir / "run2");
    ::chmod((dir / "run2").c_str(), 0700);
    auto unset = environment();
    unset.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const std::map<std::string, QProcessEnvironment> environments{
        {"a file where the runtime folder is", withFile},
        {"a normal runtime folder", normal},
        {"no runtime folder", unset}};

    for (const auto& [firstName, firstEnv] : environments) {
        SCOPED_TRACE("the first copy with " + firstName);
        std::filesystem::remove_all(runtime());
        if (firstName.starts_with("a file")) std::ofstream(runtime()) << "";
        std::filesystem::remove(probe());
        startPrimary({}, true, firstEnv);
        ASSERT_TRUE(waitProbed("searchable")) << primaryErrors();
        // Each summon shows the panel or hides it again (a hide may be told twice).
        std::size_t summons = 0;
        auto summoned = [&](std::size_t count) {
            std::string last;
            for (const auto& line : probeLines())
                if (line.starts_with("panel ")) last = line;
            return probeCount("panel shown") == (count + 1) / 2 &&
                   last == (count % 2 ? "panel shown" : "panel hidden");
        };
        for (const auto& [laterName, laterEnv] : environments) {
            QByteArray errors;
            EXPECT_EQ(launchSecond(&errors, laterEnv), 0) << laterName << " only summons\n"
                                                          << errors.toStdString();
            ++summons;
            EXPECT_TRUE(QTest::qWaitFor([&] { return summoned(summons); }, waitLimitMs))
                << laterName << "\n"
                << readFile(probe());
        }
        // The file taken away, then put back, between two launches.
        for (int turn = 0; turn < 2; ++turn) {
            if (turn == 0)
                std::filesystem::remove_all(runtime());
            else
                std::ofstream(runtime()) << "";
            EXPECT_EQ(launchSecond(nullptr, withFile), 0) << "turn " << turn;
            ++summons;
            EXPECT_TRUE(QTest::qWaitFor([&] { return summoned(summons); }, waitLimitMs))
                << readFile(probe());
        }
        EXPECT_EQ(primary.state(), QProcess::Running);
        primary.terminate();
        ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
        if (HasFailure()) break;
    }
}

// Two copies of one user with different data folders in one runtime folder (a terminal with
// another XDG_DATA_HOME): each launch summons the copy of its own data folder, and once the
// second copy has ended the first is still summoned.
TEST_F(AppFixture, CopiesOfTwoDataFoldersAnswerEachTheirOwnSummons) {
    launchPrimary();
    auto otherEnv = environment();
    std::filesystem::create_directories(dir / "data2");
    otherEnv.insert(QStringLiteral("XDG_DATA_HOME"),
                    QString::fromStdString((dir / "data2").string()));
    otherEnv.insert(QStringLiteral("ULMARO_TEST_PROBE"),
                    QString::fromStdString((dir / "probe2").string()));
    QProcess secondCopy;
    secondCopy.setProcessEnvironment(otherEnv);
    secondCopy.setProcessChannelMode(QProcess::ForwardedChannels);
    secondCopy.start(QStringLiteral(ULMARO_APP_PATH), QStringList{});
    ASSERT_TRUE(secondCopy.waitForStarted(waitLimitMs));
    auto otherPanelLines = [&] {
        std::size_t count = 0;
        std::istringstream text(readFile(dir / "probe2"));
        for (std::string line; std::getline(text, line);)
            count += line.starts_with("panel ");
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readFile(dir / "probe2").find("searchable\n") != std::string::npos; },
        waitLimitMs));
    auto firstPanelLines = [&] {
        std::size_t count = 0;
        for (const auto& line : probeLines())
            count += line.starts_with("panel ");
        return count;
    };

    // Each environment's launch reaches its own copy, and only it.
    EXPECT_EQ(launchSecond(), 0);
    EXPECT_TRUE(waitProbed("panel shown")) << "the first copy is summoned";
    EXPECT_EQ(otherPanelLines(), 0u) << "the second copy is not";
    QByteArray errors;
    EXPECT_EQ(launchSecond(&errors, otherEnv), 0) << errors.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return otherPanelLines() > 0; }, waitLimitMs))
        << "the second copy is summoned";

    secondCopy.terminate();
    ASSERT_TRUE(secondCopy.waitForFinished(waitLimitMs));
    const auto before = firstPanelLines();
    errors.clear();
    EXPECT_EQ(launchSecond(&errors), 0) << errors.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstPanelLines() > before; }, waitLimitMs))
        << "the first copy answers once the second has ended\n"
        << readFile(probe());
    terminatePrimary();
}

// `--help` and `--version` print and end with 0, anything else it does not know says so and
// ends with 2; none of them starts anything: no data folder, no probe, no summon.
TEST_F(AppFixture, HelpVersionAndUnknownArgumentsStartNothing) {
    struct Case {
        QStringList arguments;
        int status;
        const char* printed;
        const char* said;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, "Usage: ulmaro", ""},
        {{"-h"}, 0, "--just-installed", ""},
        {{"--version"}, 0, "ulmaro " ULMARO_TEST_APP_VERSION "\n", ""},
        {{"--just-installed", "--help"}, 0, "Usage: ulmaro", ""},
        {{"--verbose"}, 2, "", "unknown option '--verbose'"},
        {{"somefile.txt"}, 2, "", "unexpected argument 'somefile.txt'"},
    };
    auto check = [&](const char* when) {
        for (const auto& c : cases) {
            const std::string name = (when + (" " + c.arguments.join(' '))).toStdString();
            QByteArray output, errors;
            EXPECT_EQ(launchSecond(&errors, {}, c.arguments, &output), c.status) << name;
            EXPECT_TRUE(output.contains(c.printed)) << name << "\n" << output.toStdString();
            EXPECT_TRUE(errors.contains(c.said)) << name << "\n" << errors.toStdString();
            if (c.status == 2) {
                EXPECT_TRUE(errors.contains("--help")) << name;
            }
        }
    };
    check("alone");
    EXPECT_FALSE(std::filesystem::exists(dir / "data/Ulmaro")) << "nothing started";
    EXPECT_FALSE(std::filesystem::exists(probe()));

    launchPrimary();
    const auto before = probeLines().size();
    check("beside a running copy");
    QTest::qWait(300);
    EXPECT_FALSE(probedSince(before, "panel shown")) << "nothing was summoned";
    terminatePrimary();
}

TEST_F(AppFixture, DamagedSettingsAreToldOnceAndSetAside) {
    std::ofstream(dir / "config/Ulmaro/settings.json", std::ios::trunc) << "{ broken by hand";
    startPrimary();
    ASSERT_TRUE(waitProbed("notice settings damaged"));
    snapshot("app-settings-damaged.png");
    EXPECT_EQ(readFile(dir / "config/Ulmaro/settings.json.damaged"), "{ broken by hand");
    primary.terminate();
    ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
    std::filesystem::remove(probe());
    startPrimary();
    ASSERT_TRUE(waitProbed("panel shown")); // the first run again: its flags went with the file
    // A damage notice is shown as the launch ends, before the event loop exposes the panel
    // and its first-run step is told.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastStep().has_value(); }, waitLimitMs));
    EXPECT_FALSE(probed("notice settings damaged")) << "told once";
    primary.terminate();
    ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
}

// A logout that ends the X server: Qt ends the process itself when the connection breaks,
// with no quit request; the save at the end (checkpoint, frecency, settings) still runs.
TEST_F(AppFixture, LosingTheXServerStillSavesBeforeTheProcessEnds) {
    test::PrivateXServer server(ULMARO_OPENBOX_TEST_CONFIG);
    ASSERT_FALSE(server.display().empty()) << server.error();
    auto env = environment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
    startPrimary({}, true, env);
    ASSERT_TRUE(waitProbed("searchable"));
    forgetCheckpoint();
    server.killServer();
    ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
    EXPECT_EQ(primary.exitStatus(), QProcess::NormalExit) << primaryErrors();
    EXPECT_TRUE(std::filesystem::exists(checkpoint())) << "the watcher's checkpoint is saved";
}

/// Where a private X server shows the panel of process `pid`: the client window 680 wide
/// carrying its `_NET_WM_PID`, framed by the window manager or not yet.
std::optional<QPoint> panelPlace(const std::string& display, qint64 pid) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<QPoint> at;
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return at;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t pidAtom = atomReply ? atomReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atomReply);
    auto children = [&](xcb_window_t parent) {
        std::vector<xcb_window_t> found;
        if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)) {
            const auto* first = xcb_query_tree_children(tree);
            found.assign(first, first + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return found;
    };
    auto isPanel = [&](xcb_window_t window) {
        auto* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours =
            property && xcb_get_property_value_length(property) == 4 &&
            *static_cast<std::uint32_t*>(xcb_get_property_value(property)) == std::uint32_t(pid);
        std::free(property);
        if (!ours) return false;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        const bool panel = geometry && geometry->width == 680;
        std::free(geometry);
        return panel;
    };
    std::vector<xcb_window_t> candidates = children(root);
    for (std::size_t i = 0, frames = candidates.size(); i < frames; ++i)
        for (xcb_window_t child : children(candidates[i]))
            candidates.push_back(child);
    for (xcb_window_t window : candidates) {
        if (!isPanel(window)) continue;
        if (auto* reply = xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr)) {
            at = QPoint(reply->dst_x, reply->dst_y);
            std::free(reply);
        }
        break;
    }
    xcb_disconnect(c);
    return at;
}

// A login start: the window manager comes up moments before the program, and frames the
// first run's panel while the panel takes its content's height. The panel is centred and
// stays there, its place is not stored since the user did not choose it, and a summon
// brings it back to the centre. Repeated, since the framing races with the first resizes.
TEST_F(AppFixture, RightAfterTheWindowManagerStartsThePanelIsCentredEveryTime) {
    const QPoint centre{(1280 - 680) / 2, 200};
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::filesystem::remove(dir / "config/Ulmaro/settings.json");
        std::filesystem::remove(probe());
        test::PrivateXServer server(ULMARO_OPENBOX_TEST_CONFIG, "1280x800x24");
        ASSERT_FALSE(server.display().empty()) << server.error();
        auto env = environment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        startPrimary({}, false, env);
        const auto place = [&] { return panelPlace(server.display(), primary.processId()); };
        ASSERT_TRUE(waitProbed("panel shown")) << "the first run introduces itself";
        EXPECT_TRUE(QTest::qWaitFor([&] { return place() == centre; }, waitLimitMs))
            << "at " << place().value_or(QPoint(-1, -1)).x() << ","
            << place().value_or(QPoint(-1, -1)).y();

        // A summon leaves the first run for the search, the next hides the panel and the
        // third brings it back.
        EXPECT_EQ(launchSecond(), 0);
        EXPECT_EQ(launchSecond(), 0);
        ASSERT_TRUE(waitProbed("panel hidden"));
        EXPECT_EQ(launchSecond(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return probeCount("panel shown") == 2; }, waitLimitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return place() == centre; }, waitLimitMs))
            << "summoned again at " << place().value_or(QPoint(-1, -1)).x() << ","
            << place().value_or(QPoint(-1, -1)).y();
        primary.terminate();
        ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
        // Nothing was dragged, so no place is stored for later summons.
        EXPECT_EQ(readFile(dir / "config/Ulmaro/settings.json").find("panelOrigin"),
                  std::string::npos)
            << readFile(dir / "config/Ulmaro/settings.json");
        if (HasFailure()) break;
    }
}

// The launcher where no application module sits beside it: one line naming where it looked,
// exit 1, and nothing left behind that would keep a real launch from becoming the first copy.
TEST_F(AppFixture, LauncherWithoutItsModuleSaysWhereItLookedAndExitsOne) {
    const auto launcher = dir / "prefix/bin/ulmaro";
    std::filesystem::create_directories(launcher.parent_path());
    std::filesystem::copy_file(ULMARO_APP_PATH, launcher);
    QProcess app;
    app.setProcessEnvironment(environment());
    app.start(QString::fromStdString(launcher.string()), {});
    ASSERT_TRUE(app.waitForFinished(waitLimitMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    const std::string errors =
        QString::fromUtf8(app.readAllStandardError()).trimmed().toStdString();
    const auto looked = std::filesystem::canonical(dir.path()) / "prefix/lib/ulmaro/";
    EXPECT_NE(errors.find(looked.string()), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 0) << errors;

    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    EXPECT_TRUE(waitProbed("panel shown")) << "the real launch became the first copy";
}

/// A session bus of the test's own with no service on it: no file manager answers there.
class EmptySessionBus {
public:
    explicit EmptySessionBus(const std::filesystem::path& dir) {
        const auto socket = dir / "bus";
        std::ofstream(dir / "bus.conf") << test::privateBusConfig(socket);
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QString::fromStdString("--config-file=" + (dir / "bus.conf").string()),
                       QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        if (daemon_.waitForStarted(waitLimitMs) &&
            QTest::qWaitFor([&] { return std::filesystem::exists(socket); }, waitLimitMs))
            address_ = "unix:path=" + socket.string();
    }
    ~EmptySessionBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const std::string& address() const { return address_; }

private:
    QProcess daemon_;
    std::string address_;
};

// A desktop with no file manager: nothing owns FileManager1 on the session bus, no
// application opens folders and xdg-open exits 3. Ctrl+Return and Return keep the panel
// and say why, in it and on standard error.
TEST_F(AppFixture, WithoutAFileManagerRevealAndOpenKeepThePanelAndSayWhy) {
    EmptySessionBus bus(dir.path());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon is installed by scripts/install-deps";
    startPrimary(
        {}, true,
        withoutAFileManager(bus.address(), "echo 'xdg-open: no method available' >&2\nexit 3\n"));
    ASSERT_TRUE(waitProbed("searchable"));
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    auto from = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report-7"}));
    ASSERT_TRUE(waitRowsSince(from, "report-7")) << readFile(probe());

    from = probeLines().size();
    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    ASSERT_TRUE(waitProbedSince(
        from, "failure Could not reveal report-7.txt: no file manager is installed."))
        << readFile(probe());
    snapshot("app-reveal-failed.png");
    from = probeLines().size();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitProbedSince(
        from, "failure Could not open report-7.txt: no application is set up to open it."))
        << readFile(probe());
    // The failure is the action's one outcome: only a success hides the panel.
    EXPECT_EQ(probeCount("panel hidden"), 0u) << readFile(probe());
    EXPECT_TRUE(panelActive()) << "the panel stays, with the keyboard";
    const std::string report = (dir / "root/docs/report-7.txt").string();
    const std::string revealLine =
        "Ulmaro: could not reveal " + report + ": no file manager is installed\n";
    const std::string openLine =
        "Ulmaro: could not open " + report + ": no application is set up to open it\n";
    // The log's lines come through the program's standard error, read as it arrives.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string errors = primaryErrors();
            return errors.find(revealLine) != std::string::npos &&
                   errors.find(openLine) != std::string::npos;
        },
        waitLimitMs))
        << primaryErrors();
    terminatePrimary();
}

// A desktop without a tray: F10 in the panel opens the tray's menu, whose "Start at Login",
// reached by keys alone, turns off the login item that onboarding set; the hint on standard
// error says how.
TEST_F(AppFixture, WithoutATrayF10ReachesTheTraysMenuAndTurnsOffTheLoginItem) {
    const auto entry = dir / "config/autostart/ulmaro.desktop";
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Ulmaro\nExec="
                         << ULMARO_APP_PATH << "\n";
    startPrimary({}, true);
    ASSERT_TRUE(waitProbed("searchable"));
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const auto from = probeLines().size();
    ASSERT_TRUE(xdotool({"key", "F10"}));
    ASSERT_TRUE(waitProbedSince(from, "menu shown")) << readFile(probe());
    std::vector<std::string> items;
    for (const auto& line : probeLines(from))
        if (line.starts_with("menu item ")) items.push_back(line.substr(10));
    const auto login = std::find(items.begin(), items.end(), "Start at Login");
    ASSERT_NE(login, items.end()) << readFile(probe());
    for (auto i = items.begin(); i <= login; ++i)
        ASSERT_TRUE(xdotool({"key", "Down"}));
    snapshot("app-tray-menu-from-panel.png");
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(entry); }, waitLimitMs))
        << "the login item is off";
    const std::string errors = primaryErrors();
    EXPECT_NE(errors.find("shows no tray icons; running ulmaro again opens the panel, where F10 "
                          "or the menu button at its top right opens the tray's menu."),
              std::string::npos)
        << errors;
    terminatePrimary();
}

TEST(AppWithoutDisplay, SaysSoInOneLineAndExitsOne) {
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":65000"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ULMARO_APP_PATH), {});
    ASSERT_TRUE(app.waitForFinished(waitLimitMs));
    EXPECT_EQ(app.exitCode(), 1);
    const QString errors = QString::fromUtf8(app.readAllStandardError()).trimmed();
    EXPECT_TRUE(errors.contains(QStringLiteral("display"))) << errors.toStdString();
    EXPECT_EQ(errors.count(QLatin1Char('\n')), 0) << errors.toStdString();
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

/// The main button of each first-run step: highlighted, and the one Return presses.
const std::map<std::string, std::string> mainButton = {
    {"welcome", "This computer and my drives"},
    {"externalDrives", "Continue"},
    {"ready", "Continue"},
    {"contentFolders", "Continue"},
    {"howToSearch", "Continue"},
    {"tryThese", "Done"},
};

// The first run by keys alone: each step arrives with its main button focused, Tab goes from
// button to button of the step and nowhere else, and Return presses the main button. The
// search that follows takes typed keys without a click.
TEST_F(AppFixture, TheFirstRunGoesByKeysAlone) {
    std::filesystem::remove(dir / "config/Ulmaro/settings.json");
    startPrimary();
    ASSERT_TRUE(waitProbed("panel shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    std::size_t from = 0;
    std::vector<std::string> walked;
    for (;;) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto step = lastStep();
                return step && step->first >= from;
            },
            waitLimitMs))
            << readFile(probe());
        const auto [stepLine, step] = *lastStep();
        walked.push_back(step);
        if (step == "none" || walked.size() > 12) break;
        if (step == "indexing") { // moves on by itself
            from = stepLine + 1;
            continue;
        }
        SCOPED_TRACE("step " + step);
        ASSERT_TRUE(mainButton.contains(step));
        const std::string main = "focus button " + mainButton.at(step);
        std::set<std::string> titles;
        std::size_t buttons = 0;
        for (const auto& line : probeLines(stepLine + 1)) {
            if (!line.starts_with("button ")) break;
            std::istringstream fields(line.substr(7));
            int x = 0, y = 0;
            std::string title;
            fields >> x >> y;
            std::getline(fields >> std::ws, title);
            titles.insert("focus button " + title);
            ++buttons;
        }
        auto lastFocus = [&] {
            std::string last;
            for (const auto& line : probeLines(from))
                if (line.starts_with("focus ")) last = line;
            return last;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return lastFocus() == main; }, waitLimitMs))
            << "focused on arrival: " << lastFocus();
        // Once round the step's buttons: every stop is one of them, and it comes back.
        const std::size_t tabsFrom = probeLines().size();
        for (std::size_t i = 0; i < buttons; ++i) {
            ASSERT_TRUE(xdotool({"key", "Tab"}));
            QTest::qWait(150);
        }
        for (const auto& line : probeLines(tabsFrom))
            EXPECT_TRUE(!line.starts_with("focus ") || titles.contains(line)) << line;
        EXPECT_TRUE(QTest::qWaitFor([&] { return lastFocus() == main; }, waitLimitMs))
            << "round the buttons and back: " << lastFocus() << "; the keyboard is in \""
            << activeWindowName() << "\"\n"
            << readFile(probe());
        from = probeLines().size();
        ASSERT_TRUE(xdotool({"key", "Return"}));
    }
    ASSERT_EQ(walked.back(), "none") << readFile(probe());
    EXPECT_EQ(walked.front(), "welcome");

    ASSERT_TRUE(waitProbed("searchable"));
    const auto before = probeLines().size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "report"}));
    EXPECT_TRUE(waitRowsSince(before, "report")) << "the search takes the keys\n"
                                                 << readFile(probe());
    terminatePrimary();
}

// The catalog window closes with Ctrl+W, as the settings window does.
TEST_F(AppFixture, CtrlWClosesTheCatalogWindow) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(openCatalogWindowByKeys());
    ASSERT_TRUE(xdotool({"key", "ctrl+w"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindowName() != "Catalog"; }, waitLimitMs));
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--onlyvisible", "--pid", QString::number(primary.processId()),
                  "--name", "^Catalog$"});
    search.waitForFinished(waitLimitMs);
    EXPECT_TRUE(search.readAllStandardOutput().trimmed().isEmpty()) << "closed";
    terminatePrimary();
}

/// Whether `visited` goes round `stops` in their order, from wherever it starts.
::testing::AssertionResult goesRound(const std::vector<std::string>& visited,
                                     const std::vector<std::string>& stops) {
    std::ostringstream shown;
    for (const auto& stop : visited)
        shown << "\n  " << stop;
    if (visited.empty() || stops.empty())
        return ::testing::AssertionFailure() << "no stops visited" << shown.str();
    for (std::size_t start = 0; start < stops.size(); ++start) {
        bool matches = true;
        for (std::size_t i = 0; i < visited.size() && matches; ++i)
            matches = visited[i] == stops[(start + i) % stops.size()];
        if (matches) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the stops visited, in order:" << shown.str();
}

// Settings by keys alone: Tab visits each control where it stands in the form, rows of
// folders included, and nothing else; Return presses the focused one, and on the shortcut's
// button starts the recording of a new one.
TEST_F(AppFixture, SettingsGoByKeysAlone) {
    std::ofstream(dir / "config/Ulmaro/settings.json", std::ios::trunc)
        << R"({"app.ulmaro.onboardingCompleted": true, "app.ulmaro.firstRunCompleted": true,
              "app.ulmaro.userExclusions": [")"
        << (dir / "root/photos").string() << R"("],
              "app.ulmaro.hasChosenContentFolders": true,
              "app.ulmaro.contentIndexFolders": [")"
        << (dir / "root/docs").string() << R"("]})";
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"key", "ctrl+comma"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() == "Settings"; }, waitLimitMs));
    const std::vector<std::string> stops = {"button Search this computer",
                                            "button Stop skipping this folder",
                                            "button Add Folder…",
                                            "button Stop reading contents in this folder",
                                            "button Add Folder…",
                                            "button Alt+Space",
                                            "button Show file paths under results",
                                            "QComboBox"};
    auto tabs = [&](std::size_t count) { return tabThrough("Settings", count); };
    const auto visited = tabs(2 * stops.size());
    ASSERT_TRUE(goesRound(visited, stops));
    snapshot("app-settings-keys.png");

    // Return on a check box and on the shortcut's button, reached by Tab.
    auto tabTo = [&](const std::string& stop) {
        for (std::size_t i = 0; i < stops.size(); ++i) {
            const auto now = tabs(1);
            if (!now.empty() && now.back() == stop) return true;
        }
        return false;
    };
    auto stored = [&](const std::string& text) {
        return QTest::qWaitFor(
            [&] {
                return readFile(dir / "config/Ulmaro/settings.json").find(text) !=
                       std::string::npos;
            },
            waitLimitMs);
    };
    ASSERT_TRUE(tabTo("button Show file paths under results"));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(stored(R"("app.ulmaro.showPaths": false)"));
    ASSERT_TRUE(tabTo("button Alt+Space"));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({"key", "alt+k"}));
    EXPECT_TRUE(stored(R"("app.ulmaro.hotKeyCode": 40)")) << "Alt+K recorded and stored";
    EXPECT_EQ(activeWindowName(), "Settings");
    terminatePrimary();
}

// The catalog window by keys alone: an empty window has its toolbar's enabled actions and
// the empty page's button as its stops, and nothing that shows nothing; Return on "Import…"
// opens the chooser, and an EFU list named there becomes a catalog, whose actions Tab reaches.
TEST_F(AppFixture, TheCatalogWindowGoesByKeysAlone) {
    std::ofstream(dir / "home/Photos.efu")
        << "Filename,Size,Date Modified,Date Created,Attributes\r\n"
           "\"C:\\Photos\",0,,,16\r\n\"C:\\Photos\\a.jpg\",10,,,32\r\n";
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    ASSERT_TRUE(openCatalogWindowByKeys());
    auto tabs = [&](std::size_t count) { return tabThrough("Catalog", count); };
    const std::vector<std::string> empty = {"button Add Folder…", "button Import…",
                                            "button Add Folder…"};
    const auto visited = tabs(2 * empty.size());
    ASSERT_TRUE(goesRound(visited, empty));

    for (std::size_t i = 0; i < empty.size(); ++i) {
        const auto now = tabs(1);
        if (!now.empty() && now.back() == "button Import…") break;
    }
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() != "Catalog"; }, waitLimitMs))
        << "the chooser";
    snapshot("app-catalog-import-chooser.png");
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "Photos.efu"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() == "Catalog"; }, waitLimitMs));
    const auto catalogs = dir / "data/Ulmaro/Catalogs";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(catalogs, ec))
                if (std::filesystem::exists(entry.path() / "info.json")) return true;
            return false;
        },
        waitLimitMs))
        << "the list is a catalog\n"
        << readFile(probe());
    snapshot("app-catalog-imported.png");

    // Its actions are reached too; every stop shows where it is.
    const auto later = tabs(16);
    for (const auto& stop : later)
        EXPECT_TRUE(stop.starts_with("button ") || stop == "QListView") << stop;
    for (const char* action : {"button Export…", "button Forget"})
        EXPECT_NE(std::find(later.begin(), later.end(), action), later.end()) << action;
    terminatePrimary();
}

bool xdotoolOn(const std::string& display, const QStringList& arguments) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(waitLimitMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

/// The active window's frame on `display`: the client's place and size and the window
/// manager's frame extents (left, right, top, bottom).
struct ActiveFrame {
    QRect client;
    int extents[4] = {0, 0, 0, 0};
    QString name;
};
ActiveFrame activeFrameOn(const std::string& display) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        process.waitForFinished(waitLimitMs);
        return process.readAllStandardOutput();
    };
    ActiveFrame frame;
    const QString window =
        QString::fromUtf8(run(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed());
    if (window.isEmpty()) return frame;
    frame.name =
        QString::fromUtf8(run(QStringLiteral("xdotool"), {"getwindowname", window}).trimmed());
    // Where the server shows the window itself: xdotool's place of a framed window counts
    // the frame's extents twice.
    for (const QByteArray& line : run(QStringLiteral("xwininfo"), {"-id", window}).split('\n')) {
        const auto value = line.mid(line.indexOf(':') + 1).trimmed().toInt();
        if (line.contains("Absolute upper-left X:")) frame.client.moveLeft(value);
        if (line.contains("Absolute upper-left Y:")) frame.client.moveTop(value);
        if (line.contains("Width:")) frame.client.setWidth(value);
        if (line.contains("Height:")) frame.client.setHeight(value);
    }
    const QByteArray extents = run(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"});
    const auto values = extents.mid(extents.indexOf('=') + 1).split(',');
    for (int i = 0; i < 4 && i < values.size(); ++i)
        frame.extents[i] = values[i].trimmed().toInt();
    return frame;
}

// A HiDPI laptop: Qt's scale factor of 2 on 1920x1080 pixels. The first run's card is
// centred in logical pixels (280 device pixels from the left), the panel full of rows and
// the settings window, grown to fit its form, lie on the screen, frame and title bar
// included, and no preview covers the panel.
TEST_F(AppFixture, AtAScaleOfTwoEveryWindowIsPlacedOnTheScreen) {
    test::PrivateXServer server(ULMARO_OPENBOX_TEST_CONFIG, "1920x1080x24");
    ASSERT_FALSE(server.display().empty()) << server.error();
    const auto env = startFirstRunAtScaleOfTwo(server.display());
    ASSERT_TRUE(waitProbed("panel shown"));
    const QRect screen(0, 0, 1920, 1080);
    auto onScreen = [&](const ActiveFrame& f) {
        const QRect framed =
            f.client.adjusted(-f.extents[0], -f.extents[2], f.extents[1], f.extents[3]);
        return screen.contains(framed);
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto f = activeFrameOn(server.display());
            return f.client.width() == 1360 && f.client.x() == 280 && onScreen(f);
        },
        waitLimitMs))
        << "the first run's card at " << activeFrameOn(server.display()).client.x() << ","
        << activeFrameOn(server.display()).client.y();

    // The search, summoned, lists rows.
    endFirstRunAndSummon(server.display(), env);
    if (HasFatalFailure()) return;
    const auto typedFrom = probeLines().size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return activeFrameOn(server.display()).client.width() == 1360; }, waitLimitMs));
    ASSERT_TRUE(xdotoolOn(server.display(), {"type", "--delay", "30", "report"}));
    ASSERT_TRUE(waitRowsSince(typedFrom, "report"));
    // Two dozen rows make the list as tall as it goes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto f = activeFrameOn(server.display());
            return f.client.height() > 1000 && onScreen(f);
        },
        waitLimitMs))
        << "the panel at " << activeFrameOn(server.display()).client.y() << " with "
        << activeFrameOn(server.display()).client.height() << " high";
    ASSERT_TRUE(xdotoolOn(server.display(), {"key", "Down", "space"}));
    QTest::qWait(500);
    EXPECT_FALSE(probedSince(typedFrom, "preview shown"))
        << "no room beside the panel: no preview over it";

    ASSERT_TRUE(xdotoolOn(server.display(), {"key", "ctrl+comma"}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto f = activeFrameOn(server.display());
            return f.name == "Settings" && f.extents[2] > 0 && onScreen(f);
        },
        waitLimitMs))
        << "the settings window at " << activeFrameOn(server.display()).client.y() << " with "
        << activeFrameOn(server.display()).client.height() << " high";
    primary.terminate();
    ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
}

// A small laptop screen at a scale of two: 1280x800 pixels are 640 logical ones across, fewer
// than the panel's width. The first run's card and the search panel full of rows are
// narrowed to the screen and lie whole across it: neither the search icon nor the first chip
// is cut at the left edge.
TEST_F(AppFixture, AtAScaleOfTwoOnASmallScreenThePanelIsNarrowedToIt) {
    test::PrivateXServer server(ULMARO_OPENBOX_TEST_CONFIG, "1280x800x24");
    ASSERT_FALSE(server.display().empty()) << server.error();
    const auto env = startFirstRunAtScaleOfTwo(server.display());
    ASSERT_TRUE(waitProbed("panel shown"));
    auto acrossTheScreen = [&] {
        const auto f = activeFrameOn(server.display());
        return f.client.x() == 0 && f.client.width() == 1280;
    };
    auto shown = [&] {
        const auto f = activeFrameOn(server.display());
        return std::to_string(f.client.x()) + " wide " + std::to_string(f.client.width());
    };
    EXPECT_TRUE(QTest::qWaitFor(acrossTheScreen, waitLimitMs))
        << "the first run's card at " << shown();

    endFirstRunAndSummon(server.display(), env);
    if (HasFatalFailure()) return;
    const auto typedFrom = probeLines().size();
    ASSERT_TRUE(QTest::qWaitFor(acrossTheScreen, waitLimitMs)) << "the panel at " << shown();
    ASSERT_TRUE(xdotoolOn(server.display(), {"type", "--delay", "30", "report"}));
    ASSERT_TRUE(waitRowsSince(typedFrom, "report"));
    EXPECT_TRUE(QTest::qWaitFor(acrossTheScreen, waitLimitMs))
        << "the panel with rows at " << shown();
    primary.terminate();
    ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
}

// The first run's card where 200 pixels above it do not fit: at a scale of two on 1920x1080,
// and at a font DPI of 144 on 1280x800. It is centred in the screen's area both ways, not
// set on its lower edge with its corners cut.
TEST_F(AppFixture, TheFirstRunsCardIsCentredOnAShortScreen) {
    struct Case {
        const char* size;
        const char* variable;
        const char* value;
        int screenWidth, screenHeight;
    };
    for (const Case& c : {Case{"1920x1080x24", "QT_SCALE_FACTOR", "2", 1920, 1080},
                          Case{"1280x800x24", "QT_FONT_DPI", "144", 1280, 800}}) {
        SCOPED_TRACE(c.size);
        test::PrivateXServer server(ULMARO_OPENBOX_TEST_CONFIG, c.size);
        ASSERT_FALSE(server.display().empty()) << server.error();
        std::filesystem::remove(dir / "config/Ulmaro/settings.json");
        std::filesystem::remove(probe());
        auto env = environment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        env.insert(QString::fromUtf8(c.variable), QString::fromUtf8(c.value));
        startPrimary({}, false, env);
        ASSERT_TRUE(waitProbed("step welcome"));
        auto centred = [&] {
            const QRect card = activeFrameOn(server.display()).client;
            return card.height() > 0 && std::abs(card.center().x() - c.screenWidth / 2) <= 2 &&
                   std::abs(card.center().y() - c.screenHeight / 2) <= 2;
        };
        EXPECT_TRUE(QTest::qWaitFor(centred, waitLimitMs))
            << "the card at " << activeFrameOn(server.display()).client.y() << ", "
            << activeFrameOn(server.display()).client.height() << " high";
        primary.terminate();
        ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
    }
}

// The tray's menu at a scale of two, with the long line of a watch budget that falls short:
// on 1920x1080 and on 1280x800 it stays narrower than the screen in one column (the line cut,
// whole in its tooltip), so its key hints and submenu arrows are on the screen.
TEST_F(AppFixture, AtAScaleOfTwoTheTraysMenuStaysOnTheScreen) {
    for (const char* size : {"1920x1080x24", "1280x800x24"}) {
        SCOPED_TRACE(size);
        test::PrivateXServer server(ULMARO_OPENBOX_TEST_CONFIG, size);
        ASSERT_FALSE(server.display().empty()) << server.error();
        std::filesystem::remove(probe());
        auto env = environment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("ULMARO_TEST_WATCH_BUDGET"), QStringLiteral("2"));
        startPrimary({}, false, env);
        ASSERT_TRUE(waitProbed("searchable"));
        EXPECT_EQ(launchSecond(nullptr, env), 0);
        ASSERT_TRUE(waitProbed("panel shown"));
        // The shortage is known once the watches are placed; the menu is built at each open.
        std::vector<std::string> menu;
        const bool told = QTest::qWaitFor(
            [&] {
                const auto from = probeLines().size();
                xdotoolOn(server.display(), {"key", "F10"});
                if (!QTest::qWaitFor([&] { return probedSince(from, "menu shown"); }, 2000))
                    return false;
                menu = probeLines(from);
                xdotoolOn(server.display(), {"key", "Escape"});
                // The shortage's long line, cut.
                return std::any_of(menu.begin(), menu.end(), [](const std::string& line) {
                    return line.starts_with("menu text ") && line.ends_with("…");
                });
            },
            waitLimitMs);
        ASSERT_TRUE(told) << readFile(probe());
        int width = 0, height = 0, screenWidth = 0, screenHeight = 0;
        for (const auto& line : menu)
            if (line.starts_with("menu size "))
                std::sscanf(line.c_str(), "menu size %d %d of %d %d", &width, &height, &screenWidth,
                            &screenHeight);
        EXPECT_GT(width, 0);
        EXPECT_LT(width, screenWidth) << "narrower than the screen";
        EXPECT_LE(height, screenHeight) << "one column, no taller than the screen";
        primary.terminate();
        ASSERT_TRUE(primary.waitForFinished(waitLimitMs));
    }
}

// A drag that leaves the panel past the screen's right edge: once the button is up it comes
// back onto the screen, and that is where the next summon shows it. A place stored past
// the edge is brought back too.
TEST_F(AppFixture, ADraggedOrRestoredPanelStaysOnTheScreen) {
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString window = QString::number(activeWindow());
    for (const QStringList& step :
         {QStringList{"mousemove", "--window", window, "340", "6", "mousedown", "1"},
          QStringList{"mousemove_relative", "--sync", "--", "300", "20"},
          QStringList{"mousemove_relative", "--sync", "--", "400", "20", "mouseup", "1"}})
        ASSERT_TRUE(xdotool(step));
    // A loaded app may still be moving it through the drag's first steps, each on the screen:
    // what counts is where it comes to rest.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect shown = activeWindowGeometry();
            return shown.x() > 0 && shown.right() == screen.right() && shown.y() > 0;
        },
        waitLimitMs))
        << activeWindowGeometry().x() << "," << activeWindowGeometry().y();
    const QRect dragged = activeWindowGeometry();
    EXPECT_EQ(dragged.right(), screen.right()) << "at the right edge, not past it";

    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitProbed("panel hidden"));
    EXPECT_EQ(launchSecond(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return activeWindowGeometry().topLeft() == dragged.topLeft(); }, waitLimitMs))
        << "summoned at " << activeWindowGeometry().x();
    primary.terminate();
    ASSERT_TRUE(primary.waitForFinished(waitLimitMs));

    // Stored past the right and lower edges by a version that did not bring it back.
    std::ofstream(dir / "config/Ulmaro/settings.json", std::ios::trunc)
        << R"({"app.ulmaro.onboardingCompleted": true, "app.ulmaro.firstRunCompleted": true,
              "app.ulmaro.panelLayoutVersion": )"
        << SettingsPanelPositionStore::currentVersion << R"(,
              "app.ulmaro.panelOriginX": )"
        << screen.right() - 100 << R"(, "app.ulmaro.panelOriginY": )" << screen.bottom() - 60
        << "}";
    std::filesystem::remove(probe());
    launchPrimary();
    EXPECT_EQ(launchSecond(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect shown = activeWindowGeometry();
            return shown.right() <= screen.right() && shown.bottom() <= screen.bottom() &&
                   shown.x() >= screen.x();
        },
        waitLimitMs))
        << activeWindowGeometry().x() << "," << activeWindowGeometry().y();
    terminatePrimary();
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

// An xdg-open that gives up only after its watch (it tries a dozen browsers first), on a
// desktop with no file manager: Return, and Ctrl+Return through the folder's xdg-open, hide
// the panel as for a success, then the failure is said on standard error and in a line when
// the panel is next shown.
TEST_F(AppFixture, AnOpenOrRevealThatFailsAfterThePanelHidIsSaidAtTheNextSummon) {
    EmptySessionBus bus(dir.path());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon is installed by scripts/install-deps";
    startPrimary({}, true,
                 withoutAFileManager(bus.address(), "sleep 1.5\necho 'xdg-open: no method "
                                                    "available' >&2\nexit 3\n"));
    ASSERT_TRUE(waitProbed("searchable"));
    const std::string report = (dir / "root/docs/report-7.txt").string();
    struct Case {
        const char* key;
        std::string logged;
        std::string shown;
    };
    const Case cases[] = {
        {"Return", "Ulmaro: could not open " + report + ": no application is set up to open it\n",
         "failure Could not open report-7.txt: no application is set up to open it."},
        {"ctrl+Return", "Ulmaro: could not reveal " + report + ": no file manager is installed\n",
         "failure Could not reveal report-7.txt: no file manager is installed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto from = probeLines().size();
        EXPECT_EQ(launchSecond(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
        ASSERT_TRUE(xdotool({"type", "--delay", "30", "report-7"}));
        ASSERT_TRUE(waitRowsSince(from, "report-7")) << readFile(probe());
        from = probeLines().size();
        ASSERT_TRUE(xdotool({"key", c.key}));
        ASSERT_TRUE(waitProbedSince(from, "panel hidden")) << "it looked done";

        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return primaryErrors().find(c.logged) != std::string::npos; }, waitLimitMs))
            << primaryErrors();
        EXPECT_FALSE(probedSince(from, c.shown)) << "nothing is shown while the panel is hidden";
        EXPECT_EQ(launchSecond(), 0);
        ASSERT_TRUE(waitProbedSince(from, c.shown)) << readFile(probe());
        const auto shownAt = probeLines().size();
        // The window manager hands the summoned panel the keyboard after it is shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panelActive(); }, waitLimitMs));
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(waitProbedSince(shownAt, "panel hidden"));
    }
    terminatePrimary();
}

} // namespace
} // namespace ulmaro
