/*
 * Builds the fixed-size header for a set of records and names, then lays out header, records and
 * name blob in that order, either into a file that replaces its destination in one step or into an
 * anonymous read-only mapping. The header checks the volume count and the format's limits, hashes
 * the record bytes and then the name bytes with one rolling checksum, and sums up how many records
 * have their attributes filled. Both `write` and `inMemory` get their header from `header`, so the
 * two layouts carry the same bytes.
 */
#include "UlmaroKit/Index/IndexWriter.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/IndexError.h"
#include "UlmaroKit/Index/IndexHeader.h"
#include "UlmaroKit/Platform/AtomicFile.h"

#include <algorithm>
#include <vector>

namespace ulmaro {

namespace {

// Reinterprets the records as raw bytes, exactly as laid out in memory, so the checksum covers the
// same bytes the file stores.
std::span<const unsigned char> recordSpan(std::span<const FileRecord> records) {
    return {reinterpret_cast<const unsigned char*>(records.data()),
            records.size() * sizeof(FileRecord)};
}

} // namespace

std::array<unsigned char, IndexHeader::byteSize>
IndexWriter::header(std::span<const FileRecord> records, std::span<const unsigned char> names,
                    std::span<const VolumeEntry> volumes) {
    // Limits are checked before any hashing, so input that is too large throws without being read.
    if (volumes.size() > IndexHeader::maxVolumes) throw IndexError::tooManyVolumes();
    checkIndexLimits(records.size(), names.size());

    // The records are hashed before the names, in the order they follow the header in the file.
    FastHash64::Rolling checksum;
    checksum.update(recordSpan(records));
    checksum.update(names);

    // With 10 records, 0 filled gives none, 10 gives complete and 3 gives partial. An empty record
    // list gives none, because the zero test comes first.
    auto filled = static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const FileRecord& r) {
            return r.flags.contains(RecordFlags::attrsFilled);
        }));

    IndexHeader header{
        .recordCount = static_cast<std::uint32_t>(records.size()),
        .nameBlobLength = static_cast<std::uint32_t>(names.size()),
        .checksum = checksum.finish(),
        .volumes = {volumes.begin(), volumes.end()},
        .attrsCompleteness = filled == 0                ? AttrsCompleteness::none
                             : filled == records.size() ? AttrsCompleteness::complete
                                                        : AttrsCompleteness::partial,
    };
    return header.encodeChecked();
}

void IndexWriter::write(const IndexBuilder& builder, std::span<const VolumeEntry> volumes,
                        const std::filesystem::path& destination, Durability durability) {
    // The header is built before the temporary file exists, so a limit error leaves nothing on
    // disk.
    const auto headerBytes = header(builder.records, builder.nameBlob, volumes);

    // The writer removes its temporary sibling on any failure before the rename.
    AtomicFileWriter file(destination, ".tmp", durability);
    file.write(headerBytes);
    file.write(recordSpan(builder.records));
    file.write(builder.nameBlob);
    file.commit();
}

MappedFile IndexWriter::inMemory(const IndexBuilder& builder,
                                 std::span<const VolumeEntry> volumes) {
    // This is the same header and the same order as `write`, so the mapping holds exactly the
    // file's bytes.
    const auto headerBytes = header(builder.records, builder.nameBlob, volumes);
    // Straight into the mapping: a large delta held in memory was copied twice.
    return MappedFile::copyOf({headerBytes, recordSpan(builder.records), builder.nameBlob});
}

} // namespace ulmaro
