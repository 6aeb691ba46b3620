/*
 * Answers one thread's record and name reads either from the store's mapping or from small copies
 * made with copyRecords and copyNames. Records are copied 128 at a time into eight slots picked by
 * piece number mod 8, and names 4,096 bytes at a time into four slots. A ring of the last 32
 * records read answers some misses without a copy. Once the store reports its page tables built,
 * either read path turns readsThrough_ off, and reads go to the mapping.
 */
#include "UlmaroKit/Index/RecordReader.h"

#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <span>

namespace ulmaro {

namespace {
// Marks an empty slot or ring entry; a record piece number, id / 128, never reaches it.
constexpr std::uint32_t none = UINT32_MAX;
} // namespace

struct RecordReader::Pieces {
    std::array<std::uint32_t, recordSlots> recordPiece;
    std::array<std::array<FileRecord, recordsPerPiece>, recordSlots> records;
    std::array<std::uint32_t, nameSlots> namePiece;
    std::array<std::array<char, nameBytesPerPiece>, nameSlots> names;
    // Holds one name that crosses the end of its piece, copied alone; the next such name replaces
    // it.
    std::array<char, 256> straddling; // a name across two pieces
    std::array<std::uint32_t, recentRecords> recentID;
    std::array<FileRecord, recentRecords> recent;
    std::size_t recentNext = 0;

    Pieces() {
        recordPiece.fill(none);
        namePiece.fill(none);
        recentID.fill(none);
    }

    const FileRecord* recentRecord(std::uint32_t id) const {
        for (std::size_t i = 0; i < recentRecords; ++i)
            if (recentID[i] == id) return &recent[i];
        return nullptr;
    }
    // Overwrites the oldest of the 32 entries and returns the caller's record, which copied
    // returns by value.
    const FileRecord& keep(std::uint32_t id, const FileRecord& record) {
        recentID[recentNext] = id;
        recent[recentNext] = record;
        recentNext = (recentNext + 1) % recentRecords;
        return record;
    }
};

RecordReader::RecordReader(const IndexStore& store)
    : store_(&store), records_(store.records()), blob_(store.nameBlob().data()),
      readsThrough_(store.readsThrough()) {}

RecordReader::~RecordReader() = default;
RecordReader::RecordReader(RecordReader&&) noexcept = default;
RecordReader& RecordReader::operator=(RecordReader&&) noexcept = default;

FileRecord RecordReader::copied(std::uint32_t id) {
    if (store_->pageTablesBuilt()) {
        // Nothing in this file sets it true again, so from here record reads records_ directly.
        readsThrough_ = false;
        return records_[id];
    }
    if (!pieces_) pieces_ = std::make_unique<Pieces>();
    const std::uint32_t piece = id / recordsPerPiece;
    // Direct-mapped: id 1000 is piece 7, slot 7, entry 104, and id 2024, piece 15, takes slot 7
    // from it.
    const std::size_t slot = piece % recordSlots;
    auto& records = pieces_->records[slot];
    if (pieces_->recordPiece[slot] != piece) {
        // On a slot miss only: a record read lately comes from the ring instead of a copy of 128
        // records.
        if (const FileRecord* kept = pieces_->recentRecord(id)) return *kept;
        const std::uint32_t first = piece * recordsPerPiece;
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(recordsPerPiece, store_->count() - first));
        // Cleared first, so a failed copy that wrote part of the slot never matches later.
        pieces_->recordPiece[slot] = none;
        // Counts every copy tried, failed ones too.
        ++copies_;
        // A failed read leaves the mapping to answer.
        if (!store_->copyRecords(first, std::span(records.data(), n))) return (*store_)[id];
        pieces_->recordPiece[slot] = piece;
    }
    return pieces_->keep(id, records[id % recordsPerPiece]);
}

std::string_view RecordReader::copiedName(const FileRecord& record) {
    const std::size_t offset = record.nameOffset, length = record.nameLen;
    const std::string_view inPlace(blob_ + offset, length);
    if (store_->pageTablesBuilt()) {
        readsThrough_ = false;
        return inPlace;
    }
    if (!pieces_) pieces_ = std::make_unique<Pieces>();
    const std::size_t piece = offset / nameBytesPerPiece;
    const std::size_t start = piece * nameBytesPerPiece;
    // The name runs past its piece: offset 8,190 with length 10 ends at 8,200, beyond 8,192.
    if (offset + length > start + nameBytesPerPiece) {
        ++copies_;
        auto* into = reinterpret_cast<unsigned char*>(pieces_->straddling.data());
        if (!store_->copyNames(offset, std::span(into, length))) return inPlace;
        return {pieces_->straddling.data(), length};
    }
    // Otherwise offset 5,000 with length 20 is piece 1, slot 1, bytes 904 to 923 of it.
    const std::size_t slot = piece % nameSlots;
    auto& bytes = pieces_->names[slot];
    if (pieces_->namePiece[slot] != piece) {
        // The blob's last piece may be short.
        const std::size_t n = std::min(nameBytesPerPiece, store_->nameBlob().size() - start);
        pieces_->namePiece[slot] = none;
        ++copies_;
        if (!store_->copyNames(start, std::span(reinterpret_cast<unsigned char*>(bytes.data()), n)))
            return inPlace;
        pieces_->namePiece[slot] = static_cast<std::uint32_t>(piece);
    }
    // The view stays valid until a later call replaces this slot.
    return {bytes.data() + (offset - start), length};
}

} // namespace ulmaro
