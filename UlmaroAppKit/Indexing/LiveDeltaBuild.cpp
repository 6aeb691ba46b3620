#include "UlmaroAppKit/Indexing/DeltaRecord.h"
#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/VolumeEntry.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/MappedFile.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::size_t statChunk = 256;

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The record of every folder of one build, made on first need: ancestors before their
// descendants, each folder once.
class FolderRecords {
public:
    explicit FolderRecords(IndexBuilder& builder) : builder_(builder) {}

    std::uint32_t id(std::string_view folder) {
        folder = DeltaRecord::trimmed(folder);
        if (folder.empty()) folder = "/";
        std::vector<std::string_view> missing;
        std::uint32_t parent = 0;
        for (;;) {
            if (auto it = memo_.find(folder); it != memo_.end()) {
                parent = it->second;
                break;
            }
            if (folder == "/") {
                parent =
                    builder_.addEntry({}, FileRecord::rootParentID, RecordFlags::isDirectory, 0);
                memo_.emplace("/", parent);
                break;
            }
            missing.push_back(folder);
            folder = DeltaRecord::split(folder).first;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            parent = builder_.addEntry(DeltaRecord::split(*it).second, parent,
                                       RecordFlags::isDirectory, 0);
            memo_.emplace(std::string(*it), parent);
        }
        return parent;
    }

    // A changed folder is the parent of the changed paths below it: its path sorts before
    // theirs, so no second record of it is made as their ancestor.
    void remember(std::string_view folder, std::uint32_t id) {
        memo_.emplace(std::string(DeltaRecord::trimmed(folder)), id);
    }

private:
    IndexBuilder& builder_;
    std::unordered_map<std::string, std::uint32_t, TransparentHash, std::equal_to<>> memo_;
};

// The build queue keeps background builds apart; a synchronous rebuild on the main thread
// could still meet one at the writer's temporary file.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

IndexBuilder LiveDelta::records(const Entries& paths, const Listings& listings,
                                DeltaPathStats* stats, std::size_t* pathsRead) {
    struct Found {
        bool exists = false;
        mode_t mode = 0;
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
    };
    constexpr std::size_t outside = std::numeric_limits<std::size_t>::max();
    // Each listing whose folder lies inside no other's is appended whole. One inside another's
    // folder arrived after it: it is laid over the outer's, in place of what that held there.
    std::unordered_map<std::string_view, std::size_t> tops;
    for (std::size_t i = 0; i < listings.size(); ++i)
        tops.emplace(DeltaRecord::trimmed(listings[i]->top()), i);
    auto outerOf = [&](std::string_view path) {
        std::size_t outer = outside;
        if (tops.empty()) return outer;
        for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (const auto found = tops.find(path.substr(0, slash)); found != tops.end())
                outer = found->second;
        if (const auto root = tops.find("/"); root != tops.end() && path != "/")
            outer = root->second;
        return outer;
    };
    std::vector<std::size_t> outerOfListing(listings.size());
    for (std::size_t i = 0; i < listings.size(); ++i)
        outerOfListing[i] = outerOf(DeltaRecord::trimmed(listings[i]->top()));

    std::vector<std::string_view> sorted;
    std::vector<std::uint64_t> sequences;
    sorted.reserve(paths.size());
    sequences.reserve(paths.size());
    for (const auto& [path, sequence] : paths) {
        sorted.push_back(path);
        sequences.push_back(sequence);
    }
    const std::size_t changedCount = sorted.size();
    std::vector<Found> found(changedCount);
    std::vector<std::size_t> within(changedCount, outside);
    // The records of listing `l` at the folders of listings inside it: those arrived after
    // it, so what it held below them is the old folders'.
    auto replacedIn = [&](std::size_t l) {
        std::vector<std::uint32_t> replaced;
        const std::string_view top = DeltaRecord::trimmed(listings[l]->top());
        const std::size_t cut = top == "/" ? 0 : top.size();
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const std::string_view other = DeltaRecord::trimmed(listings[i]->top());
            if (i != l && other.size() > top.size() && isAtOrUnder(other, top))
                if (const auto at = listings[l]->find(other.substr(cut))) replaced.push_back(*at);
        }
        return replaced;
    };
    std::vector<std::uint32_t> order(sorted.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return sorted[a] < sorted[b]; });

    // What the build before read of a path whose change is the same stands: only what changed
    // since is read.
    std::optional<DeltaPathStats::Reading> reading;
    std::vector<DeltaPathStats::Path> inOrder;
    std::vector<std::optional<DeltaPathStats::Stat>> read;
    if (stats) {
        reading.emplace(*stats);
        inOrder.reserve(changedCount);
        for (const std::uint32_t i : order)
            inOrder.push_back({sorted[i], sequences[i]});
        read = reading->kept(inOrder);
        for (std::size_t k = 0; k < order.size(); ++k)
            if (read[k]) found[order[k]] = {true, read[k]->mode, read[k]->size, read[k]->mtime};
    }
    std::atomic<std::size_t> readNow = 0;

    // The stats are most of a large build: they run on the share of the pool that a job
    // in the background takes, each path into its own slot.
    const std::size_t chunks = (changedCount + statChunk - 1) / statChunk;
    parallelFor(
        chunks,
        [&](std::size_t chunk) {
            std::string terminated;
            std::size_t counted = 0;
            const std::size_t end = std::min(changedCount, (chunk + 1) * statChunk);
            for (std::size_t i = chunk * statChunk; i < end; ++i) {
                if (!found[i].exists) {
                    terminated.assign(sorted[i]);
                    if (terminated.find('\0') != std::string::npos) continue;
                    ++counted;
                    struct stat st;
                    // The entry itself, as the scanner sees it: a link is a link, dangling or
                    // not.
                    if (LongPath::lstat(terminated, st) != 0) continue;
                    found[i] = {true, st.st_mode, std::uint64_t(st.st_size), st.st_mtim.tv_sec};
                }
                within[i] = outerOf(DeltaRecord::trimmed(sorted[i]));
            }
            readNow += counted;
        },
        AttributeFiller::threadCount(AttributeFiller::Appetite::working, activeProcessorCount()));
    if (pathsRead) *pathsRead = readNow;
    if (reading) {
        for (std::size_t k = 0; k < order.size(); ++k) {
            const Found& entry = found[order[k]];
            read[k] = entry.exists
                          ? std::optional(DeltaPathStats::Stat{entry.mode, entry.size, entry.mtime})
                          : std::nullopt;
        }
        reading->keep(inOrder, read);
    }

    IndexBuilder builder;
    // Room for every record and name at once: a large listing's grew by copies of itself.
    std::size_t names = 0;
    std::size_t count = sorted.size() + 1;
    for (const std::string_view path : sorted)
        names += path.size() - std::min(path.size(), path.rfind('/') + 1);
    for (const auto& listing : listings) {
        count += listing->size();
        names += listing->nameBytes();
    }
    builder.records.reserve(count);
    builder.nameBlob.reserve(names);
    FolderRecords folders(builder);
    std::vector<std::vector<std::uint32_t>> inside(listings.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        if (!found[i].exists) continue;
        if (within[i] != outside) {
            inside[within[i]].push_back(i);
            continue;
        }
        const std::string_view path = DeltaRecord::trimmed(sorted[i]);
        const auto [folder, name] = DeltaRecord::split(path);
        if (name.empty()) continue;
        const std::uint32_t id =
            DeltaRecord::add(builder, name, folders.id(folder), DeltaRecord::split(folder).second,
                             found[i].mode, found[i].size, found[i].mtime);
        if (S_ISDIR(found[i].mode)) folders.remember(path, id);
    }

    // Each outer listing's records as they stand, the listings inside it laid over them as
    // they stand too (a deeper one arrived later), then what changed inside its folder: an
    // entry a listing holds takes what was read now, one none holds goes under its folder.
    struct Laid {
        const ListedRecords* listing;
        std::string_view top;
        std::size_t cut;
        std::uint32_t topRecord;
        ListedRecords::Appended appended;
    };
    for (std::size_t l = 0; l < listings.size(); ++l) {
        if (outerOfListing[l] != outside) continue;
        const ListedRecords& listing = *listings[l];
        const std::string_view top = DeltaRecord::trimmed(listing.top());
        const std::uint32_t topRecord = folders.id(top);
        std::vector<Laid> laid;
        laid.push_back({&listing, top, top == "/" ? 0 : top.size(), topRecord,
                        listing.appendTo(builder, topRecord, replacedIn(l))});
        // The deepest listing laid at or above `path`: what it holds there stands.
        auto layerOf = [&](std::string_view path) -> const Laid& {
            const Laid* deepest = &laid.front();
            for (const Laid& layer : laid)
                if (layer.top.size() > deepest->top.size() && isAtOrUnder(path, layer.top))
                    deepest = &layer;
            return *deepest;
        };
        auto held = [&](std::string_view path) -> std::optional<std::uint32_t> {
            const Laid& layer = layerOf(path);
            if (path.size() == layer.top.size()) return layer.topRecord;
            const auto at = layer.listing->find(path.substr(layer.cut));
            return at ? layer.appended.at(*at) : std::nullopt;
        };
        std::unordered_map<std::string_view, std::uint32_t> made;
        std::function<std::uint32_t(std::string_view)> folderOf = [&](std::string_view folder) {
            if (folder == top || folder.size() <= laid.front().cut) return topRecord;
            if (const auto at = made.find(folder); at != made.end()) return at->second;
            if (const auto at = held(folder)) return *at;
            const auto [above, name] = DeltaRecord::split(folder);
            const std::uint32_t id =
                builder.addEntry(name, folderOf(above), RecordFlags::isDirectory, 0);
            made.emplace(folder, id);
            return id;
        };
        std::vector<std::size_t> inner;
        for (std::size_t i = 0; i < listings.size(); ++i)
            if (outerOfListing[i] == l) inner.push_back(i);
        std::sort(inner.begin(), inner.end(), [&](std::size_t a, std::size_t b) {
            return DeltaRecord::trimmed(listings[a]->top()).size() <
                   DeltaRecord::trimmed(listings[b]->top()).size();
        });
        for (const std::size_t i : inner) {
            const std::string_view innerTop = DeltaRecord::trimmed(listings[i]->top());
            const std::uint32_t record = folderOf(innerTop);
            laid.push_back({listings[i].get(), innerTop, innerTop.size(), record,
                            listings[i]->appendTo(builder, record, replacedIn(i))});
        }
        for (const std::uint32_t i : inside[l]) {
            const std::string_view path = DeltaRecord::trimmed(sorted[i]);
            const auto [folder, name] = DeltaRecord::split(path);
            if (name.empty()) continue;
            const std::string_view folderName = DeltaRecord::split(folder).second;
            if (const auto at = held(path)) {
                DeltaRecord::update(builder, *at, folderName, found[i].mode, found[i].size,
                                    found[i].mtime);
                continue;
            }
            const std::uint32_t id = DeltaRecord::add(builder, name, folderOf(folder), folderName,
                                                      found[i].mode, found[i].size, found[i].mtime);
            if (S_ISDIR(found[i].mode)) made.emplace(path, id);
        }
    }
    return builder;
}

LiveDelta::Built LiveDelta::build(const Entries& paths, const std::filesystem::path& path,
                                  const Listings& listings, Storage storage,
                                  DeltaPathStats* stats) {
    Built built;
    try {
        const IndexBuilder builder = records(paths, listings, stats, &built.pathsRead);
        if (builder.count() == 0) return built;
        const std::array volumes{VolumeEntry{"delta", "/", 0, true}};
        if (storage == Storage::file) {
            try {
                std::lock_guard lock(writeMutex());
                // Never read after a restart, so the flushes that would make it survive a
                // crash buy nothing; the rename still keeps it whole for readers.
                IndexWriter::write(builder, volumes, path, Durability::unsynced);
                built.store = IndexStore::open(path);
                return built;
            } catch (const std::system_error& error) {
                // A full or read-only data folder: the changes must still be found.
                built.writeError = error.code();
            }
        }
        built.store = std::make_shared<const IndexStore>(IndexWriter::inMemory(builder, volumes));
    } catch (const std::exception&) {
        // No delta rows until a later build succeeds.
        built.store = nullptr;
    }
    return built;
}

} // namespace ulmaro
