/*
 * Tests how SystemWorkspaceOpener chooses a road and reports the outcome, and how
 * SystemOpenLauncher runs xdg-open. The opener does its work on a background queue. A .desktop
 * file under an XDG application folder is launched as a desktop application, and every other path
 * goes to xdg-open. The outcome comes back on the main queue, either to the caller's handler or,
 * with no handler, to one log line. The fixture points the XDG variables at a temporary folder and
 * drains both queues by hand, so each step can be checked. The launcher tests put scripted
 * xdg-open programs on PATH and watch the real child process through /proc.
 */
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Shell/SystemWorkspaceOpener.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// Records each launch with the road it took, and answers every launch with `fails`, which stays
// empty (success) until a test sets a reason.
struct RecordingLauncher final : OpenLauncher {
    std::vector<std::pair<OpenRoad, std::string>> launched;
    ActionFailure fails;

    ActionFailure launchDesktopApplication(const std::string& file) override {
        launched.emplace_back(OpenRoad::desktopApplication, file);
        return fails;
    }
    // The late-failure callback is dropped here, so only immediate failures come out of this
    // launcher.
    ActionFailure xdgOpen(const std::string& path, LateFailure) override {
        launched.emplace_back(OpenRoad::xdgOpen, path);
        return fails;
    }
};

struct OpenerFixture {
    test::TempDir dir;
    test::ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "home-data").string()};
    // Holds an absolute folder, a relative entry and a folder with a trailing slash, so the folder
    // list must drop the relative entry and must not double the slash.
    test::ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir / "sys").string() +
                                                  ":relative:" + (dir / "local").string() + "/"};
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::vector<std::string> lines;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualSerialQueue> background =
        std::make_shared<ManualSerialQueue>("app.ulmaro.opener", QueueQuality::utility);
    // Built after the queues and the launcher, since members are constructed in declaration order;
    // log lines land in `lines`.
    SystemWorkspaceOpener opener{main, background, launcher,
                                 [this](const std::string& line) { lines.push_back(line); }};

    std::string at(const std::string& relative) const { return (dir / relative).string(); }
    /// Runs what the open left on the queues.
    void settle() {
        // The background queue runs first, because the open posts its outcome from there to the
        // main queue; draining main first would leave that outcome unrun.
        background->drain();
        main->drain();
    }
};

TEST(WorkspaceOpener, ApplicationFoldersFollowXdgAndSkipRelativeEntries) {
    OpenerFixture fixture;
    // The data home comes first, then each data dir in order, each with "applications" appended.
    EXPECT_EQ(xdgApplicationFolders(),
              (std::vector<std::string>{fixture.at("home-data/applications"),
                                        fixture.at("sys/applications"),
                                        fixture.at("local/applications")}));
    test::ScopedEnv home("HOME", "/home/someone");
    test::ScopedEnv relativeHome("XDG_DATA_HOME", "relative");
    test::ScopedEnv noDirs("XDG_DATA_DIRS", "");
    // With a relative XDG_DATA_HOME and an empty XDG_DATA_DIRS, the defaults apply: ~/.local/share
    // taken from HOME, then /usr/local/share and /usr/share.
    EXPECT_EQ(
        xdgApplicationFolders(),
        (std::vector<std::string>{"/home/someone/.local/share/applications",
                                  "/usr/local/share/applications", "/usr/share/applications"}));
}

TEST(WorkspaceOpener, OnlyADesktopFileInAnApplicationFolderIsLaunchedAsAnApplication) {
    OpenerFixture fixture;
    // Only a lowercase ".desktop" name under a listed folder, subfolders included, gets the
    // application road. Paths using "..", "./", a folder that merely starts with "applications", a
    // relative data dir, another suffix or an uppercase suffix all fall back to xdg-open, with the
    // path passed on unchanged.
    const struct {
        std::string path;
        OpenRoad road;
    } cases[] = {
        {fixture.at("home-data/applications/editor.desktop"), OpenRoad::desktopApplication},
        {fixture.at("sys/applications/kde/viewer.desktop"), OpenRoad::desktopApplication},
        {fixture.at("local/applications/tool.desktop"), OpenRoad::desktopApplication},
        {fixture.at("Downloads/evil.desktop"), OpenRoad::xdgOpen},
        {fixture.at("sys/applications/../../Downloads/evil.desktop"), OpenRoad::xdgOpen},
        {fixture.at("sys/applications/./evil.desktop"), OpenRoad::xdgOpen},
        {fixture.at("sys/applicationsX/evil.desktop"), OpenRoad::xdgOpen},
        {fixture.at("relative/applications/evil.desktop"), OpenRoad::xdgOpen},
        {fixture.at("sys/applications/notes.desktop.txt"), OpenRoad::xdgOpen},
        {fixture.at("sys/applications/NOTES.DESKTOP"), OpenRoad::xdgOpen},
        {"/Applications/Safari.app", OpenRoad::xdgOpen},
        {"/Applications/Safari.APP", OpenRoad::xdgOpen},
        {fixture.at("Apps/Krita.AppImage"), OpenRoad::xdgOpen},
        {fixture.at("Documents/report final.pdf"), OpenRoad::xdgOpen},
        {fixture.at("Documents/caf\xe9"), OpenRoad::xdgOpen},
    };
    for (const auto& each : cases) {
        fixture.launcher->launched.clear();
        fixture.opener.open(each.path);
        // open only queues work; nothing is launched until the background queue runs.
        EXPECT_TRUE(fixture.launcher->launched.empty()) << "off the main thread";
        fixture.settle();
        // Each path is launched exactly once, and the loop stops at the first that is not.
        ASSERT_EQ(fixture.launcher->launched.size(), 1u) << each.path;
        EXPECT_EQ(fixture.launcher->launched[0].first, each.road) << each.path;
        EXPECT_EQ(fixture.launcher->launched[0].second, each.path);
    }
    // No launch fails here, so nothing reaches the log.
    EXPECT_TRUE(fixture.lines.empty());
}

// Whoever takes the outcome tells the user; a failure nobody takes is logged here.
TEST(WorkspaceOpener, AFailureGoesToItsTakerElseToOneLine) {
    OpenerFixture fixture;
    // Relative: xdg-open takes no "--", so it could read as an option.
    fixture.opener.open("-rf");
    // Eight bytes with a NUL inside, refused with the same reason as the relative path; the log
    // line keeps the NUL byte for byte.
    fixture.opener.open(std::string("/tmp/a\0b", 8));
    fixture.settle();
    // Neither refused path reaches the launcher.
    EXPECT_TRUE(fixture.launcher->launched.empty());
    fixture.launcher->fails = "no application is set up to open it";
    // With no handler, the failure goes to the log, where the invalid byte becomes the three UTF-8
    // bytes of U+FFFD.
    fixture.opener.open("/data/caf\xe9.txt");
    std::vector<ActionFailure> told;
    fixture.opener.open("/data/taken.txt", [&](const ActionFailure& f) { told.push_back(f); });
    fixture.background->drain();
    // Even after the background work has run, the handler waits for the main queue.
    EXPECT_TRUE(told.empty()) << "told on the main thread";
    fixture.main->drain();
    EXPECT_EQ(told, std::vector<ActionFailure>{"no application is set up to open it"});
    const std::string relative = "only an absolute path can be opened\n";
    // Three lines, not four: the failure taken by its handler is not logged as well. Every line
    // ends in a newline.
    EXPECT_EQ(fixture.lines,
              (std::vector<std::string>{
                  "Ulmaro: could not open -rf: " + relative,
                  std::string("Ulmaro: could not open /tmp/a") + '\0' + "b: " + relative,
                  "Ulmaro: could not open /data/caf\xef\xbf\xbd.txt: no application is set up "
                  "to open it\n"}));
    fixture.launcher->fails.reset();
    fixture.opener.open("/data/fine.txt", [&](const ActionFailure& f) { told.push_back(f); });
    fixture.settle();
    // On success the handler is still called, with an empty failure.
    EXPECT_EQ(told.back(), std::nullopt);
}

TEST(WorkspaceOpener, XdgOpenGetsThePathAsOneArgumentNoDescriptorOfOursAndIsReaped) {
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    const auto script = dir / "bin" / "xdg-open";
    const auto record = dir / "record";
    // The script writes its argument count, first argument and pid to a temporary file, then
    // renames it, so the test never reads a half-written record. It then execs sleep, so the same
    // pid stays alive for the descriptor check.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "{ echo \"$#\"; echo \"$1\"; echo $$; } > '" << record.string()
                          << ".tmp'\n"
                          << "/bin/mv '" << record.string() << ".tmp' '" << record.string()
                          << "'\nexec /bin/sleep 60\n";
    // Owner read, write and execute, so it can be run through PATH.
    fs::permissions(script, fs::perms::owner_all);
    // PATH holds only this bin folder, which is why the script calls mv and sleep by absolute
    // path.
    test::ScopedEnv path("PATH", (dir / "bin").string());
    // A descriptor left inheritable by mistake must still not reach the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    // dup2 leaves descriptor 77 without close-on-exec, so only the launcher's own closing can keep
    // it out of the child.
    ASSERT_GE(::dup2(stray, 77), 0);

    // Spaces and shell syntax in the name: with no shell between, the child sees exactly one
    // argument with this exact text.
    const std::string target = (dir / "odd $(touch x) name.txt").string();
    SystemOpenLauncher launcher;
    ASSERT_EQ(launcher.xdgOpen(target, {}), std::nullopt) << "still running counts as opening";
    ::close(77);
    ::close(stray);

    ASSERT_TRUE(test::waitFor([&] { return fs::exists(record); }));
    std::ifstream in(record);
    std::string count, argument, pidText;
    std::getline(in, count);
    std::getline(in, argument);
    std::getline(in, pidText);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, target);
    const pid_t pid = std::stoi(pidText);
    const fs::path proc = "/proc/" + pidText;
    // Waits until exec has replaced the shell with sleep, so the descriptors checked belong to the
    // final program.
    ASSERT_TRUE(test::waitFor([&] {
        std::ifstream comm(proc / "comm");
        std::string name;
        std::getline(comm, name);
        return name == "sleep";
    }));
    // The program may open files of its own for a moment (its locale); ours would stay.
    const auto descriptors = [&] {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(proc / "fd", error))
            names.insert(entry.path().filename().string());
        return names;
    };
    EXPECT_TRUE(test::waitFor(
        [&] {
            // Only standard input, output and error may remain; the five seconds let the program's
            // brief ones of its own close.
            return descriptors() == std::set<std::string>{"0", "1", "2"};
        },
        std::chrono::seconds(5)));

    // Once the child is stopped, its /proc entry goes away only if the launcher waited for it; an
    // unreaped child would stay behind as a zombie.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Reaped: no zombie stays behind under our process.
    EXPECT_TRUE(test::waitFor([&] { return !fs::exists(proc); }));
}

// xdg-open that ends with an error is a failure with its reason, as on a desktop without a
// file manager, where it exits 3 for a folder. Told at once where it ends within its watch,
// else once it ends, as on a loaded machine: in the same words either way.
TEST(WorkspaceOpener, XdgOpenThatEndsWithAnErrorIsAFailureInWords) {
    test::TempDir dir;
    SystemOpenLauncher launcher;
    {
        test::ScopedEnv path("PATH", dir.path().string());
        // With PATH set to a folder holding no xdg-open, the launch fails at once with this
        // reason.
        EXPECT_EQ(launcher.xdgOpen("/etc/hostname", {}), "xdg-open is not installed");
    }
    // An exit status of 0 is success. Statuses 3, 2, 4 and 1 each have fixed words, any other
    // status is quoted by its number, and death by a signal reads as stopped.
    const struct {
        const char* body;
        ActionFailure failure;
    } cases[] = {
        {"exit 0", std::nullopt},
        {"exit 3", "no application is set up to open it"},
        {"exit 2", "it is not there"},
        {"exit 4", "the application failed to open it"},
        {"exit 1", "xdg-open refused to open it"},
        {"exit 9", "xdg-open failed (exit status 9)"},
        {"kill -KILL $$", "xdg-open was stopped"},
    };
    // Each its own script: one still running past its watch reads its own.
    int at = 0;
    for (const auto& each : cases) {
        const auto folder = dir / std::to_string(at++);
        fs::create_directories(folder);
        // Each script sits in its own numbered folder, so a run that outlasts its watch still
        // executes its own body.
        std::ofstream(folder / "xdg-open") << "#!/bin/sh\n" << each.body << "\n";
        fs::permissions(folder / "xdg-open", fs::perms::owner_all);
        test::ScopedEnv path("PATH", folder.string());
        // Told on the watch's own thread, which outlives this loop: it keeps what it writes.
        auto late = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
        // told is set here only when the script ended within the watch; otherwise the callback
        // fills `late` from another thread.
        ActionFailure told = launcher.xdgOpen("/etc/hostname", [late](const std::string& f) {
            const std::lock_guard lock(late->first);
            late->second = f;
        });
        // Waits for the late answer only when an error is expected and none came at once; for exit
        // 0 an empty answer is final.
        if (!told && each.failure) {
            EXPECT_TRUE(test::waitFor([&] {
                const std::lock_guard lock(late->first);
                told = late->second;
                return told.has_value();
            })) << each.body;
        }
        // Immediate or late, the words must be the same.
        EXPECT_EQ(told, each.failure) << each.body;
    }
}

// xdg-open that gives up after its watch (it tries a dozen browsers first): the opening
// first looks done, then the failure is said on standard error and to the handler.
TEST(WorkspaceOpener, AnXdgOpenThatFailsAfterItsWatchIsStillSaid) {
    test::TempDir dir;
    // /bin and /usr/bin follow the temporary folder so the script can find sleep.
    test::ScopedEnv path("PATH", dir.path().string() + ":/bin:/usr/bin");
    const auto script = dir / "xdg-open";
    // It sleeps one second, past the watch, then exits 3. The reason given is the exit-3 wording,
    // not the text it writes to standard error.
    std::ofstream(script)
        << "#!/bin/sh\nsleep 1\necho 'xdg-open: no method available' >&2\nexit 3\n";
    fs::permissions(script, fs::perms::owner_all);
    auto main = std::make_shared<ManualMainQueue>();
    auto background =
        std::make_shared<ManualSerialQueue>("app.ulmaro.opener", QueueQuality::utility);
    std::vector<std::string> lines;
    SystemWorkspaceOpener opener{main, background, std::make_shared<SystemOpenLauncher>(),
                                 [&](const std::string& line) { lines.push_back(line); }};
    std::vector<std::pair<std::string, std::string>> late;
    // Receives the item and the failure once the late failure arrives.
    opener.setOnLateFailure([&](const std::string& item, const std::string& failure) {
        late.emplace_back(item, failure);
    });
    std::optional<ActionFailure> told;
    opener.open("/etc/hostname", [&](const ActionFailure& failure) { told = failure; });
    background->drain();
    main->drain();
    ASSERT_TRUE(told.has_value());
    // After both drains the handler has run once, with an empty failure.
    EXPECT_EQ(*told, std::nullopt) << "still running when its watch ended: it looks opened";
    EXPECT_TRUE(test::waitFor(
        [&] {
            // The late failure is delivered through the main queue, so the wait must keep draining
            // it; ten seconds covers the one-second sleep.
            main->drain();
            return !late.empty();
        },
        std::chrono::seconds(10)));
    // Said exactly once to the late handler and once as a log line.
    EXPECT_EQ(late, (std::vector<std::pair<std::string, std::string>>{
                        {"/etc/hostname", "no application is set up to open it"}}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Ulmaro: could not open /etc/hostname: no application is set up to "
                         "open it\n"}));
}

} // namespace
} // namespace ulmaro
