/*
 * Moves the drive volumes recorded in the old main index into drive catalogs of their own, one new
 * catalog folder per volume. `begin` runs on the caller's thread: it returns nothing once the
 * migration is marked done, either in the preferences or by a marker file beside the index.
 * Otherwise it keeps the index as a migration source, as a hard link or a copy that keeps its
 * times, and returns the UUIDs the user skipped. `migrate` loads that source and writes one
 * catalog per drive volume that is neither skipped nor already catalogued. `settle` records the
 * skipped drives and, only when nothing failed, marks the migration done and removes the source.
 * `runInBackground` chains the three: `begin` at once, `migrate` on the background queue, then
 * `settle` and the completion on the main queue.
 */
#include "UlmaroAppKit/Catalogs/CatalogMigration.h"

#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroKit/Catalogs/CatalogInfo.h"
#include "UlmaroKit/Catalogs/CatalogStats.h"
#include "UlmaroKit/Catalogs/FolderSizes.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexLoadOutcome.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/Uuid.h"
#include "UlmaroKit/Scanning/ScanPolicy.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// `lstat` does not follow links, so a dangling symbolic link at `path` still counts as present.
bool isPresent(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The copy carries the index's modification time, which the migrated catalogs take as
// the moment they were catalogued. False, leaving nothing behind, on any failure.
bool copyKeepingTime(const fs::path& from, const fs::path& to) {
    try {
        // `O_NONBLOCK` keeps `open` from waiting on a FIFO or device. The `S_ISREG` check below
        // then refuses anything but a regular file.
        UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        AtomicFileWriter writer(to);
        std::array<unsigned char, 1 << 16> buffer{};
        for (;;) {
            ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            // A read cut short by a signal is retried rather than failing the copy.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            writer.write(std::span<const unsigned char>(buffer.data(), static_cast<size_t>(n)));
        }
        // `utimensat` takes the access time first and the modification time second. Both are set
        // on the temporary file before `commit`, so the file appears at `to` already carrying the
        // source's times.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(AT_FDCWD, writer.temporaryPath().c_str(), times, 0) != 0) return false;
        writer.commit();
        return true;
    } catch (...) {
        return false;
    }
}

// Converts the whole-second and nanosecond parts of `st_mtim` into one `system_clock` duration.
// Nothing when `stat` fails, for instance when there is no source file. `stat` follows links, so a
// link reports its target's time.
std::optional<CatalogInfo::Date> modificationDate(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    using namespace std::chrono;
    return CatalogInfo::Date(duration_cast<system_clock::duration>(
        seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

// The UUIDs of volumes that already have a drive catalog, so `migrate` never makes a second
// catalog for one. Catalogs of any other kind do not count.
std::set<std::string> volumesWithDriveCatalogs(const CatalogLayout& layout) {
    std::set<std::string> uuids;
    for (const auto& id : layout.catalogIDs()) {
        try {
            CatalogInfo info = CatalogInfo::read(layout.infoURL(id));
            if (info.kind == CatalogInfo::Kind::drive) uuids.insert(info.volumeUUID);
        } catch (...) {
            // An unreadable catalog covers nothing.
        }
    }
    return uuids;
}

// Trailing slashes are trimmed, but a lone "/" is kept. Examples: "/run/media/disk/Backup/" gives
// "Backup"; "Backup" gives itself; "/" gives an empty string, because the slash at 0 leaves
// nothing after it.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The first mounted volume with `uuid`, as a pointer into `mounted`. It is only valid while that
// span's storage lives.
const MountedVolume* mountedWith(std::span<const MountedVolume> mounted, const std::string& uuid) {
    auto it = std::find_if(mounted.begin(), mounted.end(),
                           [&](const MountedVolume& v) { return v.uuid == uuid; });
    return it == mounted.end() ? nullptr : &*it;
}

// One volume into one new catalog folder; false, with the folder gone, when it could not
// be written. Nothing when the volume has no records.
std::optional<bool> migrateVolume(const IndexStore& store, std::uint8_t volumeIndex,
                                  const VolumeEntry& volume, const CatalogLayout& layout,
                                  std::span<const MountedVolume> mounted, WallTime now,
                                  std::optional<CatalogInfo::Date> lastCatalogued) {
    // Set only just before writing starts, so the catch below removes a folder only when this
    // attempt may have begun to write it.
    std::optional<fs::path> folder;
    try {
        IndexBuilder builder;
        // A false result from `copyVolume` is the "no records" case. It yields nothing, so the
        // volume lands in neither list of the outcome.
        if (!builder.copyVolume(store, volumeIndex, 0)) return std::nullopt;
        FolderSizes::rollUp(builder);
        // The root may be missing (nullopt). The stats are measured from it all the same and
        // stored as they come out.
        const auto root = CatalogMigration::rootRecord(builder, volume.mountPath);
        const CatalogStats stats = CatalogStats::measure(builder, root);

        CatalogInfo info;
        // A fresh UUID serves as both the catalog's id and the name of its folder.
        info.id = uuidString();
        info.kind = CatalogInfo::Kind::drive;
        info.volumeUUID = volume.uuid;
        info.lastMountPath = volume.mountPath;
        const MountedVolume* present = mountedWith(mounted, volume.uuid);
        // A mounted volume gives its current name; otherwise the last part of the old mount path
        // is used, e.g. "/run/media/disk/Backup" gives "Backup".
        info.name = present ? present->name : lastPathComponent(volume.mountPath);
        // Capacity and the connection time are only known for a volume that is mounted now. For
        // any other volume they stay unset.
        if (present) {
            info.capacityBytes = present->totalBytes;
            info.lastConnected = now;
        }
        info.fileCount = stats.fileCount;
        info.folderCount = stats.folderCount;
        info.totalBytes = stats.totalBytes;
        info.rootRecordID = root;
        info.lastCatalogued = lastCatalogued;

        folder = layout.directory(info.id);
        // The new catalog's index lists only this one volume.
        const VolumeEntry entry{volume.uuid, volume.mountPath, 0, true};
        IndexWriter::write(builder, std::span(&entry, 1), layout.indexURL(info.id));
        info.write(layout.infoURL(info.id));
        return true;
    } catch (...) {
        if (folder) {
            std::error_code ignored;
            fs::remove_all(*folder, ignored);
        }
        // False only for a volume that has records but could not be written. `migrate` lists it as
        // failed, which keeps `complete` false, so the next launch tries again.
        return false;
    }
}

// A volume of the old index that is a drive of its own: mounted where other volumes are,
// and not a folder that `lu scan` or a scan of a folder root recorded as its volume ("/"
// and everything mounted outside those folders lies in what the main index covers).
bool isDrive(const VolumeEntry& volume) {
    // Both tests must hold: the scan-of-a-folder UUID is refused first, then the mount path must
    // lie in one of the other-volume folders.
    return volume.uuid != VolumeEntry::folderScanUUID &&
           ScanPolicy::isInOtherVolumeFolder(volume.mountPath);
}

// Whether the names, outermost last, joined by "/" (an empty result reading "/") spell
// `path`.
bool joinedEquals(std::span<const std::string_view> names, std::string_view path) {
    // `names` comes innermost first, so it is joined from the back. A record chain ending in a
    // root with an empty name spells an absolute path. For example, {"USB","media",""} matches
    // "/media/USB": "" at 0, "/" then "media" up to 6, "/" then "USB" up to 10, which is the
    // path's end.
    if (names.size() == 1 && names[0].empty()) return path == "/";
    std::size_t at = 0;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) {
            if (at >= path.size() || path[at] != '/') return false;
            ++at;
        }
        // `at` never exceeds `path.size()` here, so `substr` only clamps and never throws.
        if (path.substr(at, it->size()) != *it) return false;
        at += it->size();
    }
    // The whole path must be used up. "/media/USB2" fails against the names above because one byte
    // is left over.
    return at == path.size();
}

} // namespace

// `+=` extends the file name itself rather than adding a path component: "core.index" becomes
// "core.index.migration-source" in the same folder.
fs::path CatalogMigration::sourcePath(const fs::path& coreIndexURL) {
    fs::path source = coreIndexURL;
    source += ".migration-source";
    return source;
}

fs::path CatalogMigration::donePath(const fs::path& coreIndexURL) {
    fs::path done = coreIndexURL;
    done += ".migrated";
    return done;
}

std::optional<std::set<std::string>>
CatalogMigration::begin(const fs::path& coreIndexURL, Preferences& preferences, const Link& link) {
    // Either mark is enough to stop the migration, so losing one of them cannot bring it back.
    if (preferences.catalogMigrationDone() || isPresent(donePath(coreIndexURL)))
        return std::nullopt;
    const fs::path source = sourcePath(coreIndexURL);
    // A source left by an interrupted run is kept as it is. Nothing is linked when there is no
    // index to migrate. When `link` is given, it is called instead of `::link`.
    if (!isPresent(source) && isPresent(coreIndexURL)) {
        const int linked = link ? link(coreIndexURL.c_str(), source.c_str())
                                : ::link(coreIndexURL.c_str(), source.c_str());
        // Without a source a failed catalog write would be lost for good once the shell
        // rebuilds the main index, so a file system without hard links gets a copy.
        if (linked != 0) copyKeepingTime(coreIndexURL, source);
    }
    const auto skipped = preferences.skippedVolumeUUIDs();
    return std::set<std::string>(skipped.begin(), skipped.end());
}

CatalogMigration::Outcome
CatalogMigration::migrate(const fs::path& source, const fs::path& coreIndexURL,
                          const CatalogLayout& layout, const std::set<std::string>& skipped,
                          std::span<const MountedVolume> mounted, WallTime now) {
    Outcome outcome;
    try {
        IndexLoadOutcome loaded = loadIndex(source);
        // The live index is used only when the source cannot be loaded.
        if (!loaded.isLoaded()) loaded = loadIndex(coreIndexURL);
        // This returns before `complete` is set, so an outcome with no index keeps `Outcome`'s
        // default.
        if (!loaded.isLoaded()) return outcome;
        const IndexStore& store = *loaded.store;

        const std::set<std::string> covered = volumesWithDriveCatalogs(layout);
        // The source's modification time is the index's own, both through a hard link and through
        // `copyKeepingTime`. It is nothing when there is no source.
        const auto lastCatalogued = modificationDate(source);
        const auto& volumes = store.header().volumes;
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            const VolumeEntry& volume = volumes[i];
            if (!isDrive(volume) || skipped.contains(volume.uuid) || covered.contains(volume.uuid))
                continue;
            // A volume's position in the header is its index in the store.
            auto written = migrateVolume(store, static_cast<std::uint8_t>(i), volume, layout,
                                         mounted, now, lastCatalogued);
            if (!written) continue;
            (*written ? outcome.created : outcome.failed).push_back(volume.uuid);
        }
    } catch (...) {
        // Only the allocation of the lists themselves can get here; what was done stands.
    }
    outcome.complete = outcome.failed.empty();
    return outcome;
}

void CatalogMigration::settle(const Outcome& outcome, const fs::path& coreIndexURL,
                              const std::set<std::string>& skipped, Preferences& preferences) {
    // Skipped drives are declined even when the migration is incomplete.
    for (const auto& uuid : skipped)
        preferences.declineDrive(uuid);
    // An incomplete run keeps the source and writes no marker. The next `begin` starts again, and
    // the catalogs already created make their volumes count as covered.
    if (!outcome.complete) return;
    // Beside the index too: a settings file that is lost or damaged must not bring the
    // migration back.
    const fs::path done = donePath(coreIndexURL);
    try {
        // The marker needs the index's folder to exist.
        fs::create_directories(done.parent_path());
        writeFileAtomically(done, "");
    } catch (...) {
        // The settings still say so; the next launch writes it again.
    }
    preferences.setCatalogMigrationDone(true);
    std::error_code ignored;
    // The source goes last, only after the migration has been recorded as done.
    fs::remove(sourcePath(coreIndexURL), ignored);
}

void CatalogMigration::runInBackground(const fs::path& coreIndexURL, const CatalogLayout& layout,
                                       Preferences& preferences, std::vector<MountedVolume> mounted,
                                       WallTime now, MainQueue& mainQueue, SerialQueue& background,
                                       Completion completion) {
    // `begin` runs on the calling thread before any background work, so the source is in place at
    // once.
    auto skipped = begin(coreIndexURL, preferences);
    if (!skipped) {
        // When there is nothing to migrate, the completion still runs, with an empty outcome.
        if (completion) completion(Outcome{});
        return;
    }
    // Everything is captured by value except `mainQueue` and `preferences`, which must outlive
    // both tasks. `preferences` is only touched again in `settle`, on the main queue.
    background.async([source = sourcePath(coreIndexURL), coreIndexURL, layout,
                      skipped = std::move(*skipped), mounted = std::move(mounted), now, &mainQueue,
                      &preferences, completion = std::move(completion)] {
        Outcome outcome = migrate(source, coreIndexURL, layout, skipped, mounted, now);
        mainQueue.post(
            [outcome = std::move(outcome), coreIndexURL, skipped, &preferences, completion] {
                settle(outcome, coreIndexURL, skipped, preferences);
                if (completion) completion(outcome);
            });
    });
}

std::optional<std::uint32_t> CatalogMigration::rootRecord(const IndexBuilder& builder,
                                                          std::string_view mountPath) {
    // Only the first `rootSearchLimit` records are tried. The first one whose chain spells
    // `mountPath` wins.
    const auto limit = std::min<std::size_t>(builder.count(), rootSearchLimit);
    std::vector<std::string_view> names;
    for (std::uint32_t id = 0; id < limit; ++id) {
        names.clear();
        std::uint32_t at = id;
        // Walks up at most `rootSearchDepth` names. It stops at the root or at a parent id outside
        // the builder.
        while (names.size() < rootSearchDepth) {
            names.push_back(builder.nameBytes(at));
            const std::uint32_t parent = builder.records[at].parentID;
            if (parent == FileRecord::rootParentID || parent >= builder.count()) break;
            at = parent;
        }
        if (joinedEquals(names, mountPath)) return id;
    }
    return std::nullopt;
}

} // namespace ulmaro
