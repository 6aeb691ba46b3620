// EFU file lists: any bytes import as a tree or are refused as an EFUError. The tree's parents
// come before their children, names are plain, and the index written from it loads and is
// one that a catalog archive takes back, so that an exported list always imports again. The
// index the application builds in files, not in memory, is the same to the byte.

#include "FuzzSupport.h"
#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"

#include <fstream>
#include <iterator>

using namespace ulmaro;

// Each run either ends at a refusal or puts the imported tree through every check below. It writes
// that tree as an index, builds the same list again from a file on disk, compares the two, and
// finally loads the written index back as an efu catalog would.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<EFUImporter::Result> result;
    try {
        // A refusal is either EFUError or NothingToImport; both end the run with 0, so only an
        // accepted list reaches the checks.
        result = EFUImporter::build({data, size});
    } catch (const EFUImporter::EFUError&) {
        return 0;
    } catch (const EFUImporter::NothingToImport&) {
        return 0;
    }
    const IndexBuilder& builder = result->builder;
    std::int64_t folders = 0;
    // A parent ID below the record's own ID means parents are always written first, and it also
    // keeps the lookup of builder.records[record.parentID] within the records.
    for (std::uint32_t id = 0; id < builder.count(); ++id) {
        const FileRecord& record = builder.records[id];
        fuzz::check(record.parentID == FileRecord::rootParentID || record.parentID < id,
                    "a record comes before its parent");
        if (record.parentID != FileRecord::rootParentID)
            fuzz::check(builder.records[record.parentID].flags.contains(RecordFlags::isDirectory),
                        "a record's parent is not a folder");
        const std::string_view name = builder.nameBytes(id);
        fuzz::check(!name.empty() && name != "." && name != "..", "an empty or dot name");
        // Only a top record may hold a slash in its name; every name beneath it must be one path
        // component.
        fuzz::check(record.parentID == FileRecord::rootParentID || name.find('/') == name.npos,
                    "a name below the top holds a slash");
        if (record.flags.contains(RecordFlags::isDirectory)) ++folders;
    }
    // Each record is either a folder or a file counted in stats.fileCount: for example 3 files and
    // 2 folders must make 5 records.
    fuzz::check(result->stats.fileCount + folders == static_cast<std::int64_t>(builder.count()),
                "the counts do not add up to the records");

    const auto path = fuzz::scratchFolder() / "efu.bin";
    // The volume's uuid comes from the list's own hash, so the same list bytes always give the
    // same volume; it has no mount path and is not available.
    const VolumeEntry volume{.uuid = EFUImporter::identity(result->listHash),
                             .mountPath = "",
                             .lastEventID = 0,
                             .isAvailable = false};
    IndexWriter::write(builder, {&volume, 1}, path);

    const auto list = fuzz::writeScratchFile("list.efu", {data, size});
    const auto built = fuzz::scratchFolder() / "built";
    std::filesystem::remove_all(built);
    std::filesystem::create_directory(built);
    // The same bytes, now read from list.efu, are built into the fresh `built` folder, and the
    // summary it returns must count exactly what the in-memory import counted.
    const EFUImporter::Summary summary = EFUImporter::writeIndex(list, built, {}, 4096);
    fuzz::check(summary.stats == result->stats && summary.rows == result->rows &&
                    summary.mergedRows == result->mergedRows &&
                    summary.unreadableSizes == result->unreadableSizes,
                "the list built in files counts otherwise");
    const auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The index written from memory and the one built in files must be identical byte for byte,
    // not merely equivalent.
    fuzz::check(bytesOf(built / "index.bin") == bytesOf(path),
                "the list built in files is another index");
    // Exactly one entry may remain in `built`, index.bin; anything more is a working file that was
    // not removed.
    fuzz::check(std::distance(std::filesystem::directory_iterator(built),
                              std::filesystem::directory_iterator()) == 1,
                "the list built in files left working files");
    const IndexLoadOutcome outcome = loadIndex(path);
    fuzz::check(outcome.isLoaded() && outcome.store->count() == builder.count(),
                "the imported tree does not load as an index");
    CatalogInfo info;
    info.id = "LIST";
    info.kind = CatalogInfo::Kind::efu;
    // The check is run as an efu catalog would see it, so a list that imports here but could not
    // come back through an archive fails.
    fuzz::check(CatalogArchive::isWellFormed(*outcome.store, info),
                "an imported list that its own export would not bring back");
    return 0;
}
