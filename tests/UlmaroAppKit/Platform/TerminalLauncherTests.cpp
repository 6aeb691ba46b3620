/*
 * Tests the terminal launcher using fake terminal scripts placed on a private PATH. FakeTerminals
 * installs shell scripts that each write a record file. Launching goes through the openTerminal
 * action of ActionsUnderTest, and record() waits for that file and then consumes it. The tests
 * check which candidate findTerminal picks from PATH and $TERMINAL. They check that the terminal
 * starts in the requested folder with no arguments and without our descriptor 77. They check that
 * each failure comes back as a readable reason.
 */
#include "ActionsUnderTest.h"
#include "UlmaroAppKit/Platform/TerminalLauncher.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// The extra parentheses around the first iterator keep the statement from being parsed as a
// function declaration.
std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

/// Fake terminals on a PATH of their own, each recording its name, its working directory,
/// its arguments and whether descriptor 77 of ours reached it.
struct FakeTerminals {
    test::TempDir dir;
    // Only the fake bin folder is on PATH, so no real terminal on the machine can be found or
    // started.
    test::ScopedEnv path{"PATH", (dir / "bin").string()};
    // An empty TERMINAL counts as unset in the cases below, so a value from the surrounding
    // environment cannot pick the terminal.
    test::ScopedEnv terminal{"TERMINAL", ""};

    FakeTerminals() { fs::create_directories(dir / "bin"); }

    void install(const std::string& name) {
        const auto script = dir / "bin" / name;
        // The script writes record.tmp and then moves it to record, so record() never reads a
        // half-written file. It calls /bin/mv by full path because PATH holds only the fake bin
        // folder. It records its name, its working directory and its argument count ($#). It adds
        // "leaked" if descriptor 77 is open in its own process.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "{ echo " << name << "; pwd; echo \"$#\"; "
                              << "[ -e /proc/$$/fd/77 ] && echo leaked; } > '"
                              << (dir / "record.tmp").string() << "'\n"
                              << "/bin/mv '" << (dir / "record.tmp").string() << "' '"
                              << (dir / "record").string() << "'\n";
        // owner_all includes the execute bit the launcher needs to run the script.
        fs::permissions(script, fs::perms::owner_all);
    }

    std::string record() {
        // The launch finishes on its own time, so this polls for the file. Removing it afterwards
        // lets a later launch in the same test be waited for again.
        EXPECT_TRUE(test::waitFor([&] { return fs::exists(dir / "record"); }));
        auto text = slurp(dir / "record");
        fs::remove(dir / "record");
        return text;
    }
};

/// What opening a terminal in `folder` told.
std::optional<ActionFailure> terminalIn(test::ActionsUnderTest& a, const std::string& folder) {
    // outcome runs the action and returns what its done callback reported, either
    // test::toldSuccess or the failure text.
    return a.outcome([&](ActionDone done) { a.actions.openTerminal(folder, std::move(done)); });
}

TEST(TerminalLauncher, StartsInTheFolderWithNoArgumentAndNoDescriptorOfOurs) {
    FakeTerminals fake;
    fake.install("x-terminal-emulator");
    fake.install("xterm");
    // A descriptor left inheritable by mistake must still not reach the terminal.
    const int stray = ::open("/dev/null", O_RDONLY);
    // dup2 puts the descriptor at 77 with close-on-exec cleared, and 77 is the number the fake
    // script checks.
    ASSERT_GE(::dup2(stray, 77), 0);
    test::ActionsUnderTest actions;
    // Each name (spaces, a leading dash, a byte that is not UTF-8, shell syntax) must arrive only
    // as the working directory. The expected record is x-terminal-emulator (chosen over xterm),
    // that folder, "0" arguments and no "leaked" line.
    for (const std::string name : {"with spaces", "-leading dash", "caf\xe9", "$(touch x)"}) {
        const auto folder = fake.dir / "places" / name;
        fs::create_directories(folder);
        ASSERT_EQ(terminalIn(actions, folder.string()), test::toldSuccess) << name;
        EXPECT_EQ(fake.record(), "x-terminal-emulator\n" + folder.string() + "\n0\n") << name;
    }
    ::close(77);
    ::close(stray);
    // Had the name gone through a shell, $(touch x) would have created x inside that folder.
    EXPECT_FALSE(fs::exists(fake.dir / "places" / "$(touch x)" / "x"));
}

TEST(TerminalLauncher, EachFailureSaysWhy) {
    FakeTerminals fake;
    test::ActionsUnderTest actions;
    // The bin folder is still empty here, so nothing can be found.
    EXPECT_EQ(terminalIn(actions, fake.dir.path().string()), "no terminal is installed");
    fake.install("xterm");
    // A missing path and a plain file both fail as "not there", before any terminal is started.
    EXPECT_EQ(terminalIn(actions, (fake.dir / "gone").string()), "the folder is not there");
    std::ofstream(fake.dir / "file");
    EXPECT_EQ(terminalIn(actions, (fake.dir / "file").string()), "the folder is not there");
    EXPECT_EQ(terminalIn(actions, fake.dir.path().string()), test::toldSuccess);
    EXPECT_EQ(fake.record().substr(0, 6), "xterm\n");
    // A terminal that cannot open its window ends at once, with an error; watched for as
    // long as a loaded machine may take to run it.
    std::ofstream(fake.dir / "bin" / "xterm", std::ios::trunc) << "#!/bin/sh\nexit 1\n";
    // launchTerminal is called directly with a 30-second watch, so the fake's immediate exit 1 is
    // reported with its status instead of as success.
    EXPECT_EQ(launchTerminal(fake.dir.path().string(), std::chrono::seconds(30)),
              "xterm failed (exit status 1)");
}

TEST(TerminalLauncher, TheFirstCandidateOnPathWins) {
    struct Case {
        std::vector<std::string> installed;
        std::string terminalVariable;
        std::string chosen;
    };
    // These cases show x-terminal-emulator beating the others, $TERMINAL naming a command on PATH
    // winning over xterm, a $TERMINAL that is absent falling through to konsole, and
    // gnome-terminal ahead of xfce4-terminal ahead of xterm.
    const std::vector<Case> cases = {
        {{"xterm", "konsole", "x-terminal-emulator"}, "", "x-terminal-emulator"},
        {{"xterm", "mine"}, "mine", "mine"},
        {{"xterm", "konsole"}, "absent", "konsole"},
        {{"xterm", "xfce4-terminal", "gnome-terminal"}, "", "gnome-terminal"},
        {{"xterm", "xfce4-terminal"}, "", "xfce4-terminal"},
    };
    for (const auto& c : cases) {
        FakeTerminals fake;
        for (const auto& name : c.installed)
            fake.install(name);
        test::ScopedEnv terminal("TERMINAL", c.terminalVariable);
        auto found = findTerminal();
        ASSERT_TRUE(found) << c.chosen;
        EXPECT_EQ(fs::path(*found).filename(), c.chosen);
    }
    FakeTerminals fake;
    fake.install("mine");
    // With PATH empty, a full path in $TERMINAL is still returned as it stands.
    test::ScopedEnv terminal("TERMINAL", (fake.dir / "bin" / "mine").string());
    test::ScopedEnv emptyPath("PATH", "");
    EXPECT_EQ(findTerminal(), (fake.dir / "bin" / "mine").string()) << "a path in $TERMINAL";
}

} // namespace
} // namespace ulmaro
