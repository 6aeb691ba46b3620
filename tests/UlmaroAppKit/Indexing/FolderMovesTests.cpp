/*
 * Tests FolderMoves, which folds a sequence of folder renames into net moves from where the index
 * holds each folder to where it now is. For a current path, `origin` gives the indexed path and
 * what changed inside. Chains collapse into one move, and a return to the start cancels out. A
 * swap through a temporary name leaves two moves and no trace of the temporary. A folder that
 * changed inside too much keeps an origin with an empty path, and so does anything renamed out of
 * it later.
 */
#include "UlmaroAppKit/Indexing/FolderMoves.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Move = FolderMoves::Move;

// Reduces an origin to its path: nullopt when the path has no origin.
std::optional<std::string> originPath(const FolderMoves& moves, std::string_view path) {
    const auto origin = moves.origin(path);
    return origin ? std::optional(origin->path) : std::nullopt;
}

TEST(FolderMoves, ChainsSwapsAndReturnsSayWhereTheIndexHoldsAFolder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> renames;
        std::vector<Move> expected;
    };
    // Each expected Move is {from, to, changed-inside}; the third field is empty in every case
    // here.
    const Case cases[] = {
        {"one rename", {{"/h/a", "/h/b"}}, {{"/h/a", "/h/b", {}}}},
        {"a chain", {{"/h/a", "/h/b"}, {"/h/b", "/h/c"}}, {{"/h/a", "/h/c", {}}}},
        {"back where it was", {{"/h/a", "/h/b"}, {"/h/b", "/h/a"}}, {}},
        {"a swap",
         {{"/h/a", "/h/t"}, {"/h/b", "/h/a"}, {"/h/t", "/h/b"}},
         {{"/h/b", "/h/a", {}}, {"/h/a", "/h/b", {}}}},
        {"a folder inside a renamed one",
         {{"/h/a", "/h/b"}, {"/h/b/in", "/h/x/in"}},
         {{"/h/a", "/h/b", {}}, {"/h/a/in", "/h/x/in", {}}}},
        {"a renamed folder's parent renamed",
         {{"/h/p/a", "/h/p/b"}, {"/h/p", "/h/q"}},
         {{"/h/p", "/h/q", {}}, {"/h/p/a", "/h/q/b", {}}}},
        {"renamed onto a folder renamed before",
         {{"/h/a", "/h/b"}, {"/h/c", "/h/b"}},
         {{"/h/c", "/h/b", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderMoves moves;
        for (const auto& [from, to] : c.renames)
            moves.moved(from, to);
        EXPECT_EQ(moves.moves(), c.expected);
    }
}

TEST(FolderMoves, OriginsReachBelowTheDeepestMoveAndKeepWhatChangedInside) {
    FolderMoves moves;
    // Of these changes, only /h/a/sub/edited.txt lies strictly inside /h/a. /h/ab/x only shares a
    // prefix, and /h/a is the folder itself.
    moves.moved("/h/a", "/h/b", {"/h/a/sub/edited.txt", "/h/other.txt", "/h/ab/x", "/h/a"});
    EXPECT_EQ(originPath(moves, "/h/b"), "/h/a");
    EXPECT_EQ(originPath(moves, "/h/b/sub/deep"), "/h/a/sub/deep");
    EXPECT_EQ(originPath(moves, "/h/bb"), std::nullopt);
    // Changed paths are kept relative to the folder asked about, so from /h/b/sub the same file
    // reads /edited.txt.
    EXPECT_EQ(moves.origin("/h/b")->changedInside, std::vector<std::string>{"/sub/edited.txt"});
    EXPECT_EQ(moves.origin("/h/b/sub")->changedInside, std::vector<std::string>{"/edited.txt"});
    // A path under the moved folder has an origin even when nothing changed inside it.
    EXPECT_TRUE(moves.origin("/h/b/elsewhere")->changedInside.empty());
    // Renamed again, it keeps what changed before.
    moves.moved("/h/b", "/h/c", {"/h/b/later.txt"});
    // The second rename's change joins the first one's, both relative to the current folder.
    EXPECT_EQ(moves.origin("/h/c")->changedInside,
              (std::vector<std::string>{"/later.txt", "/sub/edited.txt"}));

    // Gone, or replaced by a folder from outside: nothing of it is looked up.
    moves.forget("/h/c");
    EXPECT_TRUE(moves.empty());
}

TEST(FolderMoves, AFolderChangedInsideTooMuchIsReadAgainWhole) {
    std::vector<std::string> paths;
    // One more path than `maxChangedInside` allows, so the list overflows.
    for (std::size_t i = 0; i <= FolderMoves::maxChangedInside; ++i)
        paths.push_back("/h/a/f" + std::to_string(i));
    const std::vector<std::string_view> changed(paths.begin(), paths.end());
    FolderMoves moves;
    moves.moved("/h/a", "/h/b", changed);
    ASSERT_TRUE(moves.origin("/h/b"));
    // An empty origin path means the folder must be read again whole.
    EXPECT_EQ(moves.origin("/h/b")->path, "");
    // Nor does a later rename of it, or of a folder inside it, find an origin.
    moves.moved("/h/b/sub", "/h/s");
    EXPECT_EQ(originPath(moves, "/h/s"), "");
}

} // namespace
} // namespace ulmaro
