/*
 * Checks that SystemWorkspace sends each call to the piece it was built with: open goes to the
 * opener, reveal to the result actions, and copyText to the pasteboard. The path bytes reach open
 * and reveal unchanged. The pasteboard and the log line get text in which an invalid byte becomes
 * U+FFFD. A failed reveal is reported only through the optional line sink passed as the fourth
 * constructor argument.
 */
#include "UlmaroAppKit/Fakes/InMemoryPasteboard.h"
#include "UlmaroAppKit/Fakes/RecordingResultActions.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspaceOpener.h"
#include "UlmaroAppKit/Shell/SystemWorkspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SystemWorkspace, EachCallReachesItsPiece) {
    auto opener = std::make_shared<RecordingWorkspaceOpener>();
    auto actions = std::make_shared<RecordingResultActions>();
    auto pasteboard = std::make_shared<InMemoryPasteboard>();
    SystemWorkspace workspace(opener, actions, pasteboard);

    const std::string raw = "/media/me/caf\xe9.txt"; // Latin-1, not UTF-8
    workspace.open(raw);
    workspace.reveal(raw);
    workspace.copyText(raw);
    EXPECT_THAT(opener->opened, ElementsAre(raw));
    EXPECT_THAT(actions->revealed, ElementsAre(raw));
    // The invalid byte that open and reveal received unchanged reaches the pasteboard as U+FFFD,
    // because the pasteboard holds text and not path bytes.
    EXPECT_EQ(pasteboard->text, "/media/me/caf\uFFFD.txt");
    workspace.copyText("");
    EXPECT_EQ(pasteboard->text, "");
    // The empty copy still writes and clears the pasteboard, so two writes are counted, not one.
    EXPECT_EQ(pasteboard->writes, 2);
    // Copying goes to the pasteboard only; the result actions' own copy list is never touched.
    EXPECT_THAT(actions->copied, IsEmpty());
}

TEST(SystemWorkspace, ARevealThatFailsIsLogged) {
    auto actions = std::make_shared<RecordingResultActions>();
    std::vector<std::string> lines;
    SystemWorkspace workspace(std::make_shared<RecordingWorkspaceOpener>(), actions,
                              std::make_shared<InMemoryPasteboard>(),
                              [&](const std::string& line) { lines.push_back(line); });
    workspace.reveal("/media/me/fine.txt");
    actions->revealFails = "no file manager is installed";
    // The earlier reveal succeeded and logged nothing, so this is the only line, with the invalid
    // byte made into U+FFFD as on the pasteboard.
    workspace.reveal("/media/me/caf\xe9.txt");
    EXPECT_THAT(lines, ElementsAre("Ulmaro: could not reveal /media/me/caf\uFFFD.txt: no file "
                                   "manager is installed"));
}

} // namespace
} // namespace ulmaro
