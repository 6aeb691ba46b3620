#pragma once

#include "UlmaroKit/Index/FileRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace ulmaro {

class IndexStore;

/// One thread's reads of a store's records and names. On a store that reads through
/// (`IndexStore::readsThrough`) they are copied through the kernel, a small piece of the file
/// at a time, and the last few pieces are kept for the reads near them: on virtual machines
/// the first read of each page of the mapping costs several times such a copy, and a one-off
/// search reads few records on each page it needs. Otherwise, and once the store has built its
/// page tables for a reader of many records (`IndexStore::readingScattered`), they are read
/// from the mapping.
///
/// The store must outlive the reader. Move only.
class RecordReader {
public:
    explicit RecordReader(const IndexStore& store);
    ~RecordReader();
    RecordReader(RecordReader&&) noexcept;
    RecordReader& operator=(RecordReader&&) noexcept;

    /// `id` must be below the store's count.
    FileRecord record(std::uint32_t id) { return readsThrough_ ? copied(id) : records_[id]; }
    /// The name of `record` (one of the store's); valid until the next call of `name`.
    std::string_view name(const FileRecord& record) {
        return readsThrough_ ? copiedName(record)
                             : std::string_view(blob_ + record.nameOffset, record.nameLen);
    }
    std::string_view name(std::uint32_t id) { return name(record(id)); }

    /// Whether reads are copied through the kernel (until the store builds its page tables).
    bool readsThrough() const { return readsThrough_; }
    /// Pieces of the file copied so far.
    std::size_t copies() const { return copies_; }

    /// Records in one piece, and name bytes in one piece.
    static constexpr std::uint32_t recordsPerPiece = 128;
    static constexpr std::size_t nameBytesPerPiece = 4096;

    /// Records kept one by one, the last ones read: a walk up a folder chain and back down
    /// meets again records whose pieces later ones have taken the place of.
    static constexpr std::size_t recentRecords = 32;

private:
    static constexpr std::size_t recordSlots = 8, nameSlots = 4;
    struct Pieces;

    FileRecord copied(std::uint32_t id);
    std::string_view copiedName(const FileRecord& record);

    const IndexStore* store_;
    const FileRecord* records_;
    const char* blob_;
    bool readsThrough_;
    std::unique_ptr<Pieces> pieces_; // made at the first copy
    std::size_t copies_ = 0;
};

} // namespace ulmaro
