/*
 * Keeps a shared content index current: the main queue decides when to build, update or drop it,
 * and the work queue does each build or incremental update on its own copy, writes the file, then
 * posts the result back. The flags isBuilding_, updateRunning_ and buildWanted_, together with the
 * pending_ set, keep a build and an update from overlapping. Each completion clears its flag,
 * starts any build that was asked for meanwhile, and drains paths queued meanwhile. A shared
 * atomic epoch, captured when work starts, lets makeWorkStale void all work in flight, which then
 * neither writes the file nor installs its index. Tasks hold self_ only weakly, so a completion
 * arriving after destruction does nothing.
 */
#include "UlmaroAppKit/Shell/ContentIndexUpkeep.h"

#include "UlmaroKit/Content/ContentIndex.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace ulmaro {
namespace {

using Index = ContentIndexHolder::Index;

// Strictly below the folder: at least one character must follow the separating slash, so "/docs/a"
// is under "/docs" but "/docs/" and "/docsx/a" are not.
bool isUnder(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

// The extension is taken only from a dot after the last slash, so "/a.b/c" has none. It is
// lowercased before the lookup, so "Notes.PDF" is checked as "pdf".
bool hasDocumentExtension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ContentIndexBuilder::extensions().contains(extension);
}

// Only ENOENT and ENOTDIR count as gone; any other failure, such as a permission error, keeps the
// documents. lstat means a dangling link still counts as present.
bool isGone(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

using Epoch = std::shared_ptr<const std::atomic<std::uint64_t>>;

// On the work queue: only work that is still current writes. Work made stale later is
// followed on the same queue by whatever made it stale (the file's removal). A build that
// found nothing changed (every start does one) leaves the file as it is.
void writeSilently(const ContentIndex& index, const std::filesystem::path& path,
                   const Epoch& current, std::uint64_t epoch) {
    // Work started before makeWorkStale carries an older epoch and writes nothing.
    if (current->load() != epoch) return;
    std::error_code ignored;
    // Both folder creation and the write are best effort: a failure is swallowed and the index in
    // memory is still returned and installed.
    std::filesystem::create_directories(path.parent_path(), ignored);
    try {
        index.writeIfChanged(path);
    } catch (const std::exception&) {
    }
}

// One incremental update over a copy: the new index, or none when nothing changed.
Index applyChanges(ContentIndex index, const std::vector<std::string>& paths,
                   const std::filesystem::path& file, const ContentIndexBuilder::Extract& extract,
                   ContentIndexBuilder::TextBudget budget, const Epoch& current,
                   std::uint64_t epoch) {
    // The documents named in admission.displaced are removed first, and only admission.paths are
    // then examined; any other path in the batch is left alone.
    auto admission = ContentIndexBuilder::withinTextBudget(paths, index, budget);
    bool changed = index.remove(admission.displaced) > 0;
    for (const std::string& path : admission.paths) {
        struct stat st {};
        // Any stat failure, including a file just deleted, takes the document out of the index.
        if (::stat(path.c_str(), &st) != 0) {
            changed = index.remove(path) || changed;
            continue;
        }
        // Seconds with the nanoseconds as a fraction, e.g. tv_sec 100 and tv_nsec 500000000 give
        // 100.5, compared against the stored time by isStale.
        const double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        if (!index.isStale(path, modified)) continue;
        auto text = extract(path);
        if (!text || text->empty()) continue; // a stale stored text stays
        index.upsert(path, modified, *text);
        changed = true;
    }
    // Trimming runs even when no document changed, and a trim alone is enough to produce and write
    // a new index.
    const bool trimmed = ContentIndexBuilder::enforceTextBudget(index, budget);
    // A null result tells the completion on the main queue that there is nothing to install; no
    // file is written in that case.
    if (!changed && !trimmed) return nullptr;
    // Compaction happens before the write so the file on disk holds the compacted form.
    index.compactIfNeeded(ContentIndexUpkeep::compactionThreshold);
    writeSilently(index, file, current, epoch);
    return std::make_shared<const ContentIndex>(std::move(index));
}

} // namespace

// Without an injected extractor the builder's default one is used. self_ points at this object and
// is the only strong owner of that pointer, so its destruction makes every weak copy held by
// queued tasks expire.
ContentIndexUpkeep::ContentIndexUpkeep(std::filesystem::path contentIndexPath,
                                       Dependencies dependencies)
    : path_(std::move(contentIndexPath)), mainQueue_(dependencies.mainQueue),
      work_(std::move(dependencies.work)), holder_(std::move(dependencies.holder)),
      contentFolders_(std::move(dependencies.contentFolders)),
      readableFolders_(std::move(dependencies.readableFolders)),
      extract_(dependencies.extract
                   ? std::move(dependencies.extract)
                   : ContentIndexBuilder::Extract(&ContentIndexBuilder::defaultExtract)),
      budget_(dependencies.budget), self_(std::make_shared<ContentIndexUpkeep*>(this)) {}

ContentIndexUpkeep::~ContentIndexUpkeep() = default;

std::filesystem::path
ContentIndexUpkeep::contentIndexURL(const std::filesystem::path& indexPath,
                                    const std::filesystem::path& defaultIndexPath) {
    // E.g. "/d/index.bin" as the default gives "/d/content.bin"; "/d/x.bin" otherwise gives
    // "/d/x.bin.content".
    if (indexPath == defaultIndexPath) return indexPath.parent_path() / "content.bin";
    std::filesystem::path path = indexPath;
    path += ".content";
    return path;
}

void ContentIndexUpkeep::install(const Index& index) {
    holder_->setCurrent(index);
    // The callback hears true only for a non-null index that has documents.
    if (onHasContentIndex) onHasContentIndex(index && !index->isEmpty());
}

void ContentIndexUpkeep::loadFromDisk() {
    std::error_code error;
    // A missing path or a non-regular file leaves the holder as it is; so does a read that throws.
    if (!std::filesystem::is_regular_file(path_, error)) return;
    try {
        install(std::make_shared<const ContentIndex>(ContentIndex::read(path_)));
    } catch (const std::exception&) {
    }
}

void ContentIndexUpkeep::buildIfNeeded() {
    if (contentFolders_().empty()) {
        // A build or update still running made its index for folders no longer chosen.
        makeWorkStale();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        work_->async([file = path_] {
            std::error_code none;
            std::filesystem::remove(file, none);
        });
        holder_->setCurrent(nullptr);
        if (onHasContentIndex) onHasContentIndex(false);
        foldersAtLastBuild_ = std::vector<std::string>{};
        return;
    }
    // If nothing is readable now, the held index and the record of the last build stay untouched.
    std::vector<std::string> readable = readableFolders_();
    if (readable.empty()) return;
    // The comparison is order-sensitive and fails while foldersAtLastBuild_ is empty after
    // disable. Because startBuild records the folders when it starts, a repeat call with the same
    // folders during a build returns here when an index is already held.
    if (holder_->current() && foldersAtLastBuild_ == readable) return;
    if (isBuilding_) {
        buildWanted_ = true; // the folders may differ from the running build's
        return;
    }
    // One piece of work at a time: each works on its own copy, and the later would undo
    // the earlier's.
    if (updateRunning_) {
        buildWanted_ = true;
        return;
    }
    startBuild(std::move(readable));
}

// Records the folders before the build runs, so buildIfNeeded compares against the build in
// progress rather than the last finished one.
void ContentIndexUpkeep::startBuild(std::vector<std::string> readable) {
    buildWanted_ = false;
    isBuilding_ = true;
    foldersAtLastBuild_ = readable;
    // The held index, possibly null, is captured by value and passed to the builder, so it stays
    // alive for the build even if the holder changes.
    Index previous = holder_->current();
    std::weak_ptr<ContentIndexUpkeep*> weak = self_;
    MainQueue* main = &mainQueue_;
    work_->async([weak, main, previous, readable = std::move(readable), file = path_,
                  extract = extract_, budget = budget_, current = Epoch(epoch_),
                  epoch = epoch_->load()] {
        auto built = std::make_shared<const ContentIndex>(ContentIndexBuilder::build(
            readable, previous.get(), [] { return false; }, {}, budget, extract));
        writeSilently(*built, file, current, epoch);
        main->post([weak, built, epoch] {
            auto self = weak.lock();
            if (!self) return;
            ContentIndexUpkeep& upkeep = **self;
            // The flag is cleared even for stale work, so a later buildIfNeeded or drain is not
            // blocked forever.
            upkeep.isBuilding_ = false;
            if (epoch == upkeep.epoch_->load()) upkeep.install(built);
            // std::exchange both reads and clears the request, so one request starts at most one
            // new build.
            if (std::exchange(upkeep.buildWanted_, false)) upkeep.buildIfNeeded();
            // Paths that arrived during the build were kept in pending_ and are applied now, over
            // the newly installed index.
            upkeep.drain();
        });
    });
}

// With no held index, changes are not queued at all; a build reads the folders afresh.
void ContentIndexUpkeep::updateForChanged(const std::vector<std::string>& paths) {
    const std::vector<std::string> readable = readableFolders_();
    if (readable.empty()) return;
    const Index current = holder_->current();
    if (!current) return;
    bool queued = false;
    for (const std::string& path : paths) {
        const bool inside = std::any_of(readable.begin(), readable.end(),
                                        [&](const std::string& f) { return isUnder(path, f); });
        // Queued even if the document was deleted: applyChanges finds stat failing and removes it.
        if (inside && hasDocumentExtension(path)) {
            pending_.insert(path);
            queued = true;
            continue;
        }
        // A folder trashed or moved away is reported alone: its documents go with it.
        const bool insideOrFolder =
            inside || std::find(readable.begin(), readable.end(), path) != readable.end();
        // E.g. with "/home/u/Docs" readable and "/home/u/Docs/Old" gone, every indexed document
        // whose path begins "/home/u/Docs/Old/" is queued. The trailing slash keeps
        // "/home/u/Docs/Older" out.
        if (!insideOrFolder || !isGone(path)) continue;
        const std::string below = path + "/";
        for (const auto& document : current->documents()) {
            if (document.path.starts_with(below)) {
                pending_.insert(document.path);
                queued = true;
            }
        }
    }
    if (queued) drain();
}

std::vector<std::string>
ContentIndexUpkeep::concerning(const std::vector<std::string>& paths) const {
    std::vector<std::string> kept;
    // Unlike updateForChanged, the folder path itself is kept here, not only paths below it.
    const std::vector<std::string> readable = readableFolders_();
    if (readable.empty()) return kept;
    for (const std::string& path : paths)
        if (std::any_of(readable.begin(), readable.end(), [&](const std::string& folder) {
                return path == folder || isUnder(path, folder);
            }))
            kept.push_back(path);
    return kept;
}

void ContentIndexUpkeep::drain() {
    // While any work runs, pending paths wait; each completion calls drain again.
    if (updateRunning_ || isBuilding_ || pending_.empty()) return;
    Index copy = holder_->current();
    // With no held index the pending paths stay queued for a later drain.
    if (!copy) return;
    // The set makes the batch sorted and free of duplicates.
    std::vector<std::string> paths(pending_.begin(), pending_.end());
    // Cleared before the work starts, so changes reported meanwhile form the next batch.
    pending_.clear();
    updateRunning_ = true;
    std::weak_ptr<ContentIndexUpkeep*> weak = self_;
    MainQueue* main = &mainQueue_;
    work_->async([weak, main, copy, paths = std::move(paths), file = path_, extract = extract_,
                  budget = budget_, current = Epoch(epoch_), epoch = epoch_->load()] {
        // applyChanges takes the index by value, so it works on a copy and the installed index is
        // never modified in place.
        Index updated = applyChanges(*copy, paths, file, extract, budget, current, epoch);
        main->post([weak, updated, epoch] {
            auto self = weak.lock();
            if (!self) return;
            ContentIndexUpkeep& upkeep = **self;
            upkeep.updateRunning_ = false;
            if (updated && epoch == upkeep.epoch_->load()) upkeep.install(updated);
            if (std::exchange(upkeep.buildWanted_, false)) upkeep.buildIfNeeded();
            upkeep.drain();
        });
    });
}

void ContentIndexUpkeep::makeWorkStale() {
    // Every task captured the old value, so from now on none of them writes or installs.
    epoch_->fetch_add(1);
    buildWanted_ = false;
    pending_.clear();
}

void ContentIndexUpkeep::disable() {
    makeWorkStale();
    // Cleared to no value, so the next buildIfNeeded never matches the folders and builds again.
    foldersAtLastBuild_.reset();
    install(nullptr);
}

} // namespace ulmaro
