#include "UlmaroAppKit/Indexing/BuiltRecords.h"

#include "UlmaroAppKit/Indexing/DeltaRecord.h"
#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace ulmaro {
namespace {

constexpr std::size_t statChunk = 256;
constexpr std::uint32_t unrecordedID = FileRecord::rootParentID;
constexpr std::size_t outside = std::numeric_limits<std::size_t>::max();

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Ids = std::unordered_map<std::string, std::uint32_t, TransparentHash, std::equal_to<>>;

struct Found {
    bool exists = false;
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

// Reads each path not found yet from disk, the entry itself as the scanner sees it (a link is a
// link, dangling or not), on the share of the pool that a job in the background takes; `also`
// runs for every path in the same loop. Returns how many were read.
std::size_t readMissing(std::span<const std::string_view> paths, std::vector<Found>& found,
                        const std::function<void(std::size_t)>& also) {
    std::atomic<std::size_t> read = 0;
    const std::size_t chunks = (paths.size() + statChunk - 1) / statChunk;
    parallelFor(
        chunks,
        [&](std::size_t chunk) {
            std::string terminated;
            std::size_t counted = 0;
            const std::size_t end = std::min(paths.size(), (chunk + 1) * statChunk);
            for (std::size_t i = chunk * statChunk; i < end; ++i) {
                if (!found[i].exists) {
                    terminated.assign(paths[i]);
                    if (terminated.find('\0') != std::string::npos) continue;
                    ++counted;
                    struct stat st;
                    if (LongPath::lstat(terminated, st) != 0) continue;
                    found[i] = {true, st.st_mode, std::uint64_t(st.st_size), st.st_mtim.tv_sec};
                }
                if (also) also(i);
            }
            read += counted;
        },
        AttributeFiller::threadCount(AttributeFiller::Appetite::working, activeProcessorCount()));
    return read;
}

// What each of `paths` (sorted, with the sequence numbers of their changes) is now: what a
// build before read of it while its change stands, else read from disk; what this build read is
// kept, in place of everything kept (`all`) or beside it. Returns how many were read.
std::size_t readNow(DeltaPathStats* stats, std::span<const std::string_view> paths,
                    std::span<const std::uint64_t> sequences, std::vector<Found>& found,
                    const std::function<void(std::size_t)>& also, bool all) {
    std::optional<DeltaPathStats::Reading> reading;
    std::vector<DeltaPathStats::Path> inOrder;
    std::vector<std::optional<DeltaPathStats::Stat>> read;
    if (stats) {
        reading.emplace(*stats);
        inOrder.reserve(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            inOrder.push_back({paths[i], sequences[i]});
        read = reading->kept(inOrder);
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (read[i]) found[i] = {true, read[i]->mode, read[i]->size, read[i]->mtime};
    }
    const std::size_t count = readMissing(paths, found, also);
    if (reading) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            read[i] = found[i].exists ? std::optional(DeltaPathStats::Stat{
                                            found[i].mode, found[i].size, found[i].mtime})
                                      : std::nullopt;
        if (all)
            reading->keep(inOrder, read);
        else
            reading->keepSome(inOrder, read);
    }
    return count;
}

} // namespace

struct BuiltRecords::Slot {
    std::uint64_t sequence = 0;
    std::uint32_t record = unrecordedID;
    bool folder = false;
    // The record was made for this path (no listing holds it, no folder was made for it).
    bool own = false;
    bool touched = false;
};

struct BuiltRecords::State {
    // One listing laid in the records: what it holds there stands.
    struct Laid {
        const ListedRecords* listing;
        std::string_view top;
        std::size_t cut;
        std::uint32_t topRecord;
        ListedRecords::Appended appended;
    };
    // An outer listing (one inside no other's folder) with those laid over it, and the
    // folders made inside it for changed paths it does not hold.
    struct Outer {
        std::vector<Laid> laid;
        Ids made;
    };

    IndexBuilder builder;
    // The record of every folder outside the listings, made on first need: ancestors before
    // their descendants, each folder once.
    Ids memo;
    Listings listings;
    std::unordered_map<std::string_view, std::size_t> tops;
    std::vector<Outer> outers;
    bool nested = false;
    // Read again at every build: a folder's time changes with what is made inside, without a
    // word of its own; a path found gone may be back.
    std::vector<Paths::iterator> folders;
    std::vector<Paths::iterator> unrecorded;
    // Records of files that left the delta (a copy's temporary files, renamed away): left out
    // of what is stored.
    std::vector<std::uint32_t> dead;

    explicit State(const Listings& given) : listings(given), outers(given.size()) {
        for (std::size_t i = 0; i < listings.size(); ++i)
            tops.emplace(DeltaRecord::trimmed(listings[i]->top()), i);
    }

    // The listing whose folder `path` lies in, the outermost; `outside` for none.
    std::size_t outerOf(std::string_view path) const {
        std::size_t outer = outside;
        if (tops.empty()) return outer;
        for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (const auto found = tops.find(path.substr(0, slash)); found != tops.end())
                outer = found->second;
        if (const auto root = tops.find("/"); root != tops.end() && path != "/")
            outer = root->second;
        return outer;
    }

    std::uint32_t folderID(std::string_view folder) {
        folder = DeltaRecord::trimmed(folder);
        if (folder.empty()) folder = "/";
        std::vector<std::string_view> missing;
        std::uint32_t parent = 0;
        for (;;) {
            if (auto it = memo.find(folder); it != memo.end()) {
                parent = it->second;
                break;
            }
            if (folder == "/") {
                parent = builder.addEntry({}, unrecordedID, RecordFlags::isDirectory, 0);
                memo.emplace("/", parent);
                break;
            }
            missing.push_back(folder);
            folder = DeltaRecord::split(folder).first;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            parent = builder.addEntry(DeltaRecord::split(*it).second, parent,
                                      RecordFlags::isDirectory, 0);
            memo.emplace(std::string(*it), parent);
        }
        return parent;
    }

    // The deepest listing laid at or above `path`.
    static const Laid& layerOf(const Outer& outer, std::string_view path) {
        const Laid* deepest = &outer.laid.front();
        for (const Laid& layer : outer.laid)
            if (layer.top.size() > deepest->top.size() && LiveDelta::isAtOrUnder(path, layer.top))
                deepest = &layer;
        return *deepest;
    }

    static std::optional<std::uint32_t> held(const Outer& outer, std::string_view path) {
        const Laid& layer = layerOf(outer, path);
        if (path.size() == layer.top.size()) return layer.topRecord;
        const auto at = layer.listing->find(path.substr(layer.cut));
        return at ? layer.appended.at(*at) : std::nullopt;
    }

    std::uint32_t folderOf(Outer& outer, std::string_view folder) {
        const Laid& first = outer.laid.front();
        if (folder == first.top || folder.size() <= first.cut) return first.topRecord;
        if (const auto at = outer.made.find(folder); at != outer.made.end()) return at->second;
        if (const auto at = held(outer, folder)) return *at;
        const auto [above, name] = DeltaRecord::split(folder);
        const std::uint32_t id =
            builder.addEntry(name, folderOf(outer, above), RecordFlags::isDirectory, 0);
        outer.made.emplace(std::string(folder), id);
        return id;
    }

    // The records of listing `l` at the folders of listings inside it: those arrived after
    // it, so what it held below them is the old folders'.
    std::vector<std::uint32_t> replacedIn(std::size_t l) const {
        std::vector<std::uint32_t> replaced;
        const std::string_view top = DeltaRecord::trimmed(listings[l]->top());
        const std::size_t cut = top == "/" ? 0 : top.size();
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const std::string_view other = DeltaRecord::trimmed(listings[i]->top());
            if (i != l && other.size() > top.size() && LiveDelta::isAtOrUnder(other, top))
                if (const auto at = listings[l]->find(other.substr(cut))) replaced.push_back(*at);
        }
        return replaced;
    }
};

BuiltRecords::BuiltRecords() = default;
BuiltRecords::~BuiltRecords() = default;

void BuiltRecords::take(std::span<Change> changes) {
    for (Change& change : changes) {
        if (change.sequence == 0) {
            const auto found = paths_.find(change.path);
            if (found == paths_.end()) continue;
            if (found->second.record != unrecordedID && !leave(found->second)) recordLeft_ = true;
            // Erased at the next build, so that what is kept of it stays valid until then.
            found->second.sequence = 0;
            if (!std::exchange(found->second.touched, true)) touched_.push_back(found);
            continue;
        }
        const auto [at, made] = paths_.try_emplace(std::move(change.path));
        at->second.sequence = change.sequence;
        if (!std::exchange(at->second.touched, true)) touched_.push_back(at);
    }
}

void BuiltRecords::clear() {
    paths_.clear();
    touched_.clear();
    recordLeft_ = false;
    state_.reset();
}

bool BuiltRecords::leave(Slot& slot) {
    // A file's own record holds nothing: it goes without moving any other.
    if (!state_ || !slot.own || slot.folder) return false;
    state_->dead.push_back(slot.record);
    slot.record = unrecordedID;
    slot.own = false;
    return true;
}

const IndexBuilder& BuiltRecords::records() {
    if (!state_) return empty_;
    if (state_->dead.empty()) return state_->builder;
    const IndexBuilder& all = state_->builder;
    std::vector<bool> gone(all.records.size(), false);
    for (const std::uint32_t id : state_->dead)
        gone[id] = true;
    std::vector<std::uint32_t> to(all.records.size(), unrecordedID);
    compact_.records.clear();
    compact_.nameBlob.clear();
    compact_.records.reserve(all.records.size() - state_->dead.size());
    compact_.nameBlob.reserve(all.nameBlob.size());
    for (std::uint32_t id = 0; id < all.records.size(); ++id) {
        if (gone[id]) continue;
        FileRecord record = all.records[id];
        if (record.parentID != FileRecord::rootParentID) record.parentID = to[record.parentID];
        const std::string_view name = all.nameBytes(id);
        record.nameOffset = static_cast<std::uint32_t>(compact_.nameBlob.size());
        compact_.nameBlob.insert(compact_.nameBlob.end(), name.begin(), name.end());
        to[id] = static_cast<std::uint32_t>(compact_.records.size());
        compact_.records.push_back(record);
    }
    return compact_;
}

IndexBuilder BuiltRecords::release() {
    if (!state_) return IndexBuilder();
    IndexBuilder builder = std::move(state_->builder);
    forgetRecords();
    return builder;
}

void BuiltRecords::forgetRecords() {
    state_.reset();
    for (auto& [path, slot] : paths_)
        slot.record = unrecordedID;
}

BuiltRecords::Made BuiltRecords::build(const Listings& listings, DeltaPathStats* stats) {
    Made made;
    auto sameListings = [&] {
        if (state_->listings.size() != listings.size()) return false;
        return std::ranges::all_of(listings, [&](const auto& listing) {
            return std::ranges::find(state_->listings, listing) != state_->listings.end();
        });
    };
    // Past an eighth of records left out, they are made afresh.
    if (state_ && !recordLeft_ && !state_->nested &&
        state_->dead.size() * 8 <= state_->builder.count() && sameListings() &&
        makeChanged(stats, made)) {
        made.kept = true;
        return made;
    }
    Made all = makeAll(listings, stats);
    all.pathsRead += made.pathsRead;
    return all;
}

BuiltRecords::Made BuiltRecords::makeAll(const Listings& listings, DeltaPathStats* stats) {
    Made made;
    for (const auto at : touched_) {
        at->second.touched = false;
        if (at->second.sequence == 0) paths_.erase(at);
    }
    touched_.clear();
    recordLeft_ = false;
    state_ = std::make_unique<State>(listings);
    State& state = *state_;

    std::vector<std::size_t> outerOfListing(listings.size());
    for (std::size_t i = 0; i < listings.size(); ++i) {
        outerOfListing[i] = state.outerOf(DeltaRecord::trimmed(listings[i]->top()));
        if (outerOfListing[i] != outside) state.nested = true;
    }

    const std::size_t count = paths_.size();
    std::vector<Paths::iterator> slots;
    std::vector<std::string_view> sorted;
    slots.reserve(count);
    sorted.reserve(count);
    for (auto at = paths_.begin(); at != paths_.end(); ++at) {
        at->second.record = unrecordedID;
        slots.push_back(at);
        sorted.push_back(at->first);
    }
    std::vector<Found> found(count);
    std::vector<std::size_t> within(count, outside);

    // What the build before read of a path whose change is the same stands: only what changed
    // since is read.
    if (stats) stats->takeReadAgain();
    std::vector<std::uint64_t> sequences;
    sequences.reserve(count);
    for (const auto at : slots)
        sequences.push_back(at->second.sequence);
    made.pathsRead = readNow(
        stats, sorted, sequences, found,
        [&](std::size_t i) { within[i] = state.outerOf(DeltaRecord::trimmed(sorted[i])); }, true);

    IndexBuilder& builder = state.builder;
    // Room for every record and name at once: a large listing's grew by copies of itself.
    std::size_t names = 0;
    std::size_t records = count + 1;
    for (const std::string_view path : sorted)
        names += path.size() - std::min(path.size(), path.rfind('/') + 1);
    for (const auto& listing : listings) {
        records += listing->size();
        names += listing->nameBytes();
    }
    builder.records.reserve(records);
    builder.nameBlob.reserve(names);
    std::vector<std::vector<std::size_t>> inside(listings.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!found[i].exists) {
            state.unrecorded.push_back(slots[i]);
            continue;
        }
        if (within[i] != outside) {
            inside[within[i]].push_back(i);
            continue;
        }
        const std::string_view path = DeltaRecord::trimmed(sorted[i]);
        const auto [folder, name] = DeltaRecord::split(path);
        if (name.empty()) {
            state.unrecorded.push_back(slots[i]);
            continue;
        }
        const std::uint32_t id = DeltaRecord::add(builder, name, state.folderID(folder),
                                                  DeltaRecord::split(folder).second, found[i].mode,
                                                  found[i].size, found[i].mtime);
        // A changed folder is the parent of the changed paths below it: its path sorts before
        // theirs, so no second record of it is made as their ancestor.
        if (S_ISDIR(found[i].mode)) state.memo.emplace(std::string(path), id);
        slots[i]->second.record = id;
        slots[i]->second.folder = S_ISDIR(found[i].mode);
        slots[i]->second.own = true;
    }

    // Each outer listing's records as they stand, the listings inside it laid over them as
    // they stand too (a deeper one arrived later), then what changed inside its folder: an
    // entry a listing holds takes what was read now, one none holds goes under its folder.
    for (std::size_t l = 0; l < listings.size(); ++l) {
        if (outerOfListing[l] != outside) continue;
        State::Outer& outer = state.outers[l];
        const ListedRecords& listing = *listings[l];
        const std::string_view top = DeltaRecord::trimmed(listing.top());
        const std::uint32_t topRecord = state.folderID(top);
        outer.laid.push_back({&listing, top, top == "/" ? 0 : top.size(), topRecord,
                              listing.appendTo(builder, topRecord, state.replacedIn(l))});
        std::vector<std::size_t> inner;
        for (std::size_t i = 0; i < listings.size(); ++i)
            if (outerOfListing[i] == l) inner.push_back(i);
        std::sort(inner.begin(), inner.end(), [&](std::size_t a, std::size_t b) {
            return DeltaRecord::trimmed(listings[a]->top()).size() <
                   DeltaRecord::trimmed(listings[b]->top()).size();
        });
        for (const std::size_t i : inner) {
            const std::string_view innerTop = DeltaRecord::trimmed(listings[i]->top());
            const std::uint32_t record = state.folderOf(outer, innerTop);
            outer.laid.push_back({listings[i].get(), innerTop, innerTop.size(), record,
                                  listings[i]->appendTo(builder, record, state.replacedIn(i))});
        }
        for (const std::size_t i : inside[l]) {
            const std::string_view path = DeltaRecord::trimmed(sorted[i]);
            const auto [folder, name] = DeltaRecord::split(path);
            if (name.empty()) {
                state.unrecorded.push_back(slots[i]);
                continue;
            }
            const std::string_view folderName = DeltaRecord::split(folder).second;
            std::uint32_t id = 0;
            const auto held = State::held(outer, path);
            if (held) {
                id = *held;
                DeltaRecord::update(builder, id, folderName, found[i].mode, found[i].size,
                                    found[i].mtime);
            } else {
                id = DeltaRecord::add(builder, name, state.folderOf(outer, folder), folderName,
                                      found[i].mode, found[i].size, found[i].mtime);
                if (S_ISDIR(found[i].mode)) outer.made.emplace(std::string(path), id);
            }
            slots[i]->second.record = id;
            slots[i]->second.folder = S_ISDIR(found[i].mode);
            slots[i]->second.own = !held;
        }
    }
    for (const auto at : slots)
        if (at->second.record != unrecordedID && at->second.folder) state.folders.push_back(at);
    made.records = builder.count();
    return made;
}

bool BuiltRecords::makeChanged(DeltaPathStats* stats, Made& made) {
    State& state = *state_;
    const std::vector<std::string> again =
        stats ? stats->takeReadAgain() : std::vector<std::string>{};
    // What the build before did not record as it stands: the paths changed since, folders,
    // paths found gone, and whatever lies at or under a path read again.
    std::vector<Paths::iterator> look = std::move(touched_);
    touched_.clear();
    auto add = [&](Paths::iterator at) {
        if (!std::exchange(at->second.touched, true)) look.push_back(at);
    };
    for (const auto at : state.folders)
        add(at);
    for (const auto at : state.unrecorded)
        add(at);
    for (std::string_view path : again) {
        path = DeltaRecord::trimmed(path);
        if (path == "/") {
            // Everything is made afresh: what was looked at stays touched for that build.
            touched_ = std::move(look);
            return false;
        }
        std::string below(path);
        below += '/';
        if (const auto at = paths_.find(path); at != paths_.end()) add(at);
        auto at = paths_.lower_bound(below);
        below.back() = '0';
        for (const auto end = paths_.lower_bound(below); at != end; ++at)
            add(at);
    }
    std::sort(look.begin(), look.end(),
              [](const auto& a, const auto& b) { return a->first < b->first; });
    std::vector<Paths::iterator> slots;
    std::vector<std::string_view> sorted;
    for (const auto at : look) {
        at->second.touched = false;
        if (at->second.sequence == 0) {
            paths_.erase(at);
            continue;
        }
        slots.push_back(at);
        sorted.push_back(at->first);
    }
    const std::size_t count = slots.size();
    std::vector<Found> found(count);
    std::vector<std::uint64_t> sequences;
    sequences.reserve(count);
    for (const auto at : slots)
        sequences.push_back(at->second.sequence);
    made.pathsRead = readNow(stats, sorted, sequences, found, {}, false);

    IndexBuilder& builder = state.builder;
    std::vector<Paths::iterator> unrecorded;
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = slots[i]->second;
        const bool folder = S_ISDIR(found[i].mode);
        if (!found[i].exists) {
            // A record that would hold or stand for more is made afresh.
            if (slot.record != unrecordedID && !leave(slot)) return false;
            unrecorded.push_back(slots[i]);
            continue;
        }
        const std::string_view path = DeltaRecord::trimmed(sorted[i]);
        const auto [parent, name] = DeltaRecord::split(path);
        const std::string_view folderName = DeltaRecord::split(parent).second;
        auto record = [&](std::uint32_t id, bool own) {
            slot.record = id;
            slot.folder = folder;
            slot.own = own;
            if (folder) state.folders.push_back(slots[i]);
        };
        auto update = [&](std::uint32_t id) {
            DeltaRecord::update(builder, id, folderName, found[i].mode, found[i].size,
                                found[i].mtime);
            ++made.records;
            record(id, false);
        };
        if (slot.record != unrecordedID) {
            // Its kind changed: what lies below it would hang elsewhere.
            if (folder != slot.folder) return false;
            DeltaRecord::update(builder, slot.record, folderName, found[i].mode, found[i].size,
                                found[i].mtime);
            ++made.records;
            continue;
        }
        if (name.empty()) {
            unrecorded.push_back(slots[i]);
            continue;
        }
        const std::size_t within = state.outerOf(path);
        if (within == outside) {
            // A folder made as the ancestor of paths changed before: this is its record now,
            // as it would have been had it come first.
            if (const auto at = state.memo.find(path); at != state.memo.end()) {
                if (!folder) return false;
                update(at->second);
                continue;
            }
            const std::uint32_t id =
                DeltaRecord::add(builder, name, state.folderID(parent), folderName, found[i].mode,
                                 found[i].size, found[i].mtime);
            if (folder) state.memo.emplace(std::string(path), id);
            ++made.records;
            record(id, true);
            continue;
        }
        State::Outer& outer = state.outers[within];
        if (const auto at = State::held(outer, path)) {
            update(*at);
            continue;
        }
        if (const auto at = outer.made.find(path); at != outer.made.end()) {
            if (!folder) return false;
            update(at->second);
            continue;
        }
        const std::uint32_t id =
            DeltaRecord::add(builder, name, state.folderOf(outer, parent), folderName,
                             found[i].mode, found[i].size, found[i].mtime);
        if (folder) outer.made.emplace(std::string(path), id);
        ++made.records;
        record(id, true);
    }
    // Folders read again stay in the list once.
    std::ranges::sort(state.folders, [](const auto& a, const auto& b) { return &*a < &*b; });
    state.folders.erase(std::unique(state.folders.begin(), state.folders.end()),
                        state.folders.end());
    state.unrecorded = std::move(unrecorded);
    return true;
}

} // namespace ulmaro
