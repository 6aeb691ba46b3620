#include "UlmaroAppKit/Search/ShadowedRecords.h"

#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulmaro {
namespace {

// Finds main records by path, reading only the folders on the way: each folder's names are
// put in a table the first time a path passes through it.
class PathFinder {
public:
    PathFinder(const IndexStore& main, const ChildrenTable& children)
        : main_(main), children_(children), resolver_(main) {
        for (const std::uint32_t root : children.roots()) {
            if (main.records()[root].flags.contains(RecordFlags::deleted)) continue;
            if (auto path = resolver_.rawAbsolutePath(root)) roots_.emplace_back(*path, root);
        }
    }

    std::optional<std::uint32_t> find(std::string_view path) {
        // A burst's gone files share few folders: each folder is walked to once.
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size() ||
            isRoot(path))
            return fromRoots(path);
        auto [it, made] = foundFolders_.try_emplace(std::string(path.substr(0, slash)));
        if (made) it->second = fromRoots(it->first);
        if (!it->second) return std::nullopt;
        if (auto found = child(*it->second, path.substr(slash + 1))) return found;
        // Nested roots: another may hold the path.
        return roots_.size() > 1 ? fromRoots(path) : std::nullopt;
    }

    std::optional<std::uint32_t> fromRoots(std::string_view path) {
        for (const auto& [rootPath, root] : roots_) {
            std::string_view rest;
            if (path == rootPath) return root;
            if (rootPath == "/")
                rest = path.substr(1);
            else if (path.starts_with(rootPath) && path.size() > rootPath.size() &&
                     path[rootPath.size()] == '/')
                rest = path.substr(rootPath.size() + 1);
            else
                continue;
            if (auto found = descend(root, rest)) return found;
        }
        return std::nullopt;
    }

    void addSubtree(std::uint32_t id, std::vector<std::uint32_t>& into) const {
        std::vector<std::uint32_t> stack{id};
        while (!stack.empty()) {
            const std::uint32_t at = stack.back();
            stack.pop_back();
            into.push_back(at);
            if (!main_[at].flags.contains(RecordFlags::isDirectory)) continue;
            for (const std::uint32_t child : children_.entries(at))
                if (!main_[child].flags.contains(RecordFlags::deleted)) stack.push_back(child);
        }
    }

    /// The child of `folder` named `name`.
    std::optional<std::uint32_t> child(std::uint32_t folder, std::string_view name) {
        const ChildrenTable::Entries entries = children_.entries(folder);
        std::optional<std::uint32_t> found;
        // Most folders hold few names: comparing them costs less than a table.
        if (entries.size() <= smallFolder) {
            for (const std::uint32_t id : entries)
                if (!found && live(id) && main_.nameBytes(id) == name) found = id;
            return found;
        }
        auto [it, made] = folders_.try_emplace(folder);
        if (made)
            for (const std::uint32_t id : entries)
                if (live(id)) it->second.emplace(main_.nameBytes(id), id);
        const auto at = it->second.find(name);
        if (at == it->second.end()) return std::nullopt;
        return at->second;
    }

private:
    static constexpr std::uint32_t smallFolder = 32;

    bool live(std::uint32_t id) const { return !main_[id].flags.contains(RecordFlags::deleted); }
    bool isRoot(std::string_view path) const {
        return std::ranges::any_of(roots_, [&](const auto& root) { return root.first == path; });
    }

    std::optional<std::uint32_t> descend(std::uint32_t id, std::string_view rest) {
        while (!rest.empty()) {
            const std::size_t slash = std::min(rest.find('/'), rest.size());
            const std::string_view name = rest.substr(0, slash);
            rest = slash < rest.size() ? rest.substr(slash + 1) : std::string_view{};
            if (name.empty()) continue;
            const auto found = child(id, name);
            if (!found) return std::nullopt;
            id = *found;
        }
        return id;
    }

    const IndexStore& main_;
    const ChildrenTable& children_;
    PathResolver resolver_;
    std::vector<std::pair<std::string, std::uint32_t>> roots_;
    std::unordered_map<std::uint32_t, std::unordered_map<std::string_view, std::uint32_t>> folders_;
    std::unordered_map<std::string, std::optional<std::uint32_t>> foundFolders_;
};

// The removed paths as a tree of their components, so that a record's place among them
// follows from its folder's and its own name.
class RemovedFolders {
public:
    static constexpr std::uint32_t off = 0xFFFFFFFF;

    explicit RemovedFolders(std::vector<std::string> paths) : paths_(std::move(paths)) {
        nodes_.emplace_back();
        for (const std::string& path : paths_) {
            std::uint32_t at = 0;
            forEachName(path, [&](std::string_view name) {
                auto [it, made] = nodes_[at].children.try_emplace(name, 0);
                if (made) {
                    it->second = static_cast<std::uint32_t>(nodes_.size());
                    nodes_.emplace_back();
                }
                at = it->second;
                return true;
            });
            nodes_[at].removed = true;
        }
    }

    std::uint32_t child(std::uint32_t node, std::string_view name) const {
        if (node == off) return off;
        const auto& children = nodes_[node].children;
        const auto found = children.find(name);
        return found == children.end() ? off : found->second;
    }
    /// Where the absolute `path` stands: off when it leads to no removed path.
    std::uint32_t find(std::string_view path) const {
        std::uint32_t at = 0;
        forEachName(path, [&](std::string_view name) { return (at = child(at, name)) != off; });
        return at;
    }
    bool isRemoved(std::uint32_t node) const { return node != off && nodes_[node].removed; }

private:
    struct Node {
        std::unordered_map<std::string_view, std::uint32_t> children;
        bool removed = false;
    };

    template <class Visit>
    static void forEachName(std::string_view path, Visit&& visit) {
        while (!path.empty()) {
            const std::size_t slash = std::min(path.find('/'), path.size());
            if (slash > 0 && !visit(path.substr(0, slash))) return;
            path.remove_prefix(std::min(slash + 1, path.size()));
        }
    }

    std::vector<std::string> paths_; // what the nodes' names view
    std::vector<Node> nodes_;
};

} // namespace

ShadowedRecords ShadowedRecords::find(const std::shared_ptr<const IndexStore>& main,
                                      const IndexStore* delta, const RemovedPaths* removed,
                                      const RemovedPaths* replaced) {
    ShadowedRecords found;
    const bool anyRemoved = removed && !removed->empty();
    const bool anyReplaced = replaced && !replaced->empty();
    if (!main || ((!delta || delta->count() == 0) && !anyRemoved && !anyReplaced)) return found;
    // The main index's table is made once and kept with it: an engine made for each batch
    // pays for the batch, not for a pass over the main index.
    const std::shared_ptr<const ChildrenTable> children = ChildrenTable::of(main);
    PathFinder finder(*main, *children);
    if (delta) {
        // The delta lists a folder before what it holds, so each record's main counterpart
        // is found from its folder's, and whether a removed path hides it from its folder's
        // answer: only the removed paths themselves are looked up in the delta, never each
        // record's path written out (a carried listing holds many).
        constexpr std::uint32_t none = 0xFFFFFFFF;
        std::vector<std::uint32_t> inMain(delta->count(), none);
        std::vector<bool> hidden;
        // Where each record's path stands among the removed paths' folders: a record off
        // them costs nothing more.
        std::vector<std::uint32_t> onTheWay;
        std::optional<RemovedFolders> removedFolders;
        if (anyRemoved) {
            hidden.assign(delta->count(), false);
            onTheWay.assign(delta->count(), RemovedFolders::off);
            removedFolders.emplace(removed->list());
        }
        const PathResolver paths(*delta);
        for (std::uint32_t id = 0; id < delta->count(); ++id) {
            const std::uint32_t parent = (*delta)[id].parentID;
            const bool inOrder = parent != FileRecord::rootParentID && parent < id;
            std::optional<std::string> path;
            if (!inOrder) path = paths.rawAbsolutePath(id);
            if (anyRemoved) {
                std::uint32_t at = RemovedFolders::off;
                bool hides = false;
                if (inOrder) {
                    hides = hidden[parent];
                    if (!hides) at = removedFolders->child(onTheWay[parent], delta->nameBytes(id));
                } else if (path) {
                    hides = removed->hides(*path);
                    if (!hides) at = removedFolders->find(*path);
                }
                hides = hides || removedFolders->isRemoved(at);
                onTheWay[id] = hides ? RemovedFolders::off : at;
                hidden[id] = hides;
                if (hides) found.delta_.push_back(id);
            }
            std::optional<std::uint32_t> record;
            if (inOrder)
                record = inMain[parent] == none
                             ? std::nullopt
                             : finder.child(inMain[parent], delta->nameBytes(id));
            else if (path)
                record = finder.find(*path);
            if (!record) continue;
            inMain[id] = *record;
            found.main_.push_back(*record);
        }
    }
    for (const RemovedPaths* paths : {removed, replaced})
        if (paths != nullptr)
            for (const std::string& path : paths->list())
                if (const auto record = finder.find(path)) finder.addSubtree(*record, found.main_);
    std::ranges::sort(found.main_);
    found.main_.erase(std::unique(found.main_.begin(), found.main_.end()), found.main_.end());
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
