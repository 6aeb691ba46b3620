/*
 * Runs lu as a child process with a temporary HOME and XDG_DATA_HOME to check its content
 * commands. `lu content` builds the index at data/Ulmaro/content.bin from the folders given, or
 * from Documents, Desktop and Downloads under HOME. `lu find` searches that index. Tests write
 * documents with LuContent::file, build, then run find and compare its output after withoutTimes
 * swaps timings for "#". Other cases cover PDF text, the cap on listed documents, missing or
 * damaged indexes, a failed write and unreadable folders.
 */
#include "UlmaroKit/Platform/AtomicFile.h"
#include "lu/RunLu.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::readFile;

// The output with each timing ("built in 0.1s", "(0.3ms over") replaced by "#".
std::string withoutTimes(std::string out) {
    // Each marker pair is tried at every occurrence of its opening text. For example "built in
    // 0.12s\n" becomes "built in #s\n", and "(0.3ms over" becomes "(#ms over".
    for (auto [before, after] : {std::pair{"built in ", "s\n"}, std::pair{"(", "ms over"}}) {
        for (std::size_t at = out.find(before); at != std::string::npos;
             at = out.find(before, at + 1)) {
            std::size_t start = at + std::string_view(before).size();
            std::size_t end = out.find(after, start);
            // Without the closing text here, no later occurrence can have it either, so the search
            // stops.
            if (end == std::string::npos) break;
            std::string_view number(out.data() + start, end - start);
            // Only a non-empty run of digits and dots is a timing. A "(" anywhere else, such as
            // inside a path, is left as it is.
            if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos)
                continue;
            // The search resumes one past this occurrence, and the shorter "#" cannot bring the
            // opening text back before that point.
            out.replace(start, end - start, "#");
        }
    }
    return out;
}

struct LuContent : ::testing::Test {
    test::TempDir home;
    std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                           {"XDG_DATA_HOME", (home / "data").string()}};
    std::filesystem::path contentBin() const { return home / "data" / "Ulmaro" / "content.bin"; }

    test::LuRun lu(const std::vector<std::string>& args) { return test::runLu(args, env); }
    void file(const std::filesystem::path& relative, std::string_view text) {
        // Parent folders are made first so nested relative paths like Documents/notes/plan.txt can
        // be written.
        std::filesystem::create_directories((home / relative).parent_path());
        writeFileAtomically(home / relative, text);
    }
};

TEST_F(LuContent, DefaultFoldersAreListedAndAnEmptyBuildIsReported) {
    auto r = lu({"content"});
    // None of the default folders exist, yet the run succeeds and still writes an index of zero
    // documents.
    EXPECT_EQ(r.status, 0);
    auto h = home.path().string();
    EXPECT_EQ(withoutTimes(r.out), "Reading documents in:\n  " + h + "/Documents\n  " + h +
                                       "/Desktop\n  " + h +
                                       "/Downloads\n\n  0 documents, 0.0 MB of text, built in #s\n"
                                       "  written to " +
                                       contentBin().string() + " (0.0 MB)\n");
    EXPECT_TRUE(std::filesystem::exists(contentBin()));
}

TEST_F(LuContent, FindListsFileNamesLineNumbersAndPreviews) {
    file("Documents/notes/plan.txt", "intro\n  The Budget for " + std::string(100, 'x') + "\n");
    file("Documents/other/plan.txt", "budget");
    file("Documents/unrelated.md", "nothing here");
    auto built = lu({"content", (home / "Documents").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("\n  3 documents, 0.0 MB of text"), std::string::npos) << built.out;

    auto r = lu({"find", "BUDGET", "for"});
    EXPECT_EQ(r.status, 0);
    // The preview is lowercased, loses its leading spaces and stops after 75 x's. Only
    // notes/plan.txt holds both words, and its name is shown without the folder.
    EXPECT_EQ(withoutTimes(r.out), "  plan.txt\n      2: the budget for " + std::string(75, 'x') +
                                       "\n\n1 documents contain BUDGET for (#ms over 3 docs)\n");

    // With only "budget", both plan.txt files match, and case is ignored.
    auto both = lu({"find", "budget"});
    EXPECT_NE(both.out.find("\n2 documents contain budget"), std::string::npos) << both.out;
}

TEST_F(LuContent, PdfTextIsReadByTheLoadedModule) {
    // lu may be linked statically: the module then runs over a C library of its own.
    const auto pdf = std::filesystem::path(ULMARO_FIXTURES_DIR) / "documents" / "budget-report.pdf";
    for (const char* name : {"Documents/budget-report.pdf", "Documents/old/budget-copy.pdf"}) {
        std::filesystem::create_directories((home / name).parent_path());
        std::filesystem::copy_file(pdf, home / name);
    }
    ASSERT_EQ(lu({"content", (home / "Documents").string()}).status, 0);
    auto found = lu({"find", "campaign"});
    EXPECT_EQ(found.status, 0) << found.err;
    // Both copies of the PDF hold the word, and its second line shows as the preview.
    EXPECT_NE(found.out.find("\n2 documents contain campaign"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("      2: the budget for the summer"), std::string::npos) << found.out;
    // A name scan plus the content index lets one search combine a name term with a contains:
    // term, picking the copy in old/.
    ASSERT_EQ(lu({"scan", (home / "Documents").string()}).status, 0);
    auto both = lu({"search", "copy", "contains:summer"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.out.find("/Documents/old/budget-copy.pdf\n"), std::string::npos) << both.out;
}

TEST_F(LuContent, FindTruncatesAtTwoHundredDocuments) {
    for (int i = 0; i < 205; ++i)
        file("Documents/d" + std::to_string(i) + ".txt", "word");
    ASSERT_EQ(lu({"content", (home / "Documents").string()}).status, 0);
    auto r = lu({"find", "word"});
    EXPECT_EQ(r.status, 0);
    // Ten documents are shown with a name line and a preview line each, then a blank line and the
    // summary, though 205 match.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10 * 2 + 2);
    EXPECT_NE(r.out.find("\n200+ documents contain word"), std::string::npos) << r.out;
}

TEST_F(LuContent, FindWithoutAnIndexOrWithADamagedOne) {
    auto missing = lu({"find", "x"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No content index. Run `lu content` first.\n");
    EXPECT_EQ(missing.out, "");

    std::filesystem::create_directories(contentBin().parent_path());
    // A two-byte file is not refused: find succeeds and reports zero documents over zero docs.
    writeFileAtomically(contentBin(), "ab");
    auto tiny = lu({"find", "x"});
    EXPECT_EQ(tiny.status, 0);
    EXPECT_NE(tiny.out.find("0 documents contain x ("), std::string::npos);
    EXPECT_NE(tiny.out.find("over 0 docs)"), std::string::npos);
}

TEST_F(LuContent, AFailedWriteEndsWithoutSummaries) {
    // A folder stands at the index path, so the write fails after the documents are read.
    std::filesystem::create_directories(contentBin()); // a folder where the file should go
    std::filesystem::create_directories(home / "empty");
    auto r = lu({"content", (home / "empty").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("documents,"), std::string::npos);
    // The summary lines are held back when the write fails, and the reason goes to standard error.
    EXPECT_NE(r.err.find("Could not write the content index"), std::string::npos);
}

TEST_F(LuContent, AMissingOrUnreadableFolderLeavesTheIndexAlone) {
    file("Documents/plan.txt", "budget");
    file("a-file", "not a folder");
    ASSERT_EQ(lu({"content", (home / "Documents").string()}).status, 0);
    const std::string before = readFile(contentBin());

    const std::pair<std::string, std::string> cases[] = {
        {(home / "missing").string(), std::strerror(ENOENT)},
        {(home / "a-file").string(), std::strerror(ENOTDIR)},
        {"", std::strerror(ENOENT)},
    };
    for (const auto& [folder, reason] : cases) {
        // A good folder is given with each bad one, and the bad one still stops the build.
        auto r = lu({"content", (home / "Documents").string(), folder});
        EXPECT_EQ(r.status, 1) << folder;
        EXPECT_EQ(r.err, "Cannot read " + folder + ": " + reason +
                             ". The content index was not changed.\n");
        EXPECT_EQ(r.out.find("documents,"), std::string::npos) << r.out;
        // content.bin keeps the bytes of the earlier good build.
        EXPECT_EQ(readFile(contentBin()), before) << folder;
    }
}

TEST_F(LuContent, MissingDefaultFoldersAreSkippedButTheOthersAreRead) {
    file("Downloads/plan.txt", "budget");
    // Only Downloads exists, and its one document is read while the missing defaults are passed
    // over.
    auto r = lu({"content"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n  1 documents,"), std::string::npos) << r.out;
}

} // namespace
} // namespace ulmaro
