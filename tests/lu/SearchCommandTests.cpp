/*
 * Tests the real lu binary's search command against indexes built in memory and written into a
 * private data folder by LuSandbox. SearchCommandNames places every name under a folder chain for
 * /home/u/Documents that exists only in the index, so only paths are checked.
 * SearchCommandContents writes real files into a temporary folder and indexes their names, so
 * contains: terms read the bytes on disk. Each test must write the index before running lu, then
 * splits standard output into lines: printed rows, an optional warning, an empty line and the
 * summary that summaryOf parses.
 */
#include "UlmaroKit/Search/Ranker.h"
#include "lu/SearchTestsSupport.h"

#include <cstdio>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ulmaro {
namespace {

using test::LuRun;
using test::LuSandbox;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Matches a summary such as "25 matches in 3.41ms (showing 20)", with the time always given to two
// decimals.
constexpr const char* summaryPattern =
    R"(([0-9]+) matches in [0-9]+\.[0-9][0-9]ms \(showing ([0-9]+)\))";

/// The last line's numbers, total and shown, after checking that it is the summary.
std::pair<int, int> summaryOf(const LuRun& run) {
    // The summary must be the last line with an empty line just before it; the trailing ".*" lets
    // the contents road's "(read N candidates)" follow, which sscanf ignores after the closing
    // parenthesis, while %*f skips the time.
    const auto lines = test::outLines(run);
    const bool found =
        lines.size() >= 2 && lines[lines.size() - 2].empty() &&
        ::testing::Matches(MatchesRegex(std::string(summaryPattern) + ".*"))(lines.back());
    int total = -1;
    int shown = -1;
    if (!found || std::sscanf(lines.back().c_str(), "%d matches in %*fms (showing %d)", &total,
                              &shown) != 2) {
        // The failure is recorded but the test goes on, so a caller comparing against {-1, -1}
        // fails a second time instead of crashing.
        ADD_FAILURE() << "no summary in:\n" << run.out;
        return {-1, -1};
    }
    return {total, shown};
}

// The folder is never created on disk; its path exists only as the records that addFolderChain
// appends.
class SearchCommandNames : public ::testing::Test {
protected:
    LuSandbox sandbox;
    const std::filesystem::path folder = "/home/u/Documents";

    /// Files in `folder`; `filled` of them (from the first) carry a size and a time.
    void writeIndex(const std::vector<std::string>& names, std::size_t filled = 0) {
        IndexBuilder builder;
        const auto parent = test::addFolderChain(builder, folder);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto id = builder.addEntry(names[i], parent, RecordFlags{}, 0);
            // 20'000'000 bytes lies above the 10mb used by the size filters below, so a filled
            // file is the one that can match them.
            if (i < filled) builder.setAttributes(id, 20'000'000, 1'700'000'000);
        }
        sandbox.writeIndex(builder);
    }
};

// Of the 26 names, "report" and the 24 old-report files match the upper-case query, giving 25; the
// output is 20 rows, the empty line and the summary, so 22 lines.
TEST_F(SearchCommandNames, ListsTwentyRankedPathsAndCountsEveryMatch) {
    std::vector<std::string> names = {"notes.txt", "report"};
    for (int i = 0; i < 24; ++i)
        names.push_back("old-report-" + std::to_string(i) + ".pdf");
    writeIndex(names);

    const LuRun run = sandbox.run({"search", "REPORT"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.err, IsEmpty());
    const auto lines = test::outLines(run);
    ASSERT_EQ(lines.size(), 22u) << run.out;
    EXPECT_EQ(lines[0], "  /home/u/Documents/report"); // the exact match ranks first
    for (std::size_t i = 1; i < 20; ++i) {
        EXPECT_THAT(lines[i], MatchesRegex("  /home/u/Documents/old-report-[0-9]+\\.pdf"));
    }
    EXPECT_EQ(summaryOf(run), std::make_pair(25, 20));
}

TEST_F(SearchCommandNames, ShowingCountsOnlyThePrintedRows) {
    IndexBuilder builder;
    const auto parent = test::addFolderChain(builder, folder);
    builder.addEntry("report", parent, RecordFlags{}, 0);
    // Two records whose parents point at each other: no path to print.
    const auto a = builder.addEntry("loop-report-a", parent, RecordFlags{}, 0);
    const auto b = builder.addEntry("loop-report-b", a, RecordFlags{}, 0);
    // The parent is rewritten only after b exists, since b needs a's ID first; a and b then name
    // each other as parent, and both still count as matches.
    builder.records[a].parentID = b;
    sandbox.writeIndex(builder);

    const LuRun run = sandbox.run({"search", "report"});
    EXPECT_EQ(run.status, 0);
    const auto lines = test::outLines(run);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "  /home/u/Documents/report");
    // Three records match but only one has a printable path, so total and shown differ: 3 and 1.
    EXPECT_EQ(summaryOf(run), std::make_pair(3, 1));
}

TEST_F(SearchCommandNames, WordsAreJoinedIntoOneQuery) {
    // Only the first name holds both words, so of the three files it alone matches.
    writeIndex({"budget 2024.xlsx", "budget.txt", "2024.txt"});
    const LuRun run = sandbox.run({"search", "budget", "2024"});
    EXPECT_EQ(test::outLines(run).front(), "  /home/u/Documents/budget 2024.xlsx");
    EXPECT_EQ(summaryOf(run), std::make_pair(1, 1));
}

TEST_F(SearchCommandNames, FallsBackToFuzzyAndElseReportsNothing) {
    writeIndex({"quarterly-report.pdf", "notes.txt"});
    // "qrtrly" is no substring of any name, so a hit here can only come from the fuzzy fallback.
    LuRun fuzzy = sandbox.run({"search", "qrtrly"});
    EXPECT_EQ(test::outLines(fuzzy).front(), "  /home/u/Documents/quarterly-report.pdf");
    EXPECT_EQ(summaryOf(fuzzy), std::make_pair(1, 1));

    LuRun none = sandbox.run({"search", "zzzzzz"});
    EXPECT_EQ(none.status, 0);
    // With no match by either way, standard output is just the empty line and the summary, and the
    // exit status is still 0.
    EXPECT_THAT(none.out, MatchesRegex(std::string("\n") + summaryPattern + "\n"));
    EXPECT_EQ(summaryOf(none), std::make_pair(0, 0));
}

/// The file's identity and last write: a table read again is neither replaced nor rewritten.
std::pair<std::uint64_t, std::int64_t> inodeAndWrite(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {0, 0};
    // Replacing the file by rename changes the inode, rewriting it in place changes the nanosecond
    // time; for example 5 s and 7 ns give 5'000'000'007, and a failed stat gives {0, 0}.
    return {status.st_ino, status.st_mtim.tv_sec * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// A common word's matches are ranked from a table of every record's ancestors: the first search
// of an index builds it and leaves it beside the index, later ones read it, and a table left by
// another index is built again.
TEST_F(SearchCommandNames, ACommonWordsRankingTableIsBuiltOnceAndKeptBesideTheIndex) {
    const auto table = sandbox.indexPath().parent_path() / "ancestors.bin";
    auto common = [](std::size_t count) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i)
            names.push_back("draft-" + std::to_string(i) + ".txt");
        return names;
    };
    // Ten more than the ranker's parallel threshold, so "draft" counts as a common word and its
    // ranking uses the ancestor table.
    const std::size_t many = Ranker::parallelThreshold + 10;
    writeIndex(common(many));

    const LuRun first = sandbox.run({"search", "draft"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(summaryOf(first), std::make_pair(static_cast<int>(many), 20));
    ASSERT_TRUE(std::filesystem::exists(table));
    // Taken after the first run builds the table, so the second run must leave both numbers
    // unchanged.
    const auto written = inodeAndWrite(table);

    const LuRun again = sandbox.run({"search", "draft"});
    // The same rows; the summary's time may differ.
    auto rows = [](const LuRun& run) {
        auto lines = test::outLines(run);
        // The summary line goes because its time may differ between the two runs.
        if (!lines.empty()) lines.pop_back();
        return lines;
    };
    EXPECT_EQ(rows(again), rows(first));
    EXPECT_EQ(inodeAndWrite(table), written) << "the kept table was built again";

    // One more record gives a different index, so the table left by the previous one must be built
    // again, with a new inode or write time.
    writeIndex(common(many + 1));
    const LuRun other = sandbox.run({"search", "draft"});
    EXPECT_EQ(summaryOf(other), std::make_pair(static_cast<int>(many + 1), 20));
    EXPECT_NE(inodeAndWrite(table), written) << "another index's table was used";
}

TEST_F(SearchCommandNames, WarnsWhenSizeOrDateFiltersMeetMissingAttributes) {
    const std::vector<std::string> noneWarning = {
        "", "  size: and dm: filters need file attributes, which this index does not have yet.",
        "  (Attributes are filled by the first scan and by \"Refresh\" -- not by",
        "  automatic background rescans -- so results below may be incomplete.)"};
    const std::vector<std::string> partialWarning = {
        "", "  size: and dm: filters are matched against a PARTIALLY attribute-filled index --",
        "  results below are real but may be missing some matches."};
    struct Case {
        // With 0 filled, no record in the index has attributes and the none-warning is expected;
        // with 1, some do and the partial warning is expected.
        std::size_t filled; // of the 2 files (the folder chain never has attributes)
        std::string query;
        std::vector<std::string> warning;
    };
    const std::vector<Case> cases = {
        {0, "size:>10mb", noneWarning},
        {0, "notes | size:>10mb", noneWarning}, // inside an OR group
        {0, "!dm:today", noneWarning},          // under a negation
        {1, "size:>10mb", partialWarning},
        {0, "notes", {}}, // no attribute term: no warning
    };
    for (const Case& c : cases) {
        writeIndex({"big.iso", "notes.txt"}, c.filled);
        const LuRun run = sandbox.run({"search", c.query});
        auto lines = test::outLines(run);
        ASSERT_GE(lines.size(), 2u) << c.query;
        // Paths, then the warning, then the empty line and the summary.
        std::vector<std::string> tail(lines.end() - 2 - static_cast<long>(c.warning.size()),
                                      lines.end() - 2);
        EXPECT_EQ(tail, c.warning) << c.query << "\n" << run.out;
        // Called only for the check that the output still ends in a summary.
        summaryOf(run);
    }

    // A complete index never warns.
    IndexBuilder builder;
    // Built without addFolderChain so that every record, the root included, carries attributes;
    // the root's empty name makes the printed path "/big.iso".
    const auto root = builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    builder.setAttributes(root, 0, 1);
    builder.setAttributes(builder.addEntry("big.iso", root, RecordFlags{}, 0), 20'000'000, 1);
    sandbox.writeIndex(builder);
    const LuRun complete = sandbox.run({"search", "size:>10mb"});
    EXPECT_THAT(test::outLines(complete),
                ElementsAre("  /big.iso", "", MatchesRegex(summaryPattern)));
}

// -- contents road --------------------------------------------------------------------------

class SearchCommandContents : public ::testing::Test {
protected:
    LuSandbox sandbox;
    // Real files whose contents lu reads at the paths the index gives them.
    test::TempDir files;

    void write(const std::string& name, const std::string& text) {
        std::ofstream(files / name, std::ios::binary) << text;
    }

    /// Indexes every file written so far, as a scan of `files` would.
    void indexFiles() {
        // Only names go into the index, under a folder chain matching the temporary folder, so lu
        // finds each file's bytes at its real path.
        IndexBuilder builder;
        const auto parent = test::addFolderChain(builder, files.path());
        for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
            builder.addEntry(entry.path().filename().string(), parent, RecordFlags{}, 0);
        }
        sandbox.writeIndex(builder);
    }

    std::string pathOf(const std::string& name) { return (files / name).string(); }
};

TEST_F(SearchCommandContents, ListsFilesHoldingTheNeedleWithTheirLine) {
    write("plan.txt", "intro\n\nThe BUDGET is tight\nbudget again\n");
    write("other.txt", "nothing here\n");
    write("budget.md", "budget in markdown\n"); // name matches, extension does not
    indexFiles();

    const LuRun run = sandbox.run({"search", "ext:txt", "contains:budget"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = test::outLines(run);
    EXPECT_THAT(lines, ElementsAre("  " + pathOf("plan.txt"), "      3: The BUDGET is tight", "",
                                   MatchesRegex(std::string(summaryPattern) +
                                                "  \\(read 2 candidates\\)")));
    EXPECT_EQ(summaryOf(run), std::make_pair(1, 1));
}

TEST_F(SearchCommandContents, EveryContentsTermMustHold) {
    write("both.txt", "alpha\nbeta\n");
    write("alpha.txt", "alpha only\n");
    write("beta.txt", "beta only\n");
    indexFiles();

    LuRun both = sandbox.run({"search", ".txt contains:alpha contains:beta"});
    EXPECT_THAT(test::outLines(both), ElementsAre("  " + pathOf("both.txt"), "      1: alpha", "",
                                                  MatchesRegex(".*\\(read 3 candidates\\)")));
    LuRun none = sandbox.run({"search", ".txt contains:gamma contains:beta"});
    EXPECT_EQ(summaryOf(none), std::make_pair(0, 0));
}

TEST_F(SearchCommandContents, ANamePartThatMatchesNothingReadsNothing) {
    write("quarterly.txt", "budget\n");
    indexFiles();
    // The name road's fuzzy fallback would find "qrtrly"; this road does not use it.
    const LuRun run = sandbox.run({"search", "qrtrly contains:budget"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(
        test::outLines(run),
        ElementsAre("", MatchesRegex(std::string("0 matches in [0-9]+\\.[0-9][0-9]ms "
                                                 "\\(showing 0\\)  \\(read 0 candidates\\)"))));
}

TEST_F(SearchCommandContents, ReadsFilesWhoseNamesAreNotUtf8) {
    // 0xFF is not valid UTF-8: the file is still opened and read by its raw name, while the
    // printed path shows U+FFFD in its place.
    write("notes-\xFF.txt", "budget line\n");
    indexFiles();
    const LuRun run = sandbox.run({"search", "notes contains:budget"});
    EXPECT_THAT(test::outLines(run), ElementsAre("  " + pathOf("notes-\xEF\xBF\xBD.txt"),
                                                 "      1: budget line", "", ::testing::_));
}

TEST_F(SearchCommandContents, RefusesAQueryWithoutANamePart) {
    write("a.txt", "budget\n");
    indexFiles();
    for (const char* query : {"contains:budget", "contains:a contains:b"}) {
        // A query made only of contains: terms is refused with exit status 2, nothing on standard
        // output and one fixed line on standard error.
        const LuRun run = sandbox.run({"search", query});
        EXPECT_EQ(run.status, 2) << query;
        EXPECT_THAT(run.out, IsEmpty());
        EXPECT_EQ(run.err, "contains: needs something to narrow by, e.g. `.swift contains:foo`\n");
    }
}

TEST_F(SearchCommandContents, FindsTheWordInRealDocuments) {
    const std::filesystem::path fixtures = std::filesystem::path(ULMARO_FIXTURES_DIR) / "documents";
    // Skipped when the build provides no fixture folder, or no fixture has "report" in its name.
    if (!std::filesystem::is_directory(fixtures)) GTEST_SKIP() << "no document fixtures";
    IndexBuilder builder;
    const auto parent = test::addFolderChain(builder, fixtures);
    std::vector<std::string> withReport;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        const std::string name = entry.path().filename().string();
        builder.addEntry(name, parent, RecordFlags{}, 0);
        if (name.find("report") != std::string::npos) withReport.push_back(name);
    }
    sandbox.writeIndex(builder);
    if (withReport.empty()) GTEST_SKIP() << "no fixture named like a report";

    const LuRun run = sandbox.run({"search", "report contains:budget"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto [total, shown] = summaryOf(run);
    EXPECT_GT(total, 0) << run.out;
    const auto lines = test::outLines(run);
    for (int i = 0; i < shown; ++i) {
        EXPECT_THAT(lines[2 * i], ::testing::StartsWith("  " + fixtures.string() + "/"));
        EXPECT_THAT(lines[2 * i + 1], MatchesRegex("      [0-9]+: .*"));
        EXPECT_THAT(lines[2 * i + 1], ::testing::ContainsRegex("[Bb][Uu][Dd][Gg][Ee][Tt]"));
    }
}

} // namespace
} // namespace ulmaro
