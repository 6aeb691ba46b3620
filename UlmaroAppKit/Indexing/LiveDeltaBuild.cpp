#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/VolumeEntry.h"

#include <array>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

namespace ulmaro {
namespace {

// The build queue keeps background builds apart; a synchronous rebuild on the main thread
// could still meet one at the writer's temporary file.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

BuiltRecords::Made madeOf(BuiltRecords& made, const LiveDelta::Entries& paths,
                          const LiveDelta::Listings& listings, DeltaPathStats* stats) {
    std::vector<BuiltRecords::Change> changes;
    changes.reserve(paths.size());
    for (const auto& [path, sequence] : paths)
        changes.push_back({path, sequence});
    made.take(changes);
    return made.build(listings, stats);
}

} // namespace

IndexBuilder LiveDelta::records(const Entries& paths, const Listings& listings,
                                DeltaPathStats* stats, std::size_t* pathsRead) {
    BuiltRecords made;
    const BuiltRecords::Made counts = madeOf(made, paths, listings, stats);
    if (pathsRead) *pathsRead = counts.pathsRead;
    return made.release();
}

LiveDelta::Built LiveDelta::store(const IndexBuilder& builder, const std::filesystem::path& path,
                                  Storage storage) {
    Built built;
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
    return built;
}

LiveDelta::Built LiveDelta::build(const Entries& paths, const std::filesystem::path& path,
                                  const Listings& listings, Storage storage,
                                  DeltaPathStats* stats) {
    try {
        BuiltRecords made;
        const BuiltRecords::Made counts = madeOf(made, paths, listings, stats);
        Built built = store(made.records(), path, storage);
        built.pathsRead = counts.pathsRead;
        built.recordsMade = counts.records;
        return built;
    } catch (const std::exception&) {
        // No delta rows until a later build succeeds.
        return {};
    }
}

} // namespace ulmaro
