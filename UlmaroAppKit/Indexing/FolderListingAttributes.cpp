// A listing's sizes and times: looked up where a rename brought the folder from, read from
// disk for the rest.
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"

#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace ulmaro {
namespace {

constexpr std::uint32_t noRecord = FileRecord::rootParentID;
constexpr std::size_t attributeChunk = 256;

// Whether the index's record is of the entry's kind: a file that became a folder, or a link,
// under one name is another entry.
bool sameKind(const FileRecord& record, mode_t mode) {
    return record.flags.contains(RecordFlags::isDirectory) == S_ISDIR(mode) &&
           record.flags.contains(RecordFlags::isSymlink) == S_ISLNK(mode);
}

} // namespace

void FolderListing::fillAttributes(const IndexStore* previous,
                                   const AttributeCarryForward::CSR* children,
                                   std::string_view origin,
                                   std::span<const std::string> changedInside) {
    if (previous && children && !origin.empty() && !entries_.empty())
        carryFrom(*previous, *children, origin, changedInside);
    readMissing();
}

void FolderListing::carryFrom(const IndexStore& previous,
                              const AttributeCarryForward::CSR& children, std::string_view origin,
                              std::span<const std::string> changedInside) {
    const std::span<const FileRecord> records = previous.recordSpan();
    const std::string_view blob = previous.nameBlob();
    auto nameOf = [&](std::uint32_t id) -> std::string_view {
        const FileRecord& r = records[id];
        if (std::uint64_t{r.nameOffset} + r.nameLen > blob.size()) return {};
        return blob.substr(r.nameOffset, r.nameLen);
    };
    const std::uint32_t originID = AttributeCarryForward::recordAt(records, blob, children, origin);
    if (originID == noRecord || !records[originID].flags.contains(RecordFlags::isDirectory)) return;
    const std::size_t topLength = top_ == "/" ? 0 : top_.size();
    const std::unordered_set<std::string_view> changed(changedInside.begin(), changedInside.end());

    // Each listed folder's record in the index; a folder's entries follow one another, after
    // the folder's own entry.
    std::unordered_map<std::string_view, std::uint32_t> folders{{top_, originID}};
    std::string_view parent;
    std::uint32_t parentID = noRecord;
    std::unordered_map<std::string_view, std::uint32_t> byName;
    for (Entry& entry : entries_) {
        const std::string_view at = path(entry);
        const std::size_t slash = at.rfind('/');
        const std::string_view folder = slash == 0 ? std::string_view("/") : at.substr(0, slash);
        if (folder != parent || parentID == noRecord) {
            parent = folder;
            const auto found = folders.find(folder);
            parentID = found == folders.end() ? noRecord : found->second;
            byName.clear();
            if (parentID != noRecord)
                for (std::uint32_t child : children.ids(parentID))
                    byName.insert_or_assign(nameOf(child), child); // the later sibling wins
        }
        if (parentID == noRecord) continue;
        const auto match = byName.find(at.substr(slash + 1));
        if (match == byName.end()) continue;
        const FileRecord& record = records[match->second];
        if (!sameKind(record, entry.mode)) continue;
        if (!changed.empty() && changed.contains(at.substr(topLength))) continue;
        if (S_ISDIR(entry.mode)) folders.emplace(at, match->second);
        if (entry.hasAttributes || !record.flags.contains(RecordFlags::attrsFilled)) continue;
        entry.size = record.size;
        entry.mtime = record.mtime;
        entry.hasAttributes = true;
    }
}

void FolderListing::readMissing() {
    std::vector<std::uint32_t> missing;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].hasAttributes) missing.push_back(static_cast<std::uint32_t>(i));
    attributesRead_ += missing.size();
    const std::size_t chunks = (missing.size() + attributeChunk - 1) / attributeChunk;
    // As the delta's own stats: the share of the pool a job in the background takes.
    parallelFor(
        chunks,
        [&](std::size_t chunk) {
            std::string terminated;
            const std::size_t end = std::min(missing.size(), (chunk + 1) * attributeChunk);
            for (std::size_t k = chunk * attributeChunk; k < end; ++k) {
                Entry& entry = entries_[missing[k]];
                terminated.assign(path(entry));
                struct stat st;
                if (LongPath::lstat(terminated, st) != 0) continue;
                entry.mode = st.st_mode;
                entry.size = static_cast<std::uint64_t>(st.st_size);
                entry.mtime = st.st_mtim.tv_sec;
                entry.hasAttributes = true;
            }
        },
        AttributeFiller::threadCount(AttributeFiller::Appetite::working, activeProcessorCount()));
    // Gone since its name was read.
    std::erase_if(entries_, [](const Entry& entry) { return !entry.hasAttributes; });
}

} // namespace ulmaro
