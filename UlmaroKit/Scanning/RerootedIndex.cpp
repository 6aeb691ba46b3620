/*
 * Builds a new index from a held one as if given folders had been moved or renamed, without
 * rescanning. Each move's source and destination parent are resolved to records, what a
 * destination held is dropped with its subtree, and the records are laid out parents first under
 * new IDs. Names, the app and hidden flags are then rewritten, and the dates of every touched
 * folder are read again from disk. Any move that cannot be placed makes the whole result empty.
 */
#include "UlmaroKit/Scanning/RerootedIndex.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Scanning/AppRule.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulmaro {
namespace {

// The parent ID of a top record, reused to mean "no record" in the tables below.
constexpr std::uint32_t noRecord = FileRecord::rootParentID;

bool holdsPath(std::string_view path, std::string_view folder) {
    // "/a" holds "/a" and "/a/x" but not "/ab"; "/" holds every absolute path.
    return path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

// Folder and last name of a path; the folder of a top-level name is "/".
std::pair<std::string_view, std::string_view> folderAndName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // A path with no slash has no folder; the empty name it yields makes `RerootedIndex::of`
    // refuse the move. "/x" gives ("/", "x").
    if (slash == std::string_view::npos) return {{}, {}};
    return {slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Where the index holds what lies at `path` now: through the deepest move whose destination
// holds it, else the path itself. None when what the index holds there moved away since.
std::optional<std::string> heldPath(std::string_view path,
                                    std::span<const RerootedIndex::Move> moves) {
    const RerootedIndex::Move* through = nullptr;
    // The longest destination wins; with moves "/a"→"/b" and "/b/c"→"/d", "/d/e" goes through the
    // second.
    for (const auto& move : moves)
        if (holdsPath(path, move.to) && (!through || move.to.size() > through->to.size()))
            through = &move;
    std::string held(path);
    if (through) held = through->from + std::string(path.substr(through->to.size()));
    // E.g. with the move "/a"→"/b", "/b/c" resolves to "/a/c", while "/a/c" itself has no source
    // in the index (it moved away) and gives none. A source is checked only when it is deeper than
    // the chosen move's own source.
    for (const auto& move : moves)
        if (holdsPath(held, move.from) && (!through || move.from.size() > through->from.size()))
            return std::nullopt;
    return held;
}

EntryKind recordKind(const FileRecord& record) {
    // The directory flag is checked first, so a record flagged both directory and symlink counts
    // as a directory.
    if (record.flags.contains(RecordFlags::isDirectory)) return EntryKind::directory;
    if (record.flags.contains(RecordFlags::isSymlink)) return EntryKind::symbolicLink;
    return EntryKind::regularFile;
}

std::uint32_t dateSeconds(std::int64_t seconds) {
    // Negative seconds become 0 and seconds past the 32-bit range become its maximum.
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::string builtPath(const IndexBuilder& builder, std::uint32_t id) {
    std::vector<std::string_view> names;
    // Walks parents up to the top record; empty names, such as the top record's, add no part, so
    // the top alone is "/".
    for (; id != noRecord; id = builder.records[id].parentID)
        names.push_back(builder.nameBytes(id));
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        if (!name->empty()) path.append("/").append(*name);
    return path.empty() ? "/" : path;
}

// The records kept, parents first: in the index's own order where every parent still comes
// first in it (a rename in place, a swap), else level by level, each folder's entries
// together. What was replaced is left out with everything below it.
std::vector<std::uint32_t> layout(const std::vector<std::uint32_t>& parents,
                                  const std::vector<bool>& replaced) {
    const auto n = static_cast<std::uint32_t>(parents.size());
    std::vector<std::uint32_t> order;
    order.reserve(n);
    bool parentsFirst = true;
    // The fast path needs every record's parent at a lower ID, which also rules out cycles.
    for (std::uint32_t id = 0; id < n && parentsFirst; ++id)
        parentsFirst = parents[id] == noRecord || parents[id] < id;
    if (parentsFirst) {
        std::vector<bool> kept(n, false);
        // A record is kept only when its parent was kept, so everything below a replaced record is
        // dropped too.
        for (std::uint32_t id = 0; id < n; ++id)
            if (!replaced[id] && (parents[id] == noRecord || kept[parents[id]])) {
                kept[id] = true;
                order.push_back(id);
            }
        return order;
    }
    std::vector<std::uint32_t> offsets(n + 1, 0);
    auto isChild = [&](std::uint32_t id) { return parents[id] < n && !replaced[id]; };
    // A counting sort groups children by parent: counts, then prefix sums give each parent's range
    // in `childIDs`.
    for (std::uint32_t id = 0; id < n; ++id)
        if (isChild(id)) ++offsets[parents[id]];
    for (std::size_t i = 1; i <= n; ++i)
        offsets[i] += offsets[i - 1];
    std::vector<std::uint32_t> childIDs(offsets[n]);
    // Filling from the highest ID down leaves each parent's children in ascending ID order, with
    // `offsets[p]` ending at the range's start.
    for (std::uint32_t id = n; id-- > 0;)
        if (isChild(id)) childIDs[--offsets[parents[id]]] = id;
    for (std::uint32_t id = 0; id < n; ++id)
        if (parents[id] == noRecord) order.push_back(id);
    // Breadth first from the top records; a record on a parent cycle, such as a folder moved into
    // itself, is never reached.
    for (std::size_t k = 0; k < order.size(); ++k)
        for (std::uint32_t i = offsets[order[k]]; i < offsets[order[k] + 1]; ++i)
            order.push_back(childIDs[i]);
    return order;
}

// One resolved move: the moved folder's record, its parent before and after, and its new last name
// (viewing the move's `to` string).
struct PlacedMove {
    std::uint32_t folder;
    std::uint32_t oldParent;
    std::uint32_t newParent;
    std::string_view name;
};

} // namespace

std::optional<IndexBuilder> RerootedIndex::of(const std::shared_ptr<const IndexStore>& held,
                                              std::span<const Move> moves) {
    // `held` must not be null: it is dereferenced at once.
    const IndexStore& store = *held;
    const std::span<const FileRecord> records = store.recordSpan();
    const std::size_t n = records.size();
    // The index's own table, which the listing that found the folder too large made already.
    const auto children = ChildrenTable::of(held);
    auto recordAt = [&](std::string_view path) { return children->recordAt(store, path); };
    auto isFolder = [&](std::uint32_t id) {
        return id < n && records[id].flags.contains(RecordFlags::isDirectory);
    };

    std::vector<PlacedMove> placed;
    std::unordered_set<std::uint32_t> movedFolders;
    for (const Move& move : moves) {
        const std::uint32_t folder = recordAt(move.from);
        const auto [toFolder, toName] = folderAndName(move.to);
        // The source must be a folder other than the top record, and the destination must end in a
        // name.
        if (!isFolder(folder) || records[folder].parentID == noRecord || toName.empty()) return {};
        // The destination's parent is resolved through the other moves, so a move into a folder
        // moved in the same batch lands in that folder's record.
        const auto parentPath = heldPath(toFolder, moves);
        const std::uint32_t newParent = parentPath ? recordAt(*parentPath) : noRecord;
        // The destination must be a folder present in the index, and no folder may be moved twice.
        if (!isFolder(newParent) || !movedFolders.insert(folder).second) return {};
        placed.push_back({folder, records[folder].parentID, newParent, toName});
    }
    // What a destination held is gone, unless it moved away itself (a swap).
    std::unordered_set<std::uint32_t> replaced;
    // A record already named like the destination under its new parent is overwritten, unless it
    // is itself moved (a swap).
    for (const PlacedMove& p : placed)
        for (const std::uint32_t child : children->entries(p.newParent))
            if (store.nameBytes(child) == p.name && !movedFolders.contains(child))
                replaced.insert(child);

    // Parents are copied and then rewritten, so `layout` sees the tree after the moves.
    std::vector<std::uint32_t> parents(n);
    for (std::size_t i = 0; i < n; ++i)
        parents[i] = records[i].parentID;
    std::unordered_map<std::uint32_t, std::string_view> renamed;
    for (const PlacedMove& p : placed) {
        parents[p.folder] = p.newParent;
        renamed.emplace(p.folder, p.name);
    }
    // Two moves to one place.
    for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t k = i + 1; k < placed.size(); ++k)
            if (placed[i].newParent == placed[k].newParent && placed[i].name == placed[k].name)
                return {};

    std::vector<bool> isReplaced(n, false);
    for (std::uint32_t id : replaced)
        isReplaced[id] = true;
    const std::vector<std::uint32_t> order = layout(parents, isReplaced);

    // Records dropped by `layout` keep `noRecord` as their new ID.
    std::vector<std::uint32_t> newID(n, noRecord);
    for (std::size_t k = 0; k < order.size(); ++k)
        newID[order[k]] = static_cast<std::uint32_t>(k);
    // A folder moved inside itself is reached from no root.
    for (const PlacedMove& p : placed)
        if (newID[p.folder] == noRecord) return {};

    // Moved folders take their new name; every other record keeps its own.
    auto nameOf = [&](std::uint32_t id) {
        const auto found = renamed.find(id);
        return found != renamed.end() ? found->second : store.nameBytes(id);
    };
    // The old name blob's size is the starting size; names are appended as entries are added.
    IndexBuilder builder(order.size(), store.nameBlob().size());
    for (std::uint32_t id : order) {
        const FileRecord& record = records[id];
        const std::string_view name = nameOf(id);
        RecordFlags flags = record.flags;
        const bool moved = renamed.contains(id);
        // The app rule reads an entry's name, kind and parent's name, so it is read again for
        // moved folders and their direct children. The flag is flipped only when the old and new
        // verdicts differ, keeping any flag the rule could not have set by name.
        if (moved || (parents[id] != noRecord && renamed.contains(parents[id]))) {
            const EntryKind kind = recordKind(record);
            const std::string_view parentName = nameOf(parents[id]);
            const bool wasApp = isApplication(store.nameBytes(id), kind,
                                              record.parentID < n ? store.nameBytes(record.parentID)
                                                                  : std::string_view());
            // The rule read anew; an entry it could not tell by name alone keeps its flag.
            if (isApplication(name, kind, parentName) != wasApp) flags ^= RecordFlags::isApp;
        }
        // A moved folder's hidden flag follows its new name's leading dot alone.
        if (moved) {
            flags.remove(RecordFlags::isHidden);
            if (name.starts_with('.')) flags.insert(RecordFlags::isHidden);
        }
        // Parents are mapped through `newID`; parents-first order means the parent was added
        // already.
        const std::uint32_t parent = parents[id] == noRecord ? noRecord : newID[parents[id]];
        const std::uint32_t added = builder.addEntry(name, parent, flags, record.volumeIndex);
        // Size and date are copied from the old record; touched folders get fresh dates below.
        builder.records[added].size = record.size;
        builder.records[added].mtime = record.mtime;
    }
    // A move changes the dates of the folders it touched.
    for (const PlacedMove& p : placed)
        for (std::uint32_t id : {p.folder, p.oldParent, p.newParent}) {
            // Only folders still present whose attributes were filled are refreshed; a failed
            // `lstat` keeps the copied date.
            if (id >= n || newID[id] == noRecord ||
                !records[id].flags.contains(RecordFlags::attrsFilled))
                continue;
            struct stat status {};
            if (LongPath::lstat(builtPath(builder, newID[id]), status) == 0)
                builder.records[newID[id]].mtime = dateSeconds(status.st_mtim.tv_sec);
        }
    return builder;
}

} // namespace ulmaro
