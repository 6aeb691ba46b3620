#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/VolumeEntry.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/MappedFile.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/AppRule.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::size_t statChunk = 256;

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Folder and name of a path without trailing slashes; an empty folder is the root.
std::pair<std::string_view, std::string_view> splitParent(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {"/", path};
    std::string_view folder = withoutTrailingSlashes(path.substr(0, slash));
    return {folder.empty() ? std::string_view("/") : folder, path.substr(slash + 1)};
}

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
        folder = withoutTrailingSlashes(folder);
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
            folder = splitParent(folder).first;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            parent =
                builder_.addEntry(splitParent(*it).second, parent, RecordFlags::isDirectory, 0);
            memo_.emplace(std::string(*it), parent);
        }
        return parent;
    }

    // A changed folder is the parent of the changed paths below it: its path sorts before
    // theirs, so no second record of it is made as their ancestor.
    void remember(std::string_view folder, std::uint32_t id) {
        memo_.emplace(std::string(withoutTrailingSlashes(folder)), id);
    }

private:
    IndexBuilder& builder_;
    std::unordered_map<std::string, std::uint32_t, TransparentHash, std::equal_to<>> memo_;
};

EntryKind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISLNK(mode)) return EntryKind::symbolicLink;
    if (S_ISREG(mode)) return EntryKind::regularFile;
    return EntryKind::other;
}

// Times past the record's 32 bits are clamped, as the attribute filler does.
std::uint32_t clampedTime(std::int64_t seconds) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// The build queue keeps background builds apart; a synchronous rebuild on the main thread
// could still meet one at the writer's temporary file.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

IndexBuilder LiveDelta::records(const Entries& paths, const Listings& listings) {
    struct Found {
        bool exists = false;
        mode_t mode = 0;
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
    };
    // Changed paths first, then listed entries: the sort keeps that order within one path,
    // so a path both changed and listed is taken as read now.
    // Entries still records of the index have their paths written out for this build only:
    // kept written out, a large renamed folder's paths would outweigh the index's records.
    std::vector<FolderListing> expanded;
    for (const auto& listing : listings)
        if (listing->holdsRecords()) expanded.push_back(listing->expanded());
    std::vector<const FolderListing*> written;
    for (const auto& listing : listings)
        if (!listing->holdsRecords()) written.push_back(listing.get());
    for (const FolderListing& listing : expanded)
        written.push_back(&listing);
    std::vector<std::string_view> sorted;
    std::size_t listed = 0;
    for (const FolderListing* listing : written)
        listed += listing->size();
    sorted.reserve(paths.size() + listed);
    for (const auto& [path, sequence] : paths)
        sorted.push_back(path);
    const std::size_t changedCount = sorted.size();
    std::vector<Found> found(changedCount);
    found.reserve(changedCount + listed);
    for (const FolderListing* listing : written)
        for (std::size_t i = 0; i < listing->size(); ++i) {
            const FolderListing::Entry& entry = (*listing)[i];
            sorted.push_back(listing->path(entry));
            found.push_back({true, entry.mode, entry.size, entry.mtime});
        }
    std::vector<std::uint32_t> order(sorted.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sorted[a] < sorted[b]; });

    // The stats are most of a large build: they run on the share of the pool that a job
    // in the background takes, each path into its own slot.
    const std::size_t chunks = (changedCount + statChunk - 1) / statChunk;
    parallelFor(
        chunks,
        [&](std::size_t chunk) {
            std::string terminated;
            const std::size_t end = std::min(changedCount, (chunk + 1) * statChunk);
            for (std::size_t i = chunk * statChunk; i < end; ++i) {
                terminated.assign(sorted[i]);
                if (terminated.find('\0') != std::string::npos) continue;
                struct stat st;
                // The entry itself, as the scanner sees it: a link is a link, dangling or not.
                if (LongPath::lstat(terminated, st) != 0) continue;
                found[i] = {true, st.st_mode, std::uint64_t(st.st_size), st.st_mtim.tv_sec};
            }
        },
        AttributeFiller::threadCount(AttributeFiller::Appetite::working, activeProcessorCount()));

    IndexBuilder builder;
    // Room for every record and name at once: a large listing's grew by copies of itself.
    std::size_t names = 0;
    for (const std::string_view path : sorted)
        names += path.size() - std::min(path.size(), path.rfind('/') + 1);
    builder.records.reserve(sorted.size() + 1);
    builder.nameBlob.reserve(names);
    FolderRecords folders(builder);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        if (k > 0 && sorted[order[k - 1]] == sorted[i]) continue; // the first one stands
        if (!found[i].exists) continue;
        const std::string_view path = withoutTrailingSlashes(sorted[i]);
        const auto [folder, name] = splitParent(path);
        if (name.empty()) continue;
        const EntryKind kind = kindOf(found[i].mode);
        RecordFlags flags;
        if (kind == EntryKind::directory) flags |= RecordFlags::isDirectory;
        if (kind == EntryKind::symbolicLink) flags |= RecordFlags::isSymlink;
        if (isApplication(name, kind, splitParent(folder).second)) flags |= RecordFlags::isApp;
        const std::uint32_t id = builder.addEntry(name, folders.id(folder), flags, 0);
        builder.setAttributes(id, kind == EntryKind::directory ? 0 : found[i].size,
                              clampedTime(found[i].mtime));
        if (kind == EntryKind::directory) folders.remember(path, id);
    }
    return builder;
}

LiveDelta::Built LiveDelta::build(const Entries& paths, const std::filesystem::path& path,
                                  const Listings& listings, Storage storage) {
    Built built;
    try {
        const IndexBuilder builder = records(paths, listings);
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
        built.store = std::make_shared<const IndexStore>(
            MappedFile::copyOf(IndexWriter::encode(builder, volumes)));
    } catch (const std::exception&) {
        // No delta rows until a later build succeeds.
        built.store = nullptr;
    }
    return built;
}

} // namespace ulmaro
