/*
 * Exercises SystemResultActions against the shared GIO environment and, when dbus-daemon is
 * installed, against a fake file manager on the private bus. Most actions go through
 * ActionsUnderTest, so the test chooses when the background queue and the main queue run. That
 * shows the work does not happen on the caller's thread and that the outcome is told only after
 * the main queue drains. Reveal is checked three ways: as ShowItems calls, as a fallback that
 * opens each distinct parent folder through GIO's folder handler, and as failure wording when
 * nothing can show a folder. Other tests cover the application list with the default first,
 * content-type examination off the caller's thread, launching with an application, pasteboard text
 * repair and the recording fake.
 */
#include "ActionsUnderTest.h"
#include "GioTestEnvironment.h"
#include "UlmaroAppKit/Fakes/InMemoryPasteboard.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Fakes/RecordingResultActions.h"
#include "UlmaroAppKit/Platform/ContentTypes.h"
#include "UlmaroAppKit/Platform/DesktopApplications.h"
#include "UlmaroAppKit/Platform/FileManagerReveal.h"
#include "UlmaroAppKit/Platform/SystemResultActions.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "support/PrivateBusService.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <thread>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::GioTestEnvironment;

// A file that does not exist gives an empty list: the stream fails, so the loop never runs.
std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

/// Serves org.freedesktop.FileManager1 on the private bus from a thread of its own and
/// records the URIs of every ShowItems call; `failing` answers each call with an error.
class FakeFileManager {
public:
    // Members are set up in declaration order, so `failing_`, `mutex_` and `calls_` exist before
    // `service_` starts and can call `handle` from its thread.
    FakeFileManager(const std::string& address, bool failing)
        : failing_(failing),
          service_(address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                   "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                   "<arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                   "</interface></node>",
                   [this](const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                       handle(parameters, invocation);
                   }) {}

    // False when the name could not be taken on the bus, and the tests that depend on it stop
    // there.
    bool owned() const { return service_.owned(); }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // The arguments are an array of URIs and a startup string. "&s" borrows each string from
    // `parameters`, so it is copied into `uris` before the iterator is freed.
    void handle(GVariant* parameters, GDBusMethodInvocation* invocation) {
        GVariantIter* items = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &items, &startup);
        std::vector<std::string> uris;
        const gchar* uri = nullptr;
        while (g_variant_iter_next(items, "&s", &uri))
            uris.emplace_back(uri);
        g_variant_iter_free(items);
        {
            // The call is recorded before the reply goes out, so once the caller has its answer,
            // `calls()` already holds the call.
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(uris));
        }
        // An error reply is what sends SystemResultActions to its folder-opening fallback in the
        // test below.
        if (failing_)
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.Failed", "cannot show");
        else
            g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    bool failing_;
    // Mutable so that the const `calls()` can lock it, because the service thread writes while the
    // test reads.
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    // Last: it calls back from its thread until it is gone.
    test::PrivateBusService service_;
};

struct Actions : test::ActionsUnderTest {
    // Makes sure the environment variables and the bus address are set before the actions touch
    // GIO.
    Actions() { GioTestEnvironment::shared(); }
    std::optional<ActionFailure> reveal(const std::vector<std::string>& paths) {
        return outcome([&](ActionDone done) { actions.revealAll(paths, std::move(done)); });
    }
};

// The folder handler appends as it is started; wait for `count` lines, then a moment more
// to see that no other launch follows.
std::vector<std::string> openedFolders(std::size_t count) {
    // Waits for at least `count` launches, then 200 ms more to catch any extra one. The file is
    // removed so the next check starts empty, and the lines are sorted because launches may finish
    // in any order.
    const auto file = GioTestEnvironment::shared().openedFolders();
    EXPECT_TRUE(test::waitFor([&] { return lines(file).size() >= count; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto opened = lines(file);
    fs::remove(file);
    std::sort(opened.begin(), opened.end());
    return opened;
}

// ShowItems gets one file URI per path in the order given. The space becomes %20 and the raw byte
// 0xE9 becomes %E9. "%41" is sent as "%2541", so a '%' in a name is escaped rather than taken as
// an escape.
TEST(SystemResultActions, RevealAllIsOneShowItemsCallWithEveryUriInOrder) {
    const auto& environment = GioTestEnvironment::shared();
    if (environment.busAddress().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    FakeFileManager fileManager(environment.busAddress(), false);
    ASSERT_TRUE(fileManager.owned());
    Actions a;
    std::optional<ActionFailure> told;
    a.actions.revealAll({"/home/u/b file.txt", "/home/u/caf\xe9", "/srv/-x"},
                        [&](const ActionFailure& failure) { told = failure; });
    // Only queued so far: nothing reaches the bus until the background queue is drained.
    EXPECT_TRUE(fileManager.calls().empty()) << "the panel does not wait";
    a.queue->drain();
    EXPECT_FALSE(told) << "told on the main thread";
    a.main->drain();
    EXPECT_EQ(told, test::toldSuccess);
    EXPECT_EQ(a.outcome([&](ActionDone done) { a.actions.reveal("/home/u/%41.txt", done); }),
              test::toldSuccess);
    // An empty list is reported as a failure and makes no call, as the two recorded calls show.
    EXPECT_NE(a.reveal({}), test::toldSuccess);
    EXPECT_EQ(fileManager.calls(),
              (std::vector<std::vector<std::string>>{
                  {"file:///home/u/b%20file.txt", "file:///home/u/caf%E9", "file:///srv/-x"},
                  {"file:///home/u/%2541.txt"}}));
    // The file manager answered, so no folder was opened.
    EXPECT_FALSE(fs::exists(environment.openedFolders()));
}

TEST(SystemResultActions, WithoutAFileManagerEachParentFolderOpensOnce) {
    const auto& environment = GioTestEnvironment::shared();
    fs::remove(environment.openedFolders());
    // "/srv/a b/" ends in a slash and counts as the folder "/srv/a b", so its parent is "/srv".
    // The four paths give three parents: "/srv/a b" is shared by "one" and "three".
    const std::vector<std::string> paths = {"/srv/a b/one", "/srv/caf\xe9/two", "/srv/a b/three",
                                            "/srv/a b/"};
    // GIO hands a local folder to the handler as its path, bytes unchanged.
    const std::vector<std::string> expected = {"/srv", "/srv/a b", "/srv/caf\xe9"};
    {
        // Nothing owns the name (or no bus at all).
        Actions a;
        // Nothing owns the file-manager name, so each parent folder is opened instead, and that
        // counts as success.
        EXPECT_EQ(a.reveal(paths), test::toldSuccess);
        EXPECT_EQ(openedFolders(3), expected);
    }
    if (environment.busAddress().empty()) return;
    FakeFileManager failing(environment.busAddress(), true);
    ASSERT_TRUE(failing.owned());
    Actions a;
    // ShowItems is tried once, gets an error, and the folder-opening fallback still succeeds.
    EXPECT_EQ(a.reveal(paths), test::toldSuccess);
    EXPECT_EQ(failing.calls().size(), 1u);
    EXPECT_EQ(openedFolders(3), expected);
}

// No file manager on the bus, no folder handler GIO knows, and xdg-open exiting 3 for a
// folder, as on a bare window manager: the reveal fails, and says so.
TEST(SystemResultActions, WithNoWayToShowAFolderTheRevealFailsInWords) {
    const auto& environment = GioTestEnvironment::shared();
    test::TempDir bin;
    // PATH holds only the fake xdg-open, so no other program on the machine can open the folder.
    test::ScopedEnv path("PATH", bin.path().string());
    // The program of GIO's folder handler is gone while this test runs, and GIO leaves out
    // an application whose program is not there.
    const auto handler = environment.root() / "open-folder";
    fs::rename(handler, bin / "kept");
    const struct {
        const char* xdgOpen;
        const char* failure;
    } cases[] = {
        {"exit 3", "no file manager is installed"},
        {"exit 4", "no file manager answered, and the application failed to open folders"},
    };
    // The exit status of xdg-open picks the wording: 3 says no file manager is installed, and 4
    // says one failed.
    for (const auto& each : cases) {
        std::ofstream(bin / "xdg-open", std::ios::trunc) << "#!/bin/sh\n" << each.xdgOpen << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        Actions a;
        // Told at once where xdg-open ends within its watch, else once it ends, as on a
        // loaded machine: in the same words either way.
        std::optional<std::string> late;
        a.actions.setOnLateFailure(
            [&](const std::vector<std::string>&, const std::string& failure) { late = failure; });
        auto told = a.reveal({"/srv/a b/one"});
        // A success here means xdg-open had not ended within its watch; the real failure then
        // arrives through `setOnLateFailure` once the main queue is drained.
        if (told == test::toldSuccess) {
            EXPECT_TRUE(test::waitFor([&] {
                a.main->drain();
                return late.has_value();
            })) << each.xdgOpen;
            told = late;
        }
        EXPECT_EQ(told, ActionFailure(each.failure)) << each.xdgOpen;
    }
    // Puts the handler back so later tests can open folders again.
    fs::rename(bin / "kept", handler);
    EXPECT_FALSE(fs::exists(environment.openedFolders()));
}

TEST(SystemResultActions, DistinctParentFolders) {
    // Output is in first-seen order with duplicates dropped. "/a/b/" repeats "/a", "/x" gives "/",
    // and neither "/" nor "relative" adds anything.
    EXPECT_EQ(distinctParentFolders({"/a/b", "/a/c", "/x", "/", "/a/b/", "relative"}),
              (std::vector<std::string>{"/a", "/"}));
}

TEST(SystemResultActions, TheDefaultApplicationComesFirst) {
    using List = std::vector<std::string>;
    // The default moves to the front and the others keep their order. An unknown default, no
    // default or an empty list leaves the list as it is.
    EXPECT_EQ(withDefaultFirst({"a", "b", "c", "d", "e"}, "c"), (List{"c", "a", "b", "d", "e"}));
    EXPECT_EQ(withDefaultFirst({"a", "b"}, "z"), (List{"a", "b"}));
    EXPECT_EQ(withDefaultFirst({"a", "b"}, std::nullopt), (List{"a", "b"}));
    EXPECT_EQ(withDefaultFirst({}, "a"), List{});

    test::TempDir work;
    std::ofstream(work / "note.txt") << "plain text\n";
    Actions a;
    const auto editors = GioTestEnvironment::shared().applications();
    // Only entries from the test's own applications folder are kept, so applications installed on
    // the machine do not affect the check. "missing.txt" does not exist, yet its name alone gives
    // it the text editors.
    for (const auto& path : {(work / "note.txt").string(), (work / "missing.txt").string()}) {
        List ours;
        for (const auto& app : a.actions.applications(path))
            if (fs::path(app).parent_path() == editors) ours.push_back(fs::path(app).filename());
        // GIO lists them a, b, c; c is the default.
        EXPECT_EQ(ours, (List{"ulmaro-test-editor-c.desktop", "ulmaro-test-editor-a.desktop",
                              "ulmaro-test-editor-b.desktop"}))
            << path;
    }
    // A type nothing is registered for gets fewer applications than plain text.
    EXPECT_TRUE(a.actions.applications("/nonexistent/x.unknown-kind").size() <
                a.actions.applications((work / "note.txt").string()).size());
}

// "minutes" has no extension, so its name says nothing useful. The first query answers from the
// name and queues one examination; a repeat query queues no other. After the drain, the examined
// type brings the text editors.
TEST(SystemResultActions, AFileWhoseNameSaysNothingIsExaminedOffTheCallersThread) {
    test::TempDir work;
    const std::string notes = (work / "minutes").string();
    std::ofstream(notes) << "plain words, nothing more\n";
    Actions a;
    const auto editors = GioTestEnvironment::shared().applications();
    const auto ours = [&] {
        std::vector<std::string> found;
        for (const auto& app : a.actions.applications(notes))
            if (fs::path(app).parent_path() == editors) found.push_back(fs::path(app).filename());
        return found;
    };
    // The file is not read on the caller's thread: its name alone answers, until the
    // examination has run.
    EXPECT_EQ(ours(), std::vector<std::string>{});
    EXPECT_EQ(a.examining->pending(), 1u);
    EXPECT_EQ(ours(), std::vector<std::string>{});
    EXPECT_EQ(a.examining->pending(), 1u) << "one examination per path";
    a.examining->drain();
    EXPECT_EQ(ours(), (std::vector<std::string>{"ulmaro-test-editor-c.desktop",
                                                "ulmaro-test-editor-a.desktop",
                                                "ulmaro-test-editor-b.desktop"}));
    // A name that settles the type asks nothing of the file.
    a.actions.applications((work / "missing.txt").string());
    EXPECT_EQ(a.examining->pending(), 0u);
}

// The examiner blocks on `release`, as a read on a hung mount would, and counts its runs. Queries
// keep returning the name's guess meanwhile. A ".pdf" name is answered at once, the examined type
// replaces the guess after release, and `examined` stays 1, so repeat queries queue no second
// examination.
TEST(SystemResultActions, AnExaminationThatHangsNeverHoldsTheCaller) {
    // As a file on a hung mount: the examination never returns while the test runs.
    std::latch release(1);
    std::atomic<int> examined = 0;
    ThreadSerialQueueFactory queues;
    const auto types =
        ContentTypes::make(queues.makeQueue("app.ulmaro.content-types", QueueQuality::utility),
                           [&](const std::string&) {
                               ++examined;
                               release.wait();
                               return std::string("text/plain");
                           });
    bool settled = true;
    const std::string guess = ContentTypes::fromName("/mnt/hung/minutes", settled);
    EXPECT_FALSE(settled);
    EXPECT_EQ(types->of("/mnt/hung/minutes"), guess);
    ASSERT_TRUE(test::waitFor([&] { return examined == 1; }));
    EXPECT_EQ(types->of("/mnt/hung/minutes"), guess) << "answered while the examination hangs";
    EXPECT_EQ(types->of("/mnt/hung/report.pdf"), "application/pdf");
    release.count_down();
    ASSERT_TRUE(test::waitFor([&] { return types->of("/mnt/hung/minutes") == "text/plain"; }));
    EXPECT_EQ(examined, 1);
}

// The editor script writes its name, then its arguments. These are local paths with their bytes
// unchanged. The second call names a file that is not an application and must launch nothing, so
// exactly one line is expected.
TEST(SystemResultActions, OpenWithLaunchesTheApplicationWithEveryItem) {
    const auto& environment = GioTestEnvironment::shared();
    fs::remove(environment.openedDocuments());
    Actions a;
    a.actions.open({"/srv/one.txt", "/srv/t\xe9.txt"},
                   (environment.applications() / "ulmaro-test-editor-b.desktop").string());
    a.actions.open({"/srv/x.txt"}, (environment.root() / "not-an-app.desktop").string());
    EXPECT_FALSE(fs::exists(environment.openedDocuments())) << "off the main thread";
    a.queue->drain();
    // Draining only starts the launch, so the test waits for the script's line.
    ASSERT_TRUE(test::waitFor([&] { return !lines(environment.openedDocuments()).empty(); }));
    EXPECT_EQ(lines(environment.openedDocuments()),
              std::vector<std::string>{"b /srv/one.txt /srv/t\xe9.txt"});
}

TEST(SystemResultActions, CopiedTextIsRepairedAndEmptyTextClears) {
    Actions a;
    a.actions.copyToPasteboard("/home/u/caf\xe9.txt");
    // The invalid byte 0xE9 is replaced by U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(a.pasteboard->text, "/home/u/caf\xef\xbf\xbd.txt");
    a.actions.copyToPasteboard("");
    EXPECT_EQ(a.pasteboard->text, "");
    // Copying an empty string still writes, clearing the pasteboard, so there are two writes.
    EXPECT_EQ(a.pasteboard->writes, 2);
}

TEST(RecordingResultActions, RecordsEveryCallAndGivesItsAnswers) {
    RecordingResultActions r;
    // Only `trash` is set to fail. Every other action reports an empty ActionFailure, which counts
    // as success, and `applications` returns `availableApplications` whatever the path.
    r.trashFails = "no room";
    r.availableApplications = {"/usr/share/applications/x.desktop"};
    std::vector<ActionFailure> told;
    auto record = [&](const ActionFailure& failure) { told.push_back(failure); };
    r.trash("/a", record);
    r.openTerminal("/b", record);
    r.reveal("/c", record);
    r.revealAll({"/d", "/e"}, record);
    EXPECT_EQ(told, (std::vector<ActionFailure>{"no room", {}, {}, {}}));
    r.copyToPasteboard("/f");
    r.open({"/g"}, "/usr/share/applications/y.desktop");
    EXPECT_EQ(r.applications("/anything"), r.availableApplications);
    EXPECT_EQ(r.trashed, std::vector<std::string>{"/a"});
    EXPECT_EQ(r.terminalFolders, std::vector<std::string>{"/b"});
    EXPECT_EQ(r.revealed, std::vector<std::string>{"/c"});
    EXPECT_EQ(r.revealedGroups, (std::vector<std::vector<std::string>>{{"/d", "/e"}}));
    EXPECT_EQ(r.copied, std::vector<std::string>{"/f"});
    EXPECT_EQ(r.openedWith, (std::vector<RecordingResultActions::OpenedWith>{
                                {{"/g"}, "/usr/share/applications/y.desktop"}}));
}

} // namespace
} // namespace ulmaro
