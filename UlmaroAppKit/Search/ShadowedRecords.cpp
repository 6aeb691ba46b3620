#include "UlmaroAppKit/Search/ShadowedRecords.h"

#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace ulmaro {
namespace {

// The wanted paths as a tree of names, so that the walk compares a record's name with the
// few its folder leads to, and builds no path.
struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
    bool wanted = false;
    bool removed = false;

    Node& add(std::string_view path) {
        Node* node = this;
        std::size_t from = 0;
        while (from < path.size()) {
            std::size_t slash = path.find('/', from);
            if (slash == std::string_view::npos) slash = path.size();
            if (slash > from) {
                auto& child = node->children[std::string(path.substr(from, slash - from))];
                if (!child) child = std::make_unique<Node>();
                node = child.get();
            }
            from = slash + 1;
        }
        return *node;
    }
};

} // namespace

ShadowedRecords ShadowedRecords::find(const IndexStore& main, const IndexStore* delta,
                                      const RemovedPaths* removed) {
    ShadowedRecords found;
    Node root;
    if (delta) {
        const PathResolver paths(*delta);
        for (std::uint32_t id = 0; id < delta->count(); ++id) {
            const auto path = paths.rawAbsolutePath(id);
            if (!path) continue;
            if (removed && removed->hides(*path)) found.delta_.push_back(id);
            root.add(*path).wanted = true;
        }
    }
    if (removed)
        for (const std::string& path : removed->list()) {
            Node& node = root.add(path);
            node.wanted = node.removed = true;
        }
    if (root.children.empty()) return found;

    // Per record, two bits: on the way to a wanted path (its node kept in `nodes`), and at
    // or under a removed path.
    const std::size_t count = main.count();
    std::vector<bool> onWay(count), underRemoved(count);
    std::unordered_map<std::uint32_t, const Node*> nodes;
    const PathResolver resolver(main);
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::uint32_t parent = main[id].parentID;
        const Node* node = nullptr;
        if (parent == FileRecord::rootParentID) {
            const auto path = resolver.rawAbsolutePath(id);
            if (!path) continue;
            node = &root;
            for (std::size_t from = 1; node && from < path->size();) {
                std::size_t slash = std::min(path->find('/', from), path->size());
                const auto it =
                    node->children.find(std::string_view(*path).substr(from, slash - from));
                node = it == node->children.end() ? nullptr : it->second.get();
                from = slash + 1;
            }
            if (!node) continue;
        } else {
            if (parent >= id) continue;
            if (underRemoved[parent]) {
                underRemoved[id] = true;
                found.main_.push_back(id);
                continue;
            }
            if (!onWay[parent]) continue;
            const auto& children = nodes[parent]->children;
            const auto it = children.find(main.nameBytes(id));
            if (it == children.end()) continue;
            node = it->second.get();
        }
        if (node->wanted) found.main_.push_back(id);
        if (node->removed) {
            underRemoved[id] = true;
        } else if (!node->children.empty()) {
            onWay[id] = true;
            nodes.emplace(id, node);
        }
    }
    return found;
}

std::int64_t ShadowedRecords::among(const std::vector<std::uint32_t>& ids,
                                    std::span<const Match> matches) {
    std::int64_t shadowed = 0;
    const auto byID = [](const Match& match, std::uint32_t id) { return match.id < id; };
    for (const std::uint32_t id : ids) {
        const auto at = std::lower_bound(matches.begin(), matches.end(), id, byID);
        if (at != matches.end() && at->id == id) ++shadowed;
    }
    return shadowed;
}

} // namespace ulmaro
