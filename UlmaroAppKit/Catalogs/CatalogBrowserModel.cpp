/*
 * Keeps the selected catalog, the trail of opened folder records and the listed items as
 * observable values, and builds the listing from the selected entry's index store through a
 * ChildrenIndex made once per store object. `select`, `open`, `goUp`, `goTo` and `reveal` change
 * the trail and the highlight, then call `reloadItems`. That method lists the children of the
 * trail's last folder, or of the root record (or the parentless records) when the trail is empty.
 * `libraryChanged` keeps the trail unless the store object was replaced, and `path` moves a
 * record's stored path from the recorded root to the current one.
 */
#include "UlmaroAppKit/Catalogs/CatalogBrowserModel.h"

#include "UlmaroAppKit/Text/NaturalCompare.h"
#include "UlmaroAppKit/Text/TextFormat.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace ulmaro {
namespace {

// The cap for `sizeText`, as an unsigned value so it can be compared with byte counts.
constexpr std::uint64_t largestSigned = std::numeric_limits<std::int64_t>::max();

// Empty parts are dropped: "/a//b/" gives {"a", "b"}. The views point into the caller's string,
// which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

bool hasDotComponent(std::string_view path) {
    for (const std::string_view part : components(path))
        if (part == "." || part == "..") return true;
    return false;
}

// "/" stands for the empty root, so that a path's own leading "/" is the separator.
std::string rootText(std::string root) {
    // Example: with root "/" the base becomes "", so "/x" still passes the "starts with the base,
    // then '/'" checks.
    return root == "/" ? std::string() : root;
}

bool isInside(std::string_view path, std::string_view root) {
    // The '/' after the root keeps "/mnt/ab" from counting as inside "/mnt/a".
    return path == root || (path.starts_with(root) && path.substr(root.size()).starts_with('/'));
}

} // namespace

CatalogBrowserModel::CatalogBrowserModel(CatalogLibrary& library) : library_(library) {}

const CatalogEntry* CatalogBrowserModel::selectedEntry() const {
    return selectedID.get() ? library_.entry(*selectedID.get()) : nullptr;
}

void CatalogBrowserModel::select(const std::optional<std::string>& catalogID) {
    selectedID.set(catalogID);
    // The trail and highlight are cleared before the children index is rebuilt, because the old
    // record ids may belong to another store.
    trail.set({});
    highlighted.set(std::nullopt);
    rebuildChildren();
    // `reloadItems` reads `children_`, so it must run after `rebuildChildren`.
    reloadItems();
}

void CatalogBrowserModel::open(const Item& item) {
    if (!item.isDirectory) return;
    // Copied, extended and set as a whole, so observers of `trail` see one change.
    std::vector<std::uint32_t> opened = trail.get();
    opened.push_back(item.id);
    trail.set(std::move(opened));
    highlighted.set(std::nullopt);
    reloadItems();
}

void CatalogBrowserModel::goUp() {
    if (trail.get().empty()) return;
    std::vector<std::uint32_t> up = trail.get();
    const std::uint32_t left = up.back();
    up.pop_back();
    trail.set(std::move(up));
    // The folder just left becomes the highlighted item of its parent's listing.
    highlighted.set(left);
    reloadItems();
}

void CatalogBrowserModel::goTo(int depth) {
    std::vector<std::uint32_t> kept = trail.get();
    // Example: depth -3 keeps nothing, and depth 10 on a trail of 2 keeps both, since the clamp
    // stops `resize` from growing the trail.
    kept.resize(static_cast<std::size_t>(
        std::clamp<std::int64_t>(depth, 0, static_cast<std::int64_t>(kept.size()))));
    trail.set(std::move(kept));
    highlighted.set(std::nullopt);
    reloadItems();
}

std::vector<std::string> CatalogBrowserModel::breadcrumb() const {
    const CatalogEntry* entry = selectedEntry();
    if (!entry) return {};
    std::vector<std::string> crumbs{repairUtf8(entry->info.name)};
    if (!entry->store) return crumbs;
    for (const std::uint32_t id : trail.get())
        if (id < entry->store->count()) crumbs.push_back(entry->store->name(id));
    return crumbs;
}

void CatalogBrowserModel::rebuildChildren() {
    const CatalogEntry* entry = selectedEntry();
    if (!entry || !entry->store) {
        children_.reset();
        childrenStore_.reset();
        return;
    }
    // Pointer identity decides reuse: the same store object keeps its index, and a new object with
    // equal contents gets a new one.
    if (childrenStore_ == entry->store) return;
    children_ = std::make_shared<const ChildrenIndex>(*entry->store);
    childrenStore_ = entry->store;
}

std::vector<std::uint32_t>
CatalogBrowserModel::childrenOf(std::optional<std::uint32_t> folder) const {
    // Requires a built `children_`; every caller checks that first.
    return folder ? children_->children(*folder) : children_->roots;
}

std::vector<CatalogBrowserModel::Item>
CatalogBrowserModel::sortedItems(const IndexStore& store, std::span<const std::uint32_t> children) {
    // The natural sort key is computed once per item rather than in each comparison.
    struct Keyed {
        std::uint32_t id;
        bool isDirectory;
        std::string key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(children.size());
    for (const std::uint32_t id : children) {
        if (id >= store.count()) continue;
        keyed.push_back({id, store[id].flags.contains(RecordFlags::isDirectory),
                         naturalSortKey(store.nameBytes(id))});
    }
    // Folders first; names that compare equal keep the children's (record) order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // A folder sorts before a file whatever their names are.
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return a.key < b.key;
    });
    std::vector<Item> items;
    items.reserve(keyed.size());
    for (const Keyed& k : keyed) {
        const FileRecord& record = store[k.id];
        items.push_back({k.id, store.name(k.id), k.isDirectory, record.size, record.mtime});
    }
    return items;
}

void CatalogBrowserModel::reloadItems() {
    const CatalogEntry* entry = selectedEntry();
    // Remembered so that `libraryChanged` can reload when only the drive's presence changes.
    shownOnline_ = entry && entry->isOnline();
    if (!entry || !entry->store || !children_) {
        items.set({});
        return;
    }
    const IndexStore& store = *entry->store;
    std::optional<std::uint32_t> folder =
        trail.get().empty() ? entry->info.rootRecordID : std::optional(trail.get().back());
    // An id that no longer fits the store gives an empty listing rather than a read past its end.
    if (folder && *folder >= store.count()) {
        items.set({});
        return;
    }
    items.set(sortedItems(store, childrenOf(folder)));
}

void CatalogBrowserModel::reveal(const std::string& fullPath, const std::string& catalogID) {
    const std::string_view path = fullPath;
    // `select` resets the trail, clears the highlight and builds the children index that the walk
    // below needs.
    select(catalogID);
    const CatalogEntry* entry = selectedEntry();
    if (!entry || !entry->store || !children_) return;
    const IndexStore& store = *entry->store;
    auto find = [&](std::span<const std::uint32_t> candidates, std::string_view name) {
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](std::uint32_t id) {
            // Raw name bytes are compared, not the repaired text that is shown.
            return id < store.count() && store.nameBytes(id) == name;
        });
        return it == candidates.end() ? std::nullopt : std::optional(*it);
    };

    std::vector<std::uint32_t> walked;
    std::optional<std::uint32_t> folder = entry->info.rootRecordID;
    std::vector<std::string_view> parts;
    const std::string recordedOrCurrent = entry->currentRoot.value_or(entry->info.rootPath());
    if (recordedOrCurrent.empty()) {
        // No recorded root, as for an imported list: the path begins with a root record's
        // own (path-like) name.
        std::optional<std::uint32_t> root;
        // The first root record whose name is the whole path, or a prefix of it ending at a '/',
        // is taken.
        for (const std::uint32_t id : children_->roots) {
            if (id >= store.count()) continue;
            const std::string_view name = store.nameBytes(id);
            if (path == name ||
                (path.starts_with(name) && path.substr(name.size()).starts_with('/'))) {
                root = id;
                break;
            }
        }
        if (!root) return;
        // The path names the root record itself, so it is highlighted at the top level with an
        // empty trail.
        if (path == store.nameBytes(*root)) {
            highlighted.set(*root);
            reloadItems();
            return;
        }
        if (!store[*root].flags.contains(RecordFlags::isDirectory)) return;
        walked.push_back(*root);
        folder = *root;
        // The extra 1 skips the '/' that follows the root's name.
        parts = components(path.substr(store.nameBytes(*root).size() + 1));
    } else {
        const std::string base = rootText(recordedOrCurrent);
        // Example: base "/mnt/disk" and path "/mnt/disk/a/b" give parts {"a", "b"}; a path equal
        // to the base fails the '/' check, leaving the plain root listing.
        if (!path.starts_with(base) || !path.substr(base.size()).starts_with('/')) return;
        parts = components(path.substr(base.size() + 1));
    }

    // The walk stops at the first missing component, or at a file in the middle of the path.
    // Folders opened up to then stay in the trail, and only a found last component is highlighted.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<std::uint32_t> found = find(childrenOf(folder), parts[i]);
        if (!found) break;
        if (i + 1 == parts.size()) {
            highlighted.set(*found);
            break;
        }
        if (!store[*found].flags.contains(RecordFlags::isDirectory)) break;
        walked.push_back(*found);
        folder = *found;
    }
    trail.set(std::move(walked));
    reloadItems();
}

void CatalogBrowserModel::libraryChanged() {
    if (!selectedID.get()) return;
    if (!selectedEntry()) {
        select(std::nullopt);
        return;
    }
    // Taken before `rebuildChildren` may replace the store.
    const std::shared_ptr<const IndexStore> oldStore = childrenStore_;
    const bool wasOnline = shownOnline_;
    rebuildChildren();
    // A new store object may give the trail's ids to other records, so the view goes back to the
    // root.
    if (childrenStore_ != oldStore) {
        trail.set({});
        highlighted.set(std::nullopt);
        reloadItems();
    } else if (selectedEntry()->isOnline() != wasOnline) {
        reloadItems();
    }
}

std::optional<std::string> CatalogBrowserModel::path(const Item& item) const {
    const CatalogEntry* entry = selectedEntry();
    if (!entry || !entry->store || item.id >= entry->store->count()) return std::nullopt;
    // Built from the raw stored bytes, so the result can be opened even when a name is not valid
    // UTF-8.
    std::optional<std::string> stored = PathResolver(*entry->store).rawAbsolutePath(item.id);
    if (!stored) return std::nullopt;
    const std::string recorded = rootText(entry->info.rootPath());
    // Imported lists (efu) skip the root and dot checks, since their paths need not lie under a
    // recorded root.
    if (entry->info.kind != CatalogInfo::Kind::efu &&
        (!isInside(*stored, recorded) || hasDotComponent(*stored)))
        return std::nullopt;
    if (!entry->currentRoot) return stored;
    const std::string current = rootText(*entry->currentRoot);
    if (current == recorded || !isInside(*stored, recorded)) return stored;
    // Example: recorded "/media/old", current "/media/new", stored "/media/old/a" gives
    // "/media/new/a". With current "/" and stored equal to the recorded root, the empty result
    // becomes "/".
    std::string moved = current + stored->substr(recorded.size());
    return moved.empty() ? std::string("/") : moved;
}

std::string CatalogBrowserModel::status(const CatalogEntry& entry) {
    // A damaged or missing-folder state is shown before anything else.
    switch (entry.health.kind) {
    case CatalogEntry::Health::Kind::damaged:
        return "Damaged";
    case CatalogEntry::Health::Kind::folderMissing:
        return "Folder missing";
    case CatalogEntry::Health::Kind::ok:
        break;
    }
    if (entry.info.kind == CatalogInfo::Kind::efu) return "Imported file list";
    return entry.isOnline() ? "Connected" : "Offline";
}

std::vector<CatalogBrowserModel::InfoLine>
CatalogBrowserModel::infoLines(const CatalogEntry& entry) {
    const CatalogInfo& info = entry.info;
    auto bytes = [](std::int64_t value) {
        // Negative counts show as 0 bytes.
        return formatByteCount(static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0)));
    };
    auto date = [](const std::optional<CatalogInfo::Date>& when) {
        return when ? formatDateTime(*when) : std::string("Never");
    };
    std::vector<InfoLine> lines{{"Status", status(entry)}};
    if (info.capacityBytes) lines.push_back({"Capacity", bytes(*info.capacityBytes)});
    if (info.freeBytes) lines.push_back({"Free", bytes(*info.freeBytes)});
    lines.push_back({"Files", formatCount(info.fileCount)});
    lines.push_back({"Folders", formatCount(info.folderCount)});
    lines.push_back({"Total size", sizeText(info.totalBytes)});
    lines.push_back({"Last connected", date(info.lastConnected)});
    lines.push_back({"Last catalogued", date(info.lastCatalogued)});
    lines.push_back({"Location", repairUtf8(entry.currentRoot.value_or(info.rootPath()))});
    return lines;
}

std::string CatalogBrowserModel::sizeText(std::uint64_t bytes) {
    return formatByteCount(std::min(bytes, largestSigned));
}

std::string CatalogBrowserModel::dateText(std::uint32_t seconds) {
    // A time of 0 gives empty text rather than a date.
    if (seconds == 0) return {};
    return formatDateTime(WallTime(std::chrono::seconds(seconds)));
}

} // namespace ulmaro
