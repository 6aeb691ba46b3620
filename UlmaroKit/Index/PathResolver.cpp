#include "UlmaroKit/Index/PathResolver.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/RecordReader.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <cstring>

namespace ulmaro {
namespace {

// Reads records and names from the mapping.
struct InPlace {
    const IndexStore& store;
    const FileRecord& record(std::uint32_t id) const { return store[id]; }
    std::string_view name(std::uint32_t id, const FileRecord&) const { return store.nameBytes(id); }
};

// Reads them through one thread's reader, copied when the store reads through.
struct Through {
    RecordReader& records;
    FileRecord record(std::uint32_t id) const { return records.record(id); }
    std::string_view name(std::uint32_t, const FileRecord& r) const { return records.name(r); }
};

// The byte length of the record's path, or nothing when the chain does not reach a record
// without parent within the length limit. parentIDs of an open store are all in range.
template <typename Reads>
std::optional<std::size_t> pathLength(const IndexStore& store, const Reads& reads,
                                      std::uint32_t id) {
    if (id >= store.count()) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t depth = 0; depth < PathResolver::maxDepth; ++depth) {
        const FileRecord& r = reads.record(id);
        length += r.nameLen;
        if (r.parentID == FileRecord::rootParentID) {
            if (length == 0) length = 1; // the root alone is "/"
            if (length >= PathResolver::maxPathLength) return std::nullopt;
            return length;
        }
        length += 1;
        if (length >= PathResolver::maxPathLength) return std::nullopt;
        id = r.parentID;
    }
    return std::nullopt;
}

template <typename Reads>
std::optional<std::string> rawPath(const IndexStore& store, const Reads& reads, std::uint32_t id) {
    std::optional<std::size_t> length = pathLength(store, reads, id);
    if (!length) return std::nullopt;
    // Filled from the end, so that no list of names is built and reversed.
    std::string path(*length, '/');
    std::size_t position = *length;
    for (;;) {
        const FileRecord& r = reads.record(id);
        std::string_view name = reads.name(id, r);
        position -= name.size();
        std::memcpy(path.data() + position, name.data(), name.size());
        if (r.parentID == FileRecord::rootParentID || position == 0) break;
        --position; // keeps the '/' already there
        id = r.parentID;
    }
    return path;
}

std::optional<std::string> repaired(std::optional<std::string> raw) {
    if (raw && !isValidUtf8(*raw)) *raw = repairUtf8(*raw);
    return raw;
}

} // namespace

std::optional<std::string> PathResolver::rawAbsolutePath(std::uint32_t id) const {
    return rawPath(*store_, InPlace{*store_}, id);
}

std::optional<std::string> PathResolver::absolutePath(std::uint32_t id) const {
    return repaired(rawAbsolutePath(id));
}

std::optional<std::string> PathResolver::rawAbsolutePath(std::uint32_t id,
                                                         RecordReader& records) const {
    return rawPath(*store_, Through{records}, id);
}

std::optional<std::string> PathResolver::absolutePath(std::uint32_t id,
                                                      RecordReader& records) const {
    return repaired(rawAbsolutePath(id, records));
}

std::optional<std::string> PathResolver::parentPath(std::uint32_t id) const {
    if (id >= store_->count()) return std::nullopt;
    std::uint32_t parent = (*store_)[id].parentID;
    if (parent == FileRecord::rootParentID) return std::string("/");
    return absolutePath(parent);
}

bool PathResolver::containsCycle(std::uint32_t id) const {
    return !pathLength(*store_, InPlace{*store_}, id);
}

} // namespace ulmaro
