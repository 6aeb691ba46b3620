/*
 * Builds the records and name bytes of an index in spools as rows arrive. folder finds or adds a
 * folder through an open-addressing table keyed on the parent and the case-folded name, while file
 * always adds a record and notes it in files_. finish drops the table, merges files listed twice
 * in one folder and rolls folder sizes up; only then should writeIndex or builder be used. A
 * record's ID is its position in records_, and finish renumbers the records that follow a dropped
 * one.
 */
#include "UlmaroKit/Catalogs/EFUTree.h"

#include "UlmaroKit/Catalogs/FolderSizes.h"
#include "UlmaroKit/Catalogs/ListedName.h"
#include "UlmaroKit/Index/IndexHeader.h"
#include "UlmaroKit/Index/IndexWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <unistd.h>

namespace ulmaro {
namespace {

constexpr unsigned kFirstTableBits = 12;

// One step of 64-bit FNV-1a; listedKeyHash starts it from the FNV offset basis.
std::uint64_t fnvStep(std::uint64_t hash, unsigned char c) {
    return (hash ^ c) * 0x100000001B3ull;
}

bool isAscii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
}

unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The hash of a name's `ListedName::key`; most listed names are ASCII, folded here without
// a copy.
std::uint64_t listedKeyHash(std::string_view name) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    // Any non-ASCII byte sends the whole name through ListedName::key; ASCII names fold only a to
    // z.
    if (!isAscii(name)) {
        for (unsigned char c : ListedName::key(name))
            hash = fnvStep(hash, c);
        return hash;
    }
    for (unsigned char c : name)
        hash = fnvStep(hash, upper(c));
    return hash;
}

bool sameListedName(std::string_view a, std::string_view b) {
    // Two ASCII names are compared in place, with no keys built.
    if (isAscii(a) && isAscii(b))
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](unsigned char x, unsigned char y) { return upper(x) == upper(y); });
    return ListedName::key(a) == ListedName::key(b);
}

// A folder's place in the table, from its name and its parent; the top bits are used.
std::uint64_t folderHash(std::uint64_t keyHash, std::uint32_t parent) {
    // Adding 1 lets parent 0 still change the hash; the three steps after mix every bit into the
    // top ones that place a slot.
    std::uint64_t z = keyHash ^ ((std::uint64_t{parent} + 1) * 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void writeAllAt(int fd, std::span<const unsigned char> bytes, off_t at,
                const std::filesystem::path& path) {
    while (!bytes.empty()) {
        // pwrite may write less than asked, so the loop continues from where it stopped.
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), path.string());
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        at += n;
    }
}

} // namespace

EFUTree::EFUTree() = default;

EFUTree::EFUTree(const std::filesystem::path& folder, Spool::OnGrow onGrow)
    : folder_(folder), onGrow_(std::move(onGrow)),
      records_(spool("index.bin", IndexHeader::byteSize)), names_(spool("names.part")),
      files_(spool("files.part")) {}

Spool EFUTree::spool(const char* name, std::size_t headerRoom) const {
    // An empty folder means an in-memory tree; headerRoom keeps the start of the file free for the
    // index header.
    if (folder_.empty()) return Spool();
    return Spool::inFile(folder_ / name, onGrow_, headerRoom);
}

std::uint32_t EFUTree::add(std::string_view name, std::uint32_t parent, RecordFlags flags) {
    // Names are cut to maxNameLength bytes, and the limits are checked before anything changes.
    const std::size_t length = std::min(name.size(), IndexBuilder::maxNameLength);
    checkIndexLimits(std::uint64_t{count()} + 1, std::uint64_t{names_.size()} + length);
    const auto id = static_cast<std::uint32_t>(count());
    records_.push_back({.parentID = parent,
                        .nameOffset = static_cast<std::uint32_t>(names_.size()),
                        .nameLen = static_cast<std::uint8_t>(length),
                        .flags = flags});
    try {
        names_.append({reinterpret_cast<const unsigned char*>(name.data()), length});
    } catch (...) {
        records_.resize(id);
        throw;
    }
    return id;
}

bool EFUTree::isNamed(std::uint32_t id, std::uint32_t parent, std::string_view name) const {
    const FileRecord& r = records_[id];
    return r.parentID == parent &&
           sameListedName({reinterpret_cast<const char*>(names_.data()) + r.nameOffset, r.nameLen},
                          name);
}

std::uint32_t EFUTree::folder(std::uint32_t parent, std::string_view name) {
    // Grows before the table passes three quarters full. The first call, with no table, makes 4096
    // slots; that table grows when it holds 3072.
    if ((tableCount_ + 1) * 4 > table_.size() * 3) growTable();
    const std::uint64_t hash = folderHash(listedKeyHash(name), parent);
    const std::uint64_t tag = hash >> 32;
    const std::size_t mask = table_.size() - 1;
    // The probe starts at the hash's top tableBits_ bits and steps linearly, wrapping through
    // mask.
    for (std::size_t i = hash >> (64 - tableBits_);; i = (i + 1) & mask) {
        const std::uint64_t slot = table_[i];
        if (slot == 0) {
            const std::uint32_t id = add(name, parent, RecordFlags::isDirectory);
            // The ID is stored plus 1 so that 0 stays free to mean an empty slot.
            table_[i] = (tag << 32) | (std::uint64_t{id} + 1);
            ++tableCount_;
            return id;
        }
        // The full name is compared only when the 32-bit tag matches.
        if ((slot >> 32) == tag) {
            const auto id = static_cast<std::uint32_t>((slot & 0xFFFFFFFF) - 1);
            if (isNamed(id, parent, name)) return id;
        }
    }
}

void EFUTree::growTable() {
    const unsigned bits = tableBits_ == 0 ? kFirstTableBits : tableBits_ + 1;
    // A slot keeps 32 bits of its hash, all a table of 2^32 slots needs to place it.
    if (bits > 32) throw std::length_error("the list holds more folders than a catalog can");
    // Sizes alternate between two file names, so the new table never reuses the file of the old
    // one it is read from: 12 bits use folders.part, 13 use folders.next.part, and 14 folders.part
    // again.
    SpoolArray<std::uint64_t> grown(spool(bits % 2 == 0 ? "folders.part" : "folders.next.part"));
    grown.resize(std::size_t{1} << bits);
    const std::size_t mask = grown.size() - 1;
    for (const std::uint64_t slot : table_.values()) {
        if (slot == 0) continue;
        // The tag holds the hash's top 32 bits, so its top bits give the same start as the hash;
        // at 13 bits, the tag shifted right by 19.
        std::size_t i = static_cast<std::size_t>(slot >> 32) >> (32 - bits);
        while (grown[i] != 0)
            i = (i + 1) & mask;
        grown[i] = slot;
    }
    table_ = std::move(grown);
    tableBits_ = bits;
}

std::uint32_t EFUTree::file(std::uint32_t parent, std::string_view name) {
    // No lookup here; repeated names are found in finish.
    const std::uint32_t id = add(name, parent, RecordFlags{});
    files_.push_back({parent, id, listedKeyHash(name)});
    return id;
}

void EFUTree::setAttributes(std::uint32_t id, std::uint64_t size, std::uint32_t mtime) {
    FileRecord& r = records_[id];
    r.size = size;
    r.mtime = mtime;
    r.flags.insert(RecordFlags::attrsFilled);
}

std::int64_t EFUTree::finish() {
    // The folder table is released before the merge.
    table_ = {};
    tableBits_ = 0;
    tableCount_ = 0;
    const std::int64_t merged = mergeRepeatedFiles();
    FolderSizes::rollUp(records_.values());
    return merged;
}

// Judged once all rows are in, by sorting: a lookup per row would miss the cache on nearly
// every row of a large list. Files have no children, so only later records move down.
std::int64_t EFUTree::mergeRepeatedFiles() {
    std::span<ListedFile> files = files_.values();
    // Sorting by parent, hash and ID puts candidate repeats side by side, the earliest ID first.
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
        return std::tie(a.parent, a.hash, a.id) < std::tie(b.parent, b.hash, b.id);
    });
    auto nameOf = [this](std::uint32_t id) {
        const FileRecord& r = records_[id];
        return std::string_view(reinterpret_cast<const char*>(names_.data()) + r.nameOffset,
                                r.nameLen);
    };
    std::vector<std::uint64_t> dropped; // a bit per record, made at the first repeat
    auto isDropped = [&](std::uint32_t id) {
        return !dropped.empty() && ((dropped[id / 64] >> (id % 64)) & 1) != 0;
    };
    std::int64_t merged = 0;
    for (std::size_t i = 0; i < files.size();) {
        std::size_t end = i + 1;
        // An equal hash only marks a candidate; sameListedName decides.
        while (end < files.size() && files[end].parent == files[i].parent &&
               files[end].hash == files[i].hash)
            ++end;
        // Each later twin of a surviving record is dropped, and its size and date are copied onto
        // that record in ID order. With IDs 5, 9 and 12 of one name, 5 ends with the values of 12.
        for (std::size_t k = i; end - i > 1 && k < end; ++k) {
            if (isDropped(files[k].id)) continue;
            for (std::size_t later = k + 1; later < end; ++later) {
                const std::uint32_t id = files[later].id;
                if (isDropped(id) || !sameListedName(nameOf(id), nameOf(files[k].id))) continue;
                // The bitset, one bit per record, is made only at the first repeat.
                if (dropped.empty()) dropped.resize((count() + 63) / 64);
                dropped[id / 64] |= std::uint64_t{1} << (id % 64);
                ++merged;
                setAttributes(files[k].id, records_[id].size, records_[id].mtime);
            }
        }
        i = end;
    }
    files_ = {};
    if (!dropped.empty()) dropRecords(dropped);
    return merged;
}

// In place: records and their names only move down, in ID order, since names lie in the
// order of their records. Only files go, so every parent stays, its ID less the records
// dropped before it.
void EFUTree::dropRecords(const std::vector<std::uint64_t>& dropped) {
    // before[w] counts the dropped records in the words ahead of word w.
    std::vector<std::uint32_t> before(dropped.size());
    std::uint32_t sum = 0;
    for (std::size_t w = 0; w < dropped.size(); ++w) {
        before[w] = sum;
        sum += static_cast<std::uint32_t>(std::popcount(dropped[w]));
    }
    auto droppedBefore = [&](std::uint32_t id) {
        // With IDs 3 and 70 dropped, droppedBefore(100) is before[1], which is 1, plus bit 70
        // below 100, giving 2.
        const std::uint64_t below = (std::uint64_t{1} << (id % 64)) - 1;
        return before[id / 64] +
               static_cast<std::uint32_t>(std::popcount(dropped[id / 64] & below));
    };
    std::size_t kept = 0, nameEnd = 0;
    for (std::uint32_t id = 0; id < count(); ++id) {
        if ((dropped[id / 64] >> (id % 64)) & 1) continue;
        FileRecord r = records_[id];
        // memmove, because the old and new name ranges may overlap; a name only moves down, since
        // nameEnd never passes nameOffset.
        std::memmove(names_.data() + nameEnd, names_.data() + r.nameOffset, r.nameLen);
        r.nameOffset = static_cast<std::uint32_t>(nameEnd);
        nameEnd += r.nameLen;
        // Parents are folders and are never dropped, so only their IDs shift.
        if (r.parentID != FileRecord::rootParentID) r.parentID -= droppedBefore(r.parentID);
        // kept never exceeds id, so no record is overwritten before it is read.
        records_[kept++] = r;
    }
    records_.resize(kept);
    names_.resize(nameEnd);
}

IndexBuilder EFUTree::builder() const {
    IndexBuilder builder;
    builder.records.assign(records().begin(), records().end());
    builder.nameBlob.assign(names().begin(), names().end());
    return builder;
}

std::filesystem::path EFUTree::writeIndex(std::span<const VolumeEntry> volumes) {
    if (folder_.empty()) throw std::logic_error("an index in memory has no file");
    // The header is built from the records and names before the spool's file is changed.
    const auto header = IndexWriter::header(records(), names(), volumes);
    Spool& index = records_.spool();
    index.cutFile();
    // onGrow_ sees the name bytes about to be written and may refuse them.
    if (onGrow_) onGrow_(names_.size());
    const std::size_t recordBytes = count() * sizeof(FileRecord);
    // The records already lie in the file after the header's room, so the names go just past them;
    // the header goes last.
    writeAllAt(index.fd(), names(), static_cast<off_t>(IndexHeader::byteSize + recordBytes),
               index.path());
    writeAllAt(index.fd(), header, 0, index.path());
    if (::fsync(index.fd()) != 0)
        throw std::system_error(errno, std::generic_category(), index.path().string());
    index.keepFile();
    std::filesystem::path path = index.path();
    // Both spools are emptied, so the tree holds nothing after this call.
    records_ = {};
    names_ = Spool();
    return path;
}

} // namespace ulmaro
