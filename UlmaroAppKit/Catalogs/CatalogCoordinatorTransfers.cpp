#include "UlmaroAppKit/Catalogs/CatalogCoordinator.h"
#include "UlmaroAppKit/Catalogs/EFUImportNote.h"
#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/Utf8.h"
#include "UlmaroKit/Platform/Uuid.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace ulmaro {
namespace fs = std::filesystem;
namespace {

constexpr const char* transferQueueLabel = "app.ulmaro.catalog-transfer";

void removeTreeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

bool isEFUList(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return extension == ".efu";
}

// Runs `work` on a utility queue of its own, so that transfers overlap; the task keeps its
// queue until it starts.
void offMainThread(SerialQueueFactory& queues, std::function<void()> work) {
    std::shared_ptr<SerialQueue> queue =
        queues.makeQueue(transferQueueLabel, QueueQuality::utility);
    queue->async([queue, work = std::move(work)]() mutable {
        queue.reset();
        work();
    });
}

void syncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) throw std::system_error(error, std::generic_category(), "fsync");
}

} // namespace

void CatalogCoordinator::countTransfer(std::int64_t step) {
    transfers_ += step;
    isTransferring_.set(transfers_ > 0);
}

void CatalogCoordinator::sweepUnfinishedCatalogs() {
    // A folder counts as a catalog once its "info.json" is there, which every maker of a
    // catalog writes last: one without it is what a kill cut short, and nothing lists it.
    std::error_code error;
    const fs::path& root = library_.layout().root();
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !fs::exists(it->path() / "info.json", ignored))
            removeTreeQuietly(it->path());
    }
}

void CatalogCoordinator::sweepTemporary() {
    std::error_code error;
    for (fs::directory_iterator it(temporaryRoot_, error), end; !error && it != end;
         it.increment(error))
        removeTreeQuietly(it->path());
}

void CatalogCoordinator::exportCatalog(const std::string& id, fs::path destination,
                                       ExportCompletion completion) {
    // The folder, whatever the library says of the ID; the layout refuses an ID that is no
    // folder name.
    std::optional<fs::path> source;
    std::exception_ptr refused;
    try {
        source = library_.layout().directory(id);
    } catch (...) {
        refused = std::current_exception();
    }
    countTransfer(+1);
    auto running = std::make_shared<RunningExport>();
    running->destination = destination;
    {
        std::lock_guard guard(exports_->lock);
        exports_->running.push_back(running);
    }
    std::weak_ptr<CatalogCoordinator*> weak = self_;
    offMainThread(queues_, [weak, &mainQueue = mainQueue_, source, refused, running,
                            exports = exports_, faultPoint = faultPoint_,
                            destination = std::move(destination),
                            completion = std::move(completion)]() mutable {
        std::optional<std::string> message;
        bool stopped = false;
        try {
            if (refused) std::rethrow_exception(refused);
            CatalogArchive::exportCatalog(*source, destination, [&] {
                if (faultPoint) faultPoint("export: writing");
                return running->flag.shouldContinue();
            });
        } catch (const CatalogArchive::Stopped&) {
            stopped = true;
            message = "Couldn\u2019t export the catalog: " + describe(std::current_exception());
        } catch (...) {
            message = "Couldn\u2019t export the catalog: " + describe(std::current_exception());
        }
        mainQueue.post([weak, message = std::move(message), completion = std::move(completion)] {
            const auto self = weak.lock();
            if (!self) return;
            (*self)->countTransfer(-1);
            if (completion) completion(message);
        });
        // Said ended last: a quit that waited for it may then take down the main queue.
        {
            std::lock_guard guard(exports->lock);
            running->stopped = stopped;
            std::erase(exports->running, running);
        }
        exports->ended.notify_all();
        if (faultPoint) faultPoint("export: ended");
    });
}

std::vector<fs::path> CatalogCoordinator::stopExports(Seconds wait) {
    std::unique_lock guard(exports_->lock);
    const std::vector<std::shared_ptr<RunningExport>> stopping = exports_->running;
    for (const auto& running : stopping)
        running->flag.cancel();
    exports_->ended.wait_for(guard, wait, [&] { return exports_->running.empty(); });
    // One still running is stopped all the same: the process ends under it, and the next
    // export into its folder removes what it leaves.
    std::vector<fs::path> stopped;
    for (const auto& running : stopping)
        if (running->stopped ||
            std::ranges::find(exports_->running, running) != exports_->running.end())
            stopped.push_back(running->destination);
    return stopped;
}

void CatalogCoordinator::importCatalog(fs::path file, ImportCompletion completion) {
    const WallTime now = clock_.now();
    countTransfer(+1);
    std::weak_ptr<CatalogCoordinator*> weak = self_;
    offMainThread(queues_, [weak, &mainQueue = mainQueue_, file = std::move(file), now,
                            temporaryRoot = temporaryRoot_,
                            completion = std::move(completion)]() mutable {
        std::variant<Unpacked, std::exception_ptr> unpacked;
        try {
            if (isEFUList(file)) {
                unpacked = unpackEFU(file, now, temporaryRoot);
            } else {
                CatalogArchive::Unpacked archive = CatalogArchive::unpack(file, temporaryRoot);
                unpacked = Unpacked{std::move(archive.info), std::move(archive.directory)};
            }
        } catch (...) {
            unpacked = std::current_exception();
        }
        mainQueue.post([weak, file = std::move(file), unpacked = std::move(unpacked),
                        completion = std::move(completion)] {
            const auto self = weak.lock();
            if (!self) {
                // Nobody will answer it: nothing may stay behind.
                if (const auto* made = std::get_if<Unpacked>(&unpacked))
                    removeTreeQuietly(made->directory);
                return;
            }
            ImportOutcome outcome = (*self)->importOutcome(file, unpacked);
            (*self)->countTransfer(-1);
            if (completion) completion(std::move(outcome));
        });
    });
}

CatalogCoordinator::ImportOutcome
CatalogCoordinator::importOutcome(const fs::path& file,
                                  const std::variant<Unpacked, std::exception_ptr>& unpacked) {
    if (const auto* error = std::get_if<std::exception_ptr>(&unpacked))
        return Failed{"Couldn\u2019t import \u201C" + repairUtf8(file.filename().string()) +
                      "\u201D: " + describe(*error)};
    const Unpacked& made = std::get<Unpacked>(unpacked);
    for (const CatalogEntry& entry : library_.entries())
        if (sameIdentity(entry.info, made.info))
            return Conflict{entry.info.name,
                            PendingImport{made.info, made.directory, entry.id(), made.note}};
    return install(made);
}

CatalogCoordinator::ImportOutcome CatalogCoordinator::install(const Unpacked& unpacked) {
    CatalogInfo info = unpacked.info;
    fs::path folder;
    try {
        // Never the ID an archive came with: it may be a catalog of this library.
        info.id = uuidString();
        folder = library_.layout().directory(info.id);
        // The catalog is made whole where it was unpacked and put in place in one step, so
        // that a kill leaves a catalog or nothing in the catalogs folder (what stays in the
        // temporary one goes at the next start). Both files reach the disk before the
        // rename, and the rename before the catalog is listed.
        syncFile(unpacked.directory / "index.bin");
        info.write(unpacked.directory / "info.json");
        faultPoint("install: whole, not in place");
        fs::create_directories(folder.parent_path());
        moveFolder(unpacked.directory, folder);
        faultPoint("install: in place");
    } catch (...) {
        if (!folder.empty()) removeTreeQuietly(folder);
        removeTreeQuietly(unpacked.directory);
        return Failed{"Couldn\u2019t save the imported catalog: " +
                      describe(std::current_exception())};
    }
    library_.reload(info.id);
    syncWatchers();
    changed();
    return Imported{info.id, unpacked.note};
}

CatalogCoordinator::ImportOutcome CatalogCoordinator::resolve(const PendingImport& pending,
                                                              bool replace) {
    if (!replace) {
        removeTreeQuietly(pending.directory);
        return Failed{""};
    }
    ImportOutcome outcome = install({pending.info, pending.directory, pending.note});
    if (std::holds_alternative<Imported>(outcome) && !forget(pending.replacing))
        return Failed{"Imported, but couldn\u2019t move the old catalog to the Trash."};
    return outcome;
}

void CatalogCoordinator::moveFolder(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) {
        syncDirectory(to.parent_path());
        return;
    }
    if (error != std::errc::cross_device_link)
        throw fs::filesystem_error("rename", from, to, error);
    // Another file system: a copy made durable before the original goes, "info.json" last,
    // so that a kill leaves a folder without it, which the next start sweeps.
    const fs::path staging = to.parent_path() / ("." + to.filename().string() + ".part");
    try {
        fs::create_directory(staging);
        fs::copy_file(from / "index.bin", staging / "index.bin");
        syncFile(staging / "index.bin");
        fs::rename(staging, to);
        syncDirectory(to.parent_path());
        faultPoint("install: copied, without its info");
        fs::copy_file(from / "info.json", to / "info.json.part");
        syncFile(to / "info.json.part");
        fs::rename(to / "info.json.part", to / "info.json");
        syncDirectory(to);
    } catch (...) {
        removeTreeQuietly(staging);
        throw;
    }
    fs::remove_all(from);
}

CatalogCoordinator::Unpacked CatalogCoordinator::unpackEFU(const fs::path& file, WallTime now,
                                                           const fs::path& temporaryRoot) {
    fs::create_directories(temporaryRoot);
    const fs::path directory = temporaryRoot / ("efu-import-" + uuidString());
    fs::create_directories(directory);
    EFUImporter::Summary imported;
    try {
        // The archive's rule, judged as the index grows rather than once it is whole: a list
        // that makes more than the disk can take stops there.
        imported = EFUImporter::writeIndex(file, directory, [directory](std::uint64_t bytes) {
            CatalogArchive::requireFreeSpace(bytes, directory);
        });
    } catch (...) {
        removeTreeQuietly(directory);
        throw;
    }
    CatalogInfo info;
    info.id = uuidString();
    info.kind = CatalogInfo::Kind::efu;
    info.volumeUUID = EFUImporter::identity(imported.listHash);
    info.name = file.stem().string();
    info.fileCount = imported.stats.fileCount;
    info.folderCount = imported.stats.folderCount;
    info.totalBytes = imported.stats.totalBytes;
    info.lastCatalogued = now;
    std::string note = EFUImportNote::text(info.name, imported);
    return {std::move(info), directory, std::move(note)};
}

} // namespace ulmaro
