#include "UlmaroAppKit/Search/ShadowedRecords.h"

#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroKit/Catalogs/ChildrenIndex.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Index/StoreShared.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulmaro {
namespace {

// Each main index's folder lists, shared by the look-ups that run at once and dropped with
// the last of them: held for good they would cost the idle process 8 bytes a record.
StoreShared<ChildrenIndex>& sharedChildren() {
    static auto* children =
        new StoreShared<ChildrenIndex>; // never destroyed: engines may outlive statics
    return *children;
}

// Finds main records by path, reading only the folders on the way: each folder's names are
// put in a table the first time a path passes through it.
class PathFinder {
public:
    PathFinder(const IndexStore& main, const ChildrenIndex& children)
        : main_(main), children_(children), resolver_(main) {
        for (const std::uint32_t root : children.roots)
            if (auto path = resolver_.rawAbsolutePath(root)) roots_.emplace_back(*path, root);
    }

    std::optional<std::uint32_t> find(std::string_view path) {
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
            if (std::uint64_t{at} + 1 >= children_.start.size()) continue;
            for (std::uint32_t i = children_.start[at]; i < children_.start[at + 1]; ++i)
                stack.push_back(children_.ids[i]);
        }
    }

    /// The child of `folder` named `name`.
    std::optional<std::uint32_t> child(std::uint32_t folder, std::string_view name) {
        if (std::uint64_t{folder} + 1 >= children_.start.size()) return std::nullopt;
        const std::uint32_t from = children_.start[folder], to = children_.start[folder + 1];
        // Most folders hold few names: comparing them costs less than a table.
        if (to - from <= smallFolder) {
            for (std::uint32_t i = from; i < to; ++i)
                if (main_.nameBytes(children_.ids[i]) == name) return children_.ids[i];
            return std::nullopt;
        }
        auto [it, made] = folders_.try_emplace(folder);
        if (made)
            for (std::uint32_t i = from; i < to; ++i)
                it->second.emplace(main_.nameBytes(children_.ids[i]), children_.ids[i]);
        const auto found = it->second.find(name);
        if (found == it->second.end()) return std::nullopt;
        return found->second;
    }

private:
    static constexpr std::uint32_t smallFolder = 32;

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
    const ChildrenIndex& children_;
    PathResolver resolver_;
    std::vector<std::pair<std::string, std::uint32_t>> roots_;
    std::unordered_map<std::uint32_t, std::unordered_map<std::string_view, std::uint32_t>> folders_;
};

} // namespace

ShadowedRecords ShadowedRecords::find(const std::shared_ptr<const IndexStore>& main,
                                      const IndexStore* delta, const RemovedPaths* removed,
                                      const RemovedPaths* replaced) {
    ShadowedRecords found;
    const bool anyRemoved = removed && !removed->empty();
    const bool anyReplaced = replaced && !replaced->empty();
    if (!main || ((!delta || delta->count() == 0) && !anyRemoved && !anyReplaced)) return found;
    std::shared_ptr<const ChildrenIndex> children = sharedChildren().find(main.get());
    if (!children) {
        children = std::make_shared<const ChildrenIndex>(*main);
        sharedChildren().add(main, children);
    }
    PathFinder finder(*main, *children);
    if (delta) {
        // The delta lists a folder before what it holds, so each record's main counterpart
        // is found from its folder's.
        constexpr std::uint32_t none = 0xFFFFFFFF;
        std::vector<std::uint32_t> inMain(delta->count(), none);
        const PathResolver paths(*delta);
        for (std::uint32_t id = 0; id < delta->count(); ++id) {
            const std::uint32_t parent = (*delta)[id].parentID;
            std::optional<std::string> path;
            if (anyRemoved || parent == FileRecord::rootParentID || parent >= id)
                path = paths.rawAbsolutePath(id);
            if (anyRemoved && path && removed->hides(*path)) found.delta_.push_back(id);
            std::optional<std::uint32_t> record;
            if (parent != FileRecord::rootParentID && parent < id)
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
