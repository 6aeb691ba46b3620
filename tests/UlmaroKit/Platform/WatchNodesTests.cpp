/*
 * Checks WatchNodes against a plain tree model kept in a map. The random test drives link, unlink,
 * setDetached and erase on both, with descriptors that only grow. It compares every answer from
 * time to time through expectSame. It also checks that a path taken at one changes() count still
 * matches the model while that count stays the same. The second test links 50,000 children under
 * one folder and erases it. It then checks that bytesHeld falls below a hundredth of its peak and
 * that the nodes left can still be asked for.
 */
#include "UlmaroKit/Platform/WatchNodes.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

// What the nodes should hold, kept the plain way.
struct Model {
    // A parent of none marks either the root or a node moved away; only a node moved away also has
    // detached set, and its path counts as unknown.
    struct Node {
        int parent = WatchNodes::none;
        std::string name;
        bool detached = false;
    };
    std::map<int, Node> nodes;

    // Scans every node on each call, so erase on a deep subtree is quadratic; that is acceptable
    // at model sizes.
    std::vector<int> childrenOf(int wd) const {
        std::vector<int> out;
        for (const auto& [id, node] : nodes)
            if (node.parent == wd) out.push_back(id);
        return out;
    }
    // Removes the children first, depth first, and collects every id it drops, wd itself included,
    // so the set can be compared whole with what WatchNodes reports.
    void erase(int wd, std::set<int>& removed) {
        for (int child : childrenOf(wd))
            erase(child, removed);
        nodes.erase(wd);
        removed.insert(wd);
    }
    // Climbs parent links and fails at the first detached node, even when that node is an ancestor
    // and not wd itself. The names are gathered leaf first and joined top down.
    bool path(int wd, std::string& out) const {
        std::vector<std::string> parts;
        for (int at = wd;;) {
            const Node& node = nodes.at(at);
            if (node.detached) return false;
            parts.push_back(node.name);
            if (node.parent == WatchNodes::none) break;
            at = node.parent;
        }
        out = parts.back();
        // A slash is added only when the text so far does not end in one: root "/" with "a" and
        // "b" below gives "/a/b", while root "/home/user" with "kept" gives "/home/user/kept".
        for (auto part = parts.rbegin() + 1; part != parts.rend(); ++part)
            out += (out.back() == '/' ? "" : "/") + *part;
        return true;
    }
};

// The ASSERTs here return from this helper only; the caller's loop goes on after a failure.
void expectSame(const WatchNodes& nodes, const Model& model) {
    ASSERT_EQ(nodes.size(), model.nodes.size());
    for (const auto& [wd, node] : model.nodes) {
        ASSERT_TRUE(nodes.contains(wd)) << wd;
        EXPECT_EQ(nodes.parent(wd), node.parent) << wd;
        EXPECT_EQ(nodes.name(wd), node.name) << wd;
        EXPECT_EQ(nodes.isDetached(wd), node.detached) << wd;
        if (node.parent != WatchNodes::none) {
            // The reverse lookup by name must give back the same wd, so the child table has to
            // follow links, renames and erasures.
            EXPECT_EQ(nodes.child(node.parent, node.name), wd);
        }
        std::string expected, actual;
        const bool known = model.path(wd, expected);
        EXPECT_EQ(nodes.path(wd, actual), known) << wd;
        if (known) {
            EXPECT_EQ(actual, expected) << wd;
        }
    }
    // The count must equal the model's size, and every visited wd must be one the model holds.
    std::size_t seen = 0;
    nodes.forEach([&](int wd) {
        EXPECT_TRUE(model.nodes.contains(wd)) << wd;
        ++seen;
    });
    EXPECT_EQ(seen, model.nodes.size());
}

// Folders made, moved away and back, renamed and removed at random, as a busy home's are,
// with the descriptors the kernel hands out (ever growing): every question answered as the
// plain model answers it, through the tables' growth, their deletions and the packing.
TEST(WatchNodes, AnswersAsThePlainTreeThroughChurn) {
    // Fixed seeds make each run repeatable, and SCOPED_TRACE puts the seed into any failure
    // message.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        WatchNodes nodes;
        Model model;
        // Descriptors are never reused: a new folder always takes nextWd, and a folder moved back
        // keeps the wd it had.
        int nextWd = 1;
        nodes.link(nextWd, WatchNodes::none, "/");
        model.nodes[nextWd] = {WatchNodes::none, "/", false};
        ++nextWd;
        auto anyNode = [&] {
            auto it = model.nodes.begin();
            // std::map is ordered, so the same seed picks the same ids in the same order.
            std::advance(it, random() % model.nodes.size());
            return it->first;
        };
        // A path kept as of a count of changes (as the events of one folder keep it) stands
        // while the count does.
        int keptWd = 1;
        std::string kept;
        bool keptKnown = nodes.path(keptWd, kept);
        std::uint64_t keptAsOf = nodes.changes();
        for (int step = 0; step < 20000; ++step) {
            // The path taken at the previous step must still be right if changes() has not moved
            // since. This fails if an operation that alters a path leaves the counter where it
            // was.
            if (nodes.changes() == keptAsOf && model.nodes.contains(keptWd)) {
                std::string now;
                ASSERT_EQ(model.path(keptWd, now), keptKnown) << step;
                if (keptKnown) {
                    ASSERT_EQ(now, kept) << step;
                }
            }
            keptWd = anyNode();
            keptKnown = nodes.path(keptWd, kept);
            keptAsOf = nodes.changes();
            const unsigned what = random() % 100;
            // 55 in 100 steps add a folder. Adding is also forced below three nodes, so removals
            // and moves have something to choose from.
            if (what < 55 || model.nodes.size() < 3) { // a new folder
                const int parent = anyNode();
                if (model.nodes[parent].detached) continue;
                // There are only 40 names, so clashes under one parent are frequent. A clash must
                // resolve to the existing child and link nothing.
                const std::string name = "f" + std::to_string(random() % 40);
                const auto taken =
                    std::find_if(model.nodes.begin(), model.nodes.end(), [&](const auto& n) {
                        return n.second.parent == parent && n.second.name == name;
                    });
                if (taken != model.nodes.end()) {
                    ASSERT_EQ(nodes.child(parent, name), taken->first);
                    continue;
                }
                ASSERT_EQ(nodes.child(parent, name), WatchNodes::none);
                nodes.link(nextWd, parent, name);
                model.nodes[nextWd] = {parent, name, false};
                ++nextWd;
            } else if (what < 75) { // removed with all below it
                const int wd = anyNode();
                // Descriptor 1 is the root. It is never removed or moved.
                if (wd == 1) continue;
                std::set<int> removed, expected;
                nodes.erase(wd, [&](int gone) { removed.insert(gone); });
                model.erase(wd, expected);
                ASSERT_EQ(removed, expected);
            } else if (what < 90) { // moved away
                const int wd = anyNode();
                // A node with no parent is already detached, so it is skipped.
                if (wd == 1 || model.nodes[wd].parent == WatchNodes::none) continue;
                nodes.unlink(wd);
                nodes.setDetached(wd);
                model.nodes[wd].parent = WatchNodes::none;
                model.nodes[wd].detached = true;
            } else { // a folder moved away arrives somewhere, under a new name
                std::vector<int> away;
                for (const auto& [wd, node] : model.nodes)
                    if (node.detached) away.push_back(wd);
                if (away.empty()) continue;
                const int wd = away[random() % away.size()];
                const int parent = anyNode();
                if (model.nodes[parent].detached || parent == wd) continue;
                // Not into its own tree.
                bool inside = false;
                // The walk climbs from the chosen parent toward the top. Reaching wd means the
                // parent lies inside wd's own subtree, and linking there would make a cycle.
                for (int at = parent; at != WatchNodes::none; at = model.nodes[at].parent)
                    inside = inside || at == wd;
                // Including the step number makes the name unique, so it can clash with no "f"
                // name and no earlier move.
                const std::string name = "m" + std::to_string(step);
                if (inside) continue;
                // Linking a detached wd brings it back. Because the model clears detached,
                // expectSame requires link to clear it in WatchNodes too.
                nodes.link(wd, parent, name);
                model.nodes[wd] = {parent, name, false};
            }
            if (step % 997 == 0) expectSame(nodes, model);
        }
        expectSame(nodes, model);
    }
}

// A large tree let go of gives its memory back: the array, the names and the tables are
// packed once most of them are unused.
TEST(WatchNodes, PacksAwayWhatALargeRemovalLeft) {
    WatchNodes nodes;
    // The root name has no trailing slash, so the expected path "/home/user/kept" needs one added
    // between the parts.
    nodes.link(1, WatchNodes::none, "/home/user");
    nodes.link(2, 1, "kept");
    nodes.link(3, 1, "build");
    int wd = 4;
    // Descriptors 4 to 50003 all go under "build" (wd 3).
    for (int i = 0; i < 50000; ++i, ++wd)
        nodes.link(wd, 3, "object-folder-" + std::to_string(i));
    const std::size_t large = nodes.bytesHeld();
    std::size_t removed = 0;
    nodes.erase(3, [&](int) { ++removed; });
    // That is 50,000 children plus the "build" folder itself.
    EXPECT_EQ(removed, 50001u);
    EXPECT_EQ(nodes.size(), 2u);
    // The bytes held after the removal must be below 1% of the peak, so packing has to have
    // happened.
    EXPECT_LT(nodes.bytesHeld() * 100, large);
    std::string path;
    ASSERT_TRUE(nodes.path(2, path));
    EXPECT_EQ(path, "/home/user/kept");
    EXPECT_EQ(nodes.child(1, "kept"), 2);
    EXPECT_EQ(nodes.child(1, "build"), WatchNodes::none);
}

} // namespace
} // namespace ulmaro
