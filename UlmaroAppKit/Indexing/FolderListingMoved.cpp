// A renamed folder's listing taken from the index where it held the folder: a rename changes
// nothing inside, so only what changed inside since the index was made is read from disk.
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/LongPath.h"

#include <algorithm>
#include <sys/stat.h>
#include <unordered_set>

namespace ulmaro {
namespace {

mode_t modeOf(const FileRecord& record) {
    if (record.flags.contains(RecordFlags::isDirectory)) return S_IFDIR;
    if (record.flags.contains(RecordFlags::isSymlink)) return S_IFLNK;
    return S_IFREG;
}

} // namespace

FolderListing FolderListing::ofMoved(const std::string& folder, const IndexStore& index,
                                     const AttributeCarryForward::CSR& children,
                                     std::uint32_t origin,
                                     std::span<const std::string> changedInside,
                                     const Rules& rules) {
    FolderListing listing;
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    struct stat topStatus {};
    if (LongPath::lstat(top, topStatus) != 0 || !S_ISDIR(topStatus.st_mode)) return listing;
    listing.top_ = top;
    const auto& keeps = rules.keepsBelow(top);
    const std::size_t topLength = top == "/" ? 0 : top.size();
    const std::span<const FileRecord> records = index.recordSpan();
    const std::unordered_set<std::string_view> changed(changedInside.begin(), changedInside.end());
    std::unordered_set<std::string_view> met;
    // Folders read whole from disk: what changed below them is in their listing.
    std::vector<std::string> readWhole;

    // Adds `path` (written at the end of the text from `start`) as it is now on disk; a
    // folder the index did not hold as one is read whole. False when it is not kept.
    auto addAsOnDisk = [&](std::size_t start, bool indexHeldFolder, bool& descend) {
        descend = false;
        const std::string path = listing.text_.substr(start);
        struct stat st {};
        if (LongPath::lstat(path, st) != 0 || (keeps && !keeps(path))) return false;
        listing.entries_.push_back({start, static_cast<std::uint32_t>(path.size()), st.st_mode,
                                    static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                                    true});
        ++listing.attributesRead_;
        if (!S_ISDIR(st.st_mode) || (rules.entersInside && !rules.entersInside(path))) return true;
        if (indexHeldFolder) {
            descend = true;
            return true;
        }
        readWhole.push_back(path.substr(topLength));
        FolderListing inside = FolderListing::of(path, rules);
        listing.foldersRead_ += inside.foldersRead_;
        listing.attributesRead_ += inside.attributesRead_;
        if (inside.cutShort_) {
            listing.cutShort_ = true;
            return true;
        }
        for (Entry entry : inside.entries_) {
            const std::size_t at = listing.text_.size();
            listing.text_.append(inside.path(entry));
            entry.offset = at;
            listing.entries_.push_back(entry);
        }
        return true;
    };

    struct Pending {
        std::uint32_t id;
        std::size_t offset; // of the folder's path in the text; npos: the top
        std::uint32_t length;
    };
    // The paths' room, reserved at once: growing a large listing's text copies it again and
    // again.
    {
        std::size_t text = 0, count = 0;
        std::vector<std::pair<std::uint32_t, std::size_t>> folders{{origin, top.size()}};
        while (!folders.empty() && (rules.maxEntries == 0 || count <= rules.maxEntries)) {
            const auto [id, length] = folders.back();
            folders.pop_back();
            for (const std::uint32_t child : children.ids(id)) {
                const std::size_t childLength = length + 1 + records[child].nameLen;
                text += childLength;
                ++count;
                if (records[child].flags.contains(RecordFlags::isDirectory))
                    folders.emplace_back(child, childLength);
            }
        }
        listing.text_.reserve(text);
        listing.entries_.reserve(count);
    }
    std::vector<Pending> pending{{origin, std::string::npos, 0}};
    while (!pending.empty() && !listing.cutShort_) {
        const Pending at = pending.back();
        pending.pop_back();
        for (const std::uint32_t child : children.ids(at.id)) {
            const FileRecord& record = records[child];
            if (record.flags.contains(RecordFlags::deleted)) continue;
            // Built in place, as the disk's listing builds it.
            const std::size_t start = listing.text_.size();
            if (at.offset == std::string::npos)
                listing.text_.append(top);
            else
                listing.text_.append(listing.text_, at.offset, at.length);
            if (listing.text_.back() != '/') listing.text_.push_back('/');
            listing.text_.append(index.nameBytes(child));
            const std::string_view path = std::string_view(listing.text_).substr(start);
            const auto length = static_cast<std::uint32_t>(path.size());
            bool descend = false;
            if (const auto found =
                    changed.empty() ? changed.end() : changed.find(path.substr(topLength));
                found != changed.end()) {
                met.insert(*found);
                const bool indexHeldFolder = record.flags.contains(RecordFlags::isDirectory);
                if (!addAsOnDisk(start, indexHeldFolder, descend)) listing.text_.resize(start);
            } else if (keeps && !keeps(path)) {
                listing.text_.resize(start);
                continue;
            } else {
                Entry entry{start, static_cast<std::uint32_t>(path.size()), modeOf(record)};
                if (record.flags.contains(RecordFlags::attrsFilled)) {
                    entry.size = record.size;
                    entry.mtime = record.mtime;
                    entry.hasAttributes = true;
                }
                listing.entries_.push_back(entry);
                descend = S_ISDIR(entry.mode) && (!rules.entersInside || rules.entersInside(path));
            }
            if (rules.maxEntries != 0 && listing.entries_.size() > rules.maxEntries)
                listing.cutShort_ = true;
            if (descend) pending.push_back({child, start, length});
        }
    }
    // What came inside since the index was made, and so is not in it.
    for (const std::string& inside : changedInside) {
        if (listing.cutShort_ || met.contains(inside) ||
            std::any_of(readWhole.begin(), readWhole.end(), [&](const std::string& whole) {
                return inside.size() > whole.size() && inside.starts_with(whole) &&
                       inside[whole.size()] == '/';
            }))
            continue;
        const std::size_t start = listing.text_.size();
        listing.text_.append(top == "/" ? std::string_view{} : std::string_view(top));
        listing.text_.append(inside);
        bool descend = false;
        if (!addAsOnDisk(start, false, descend)) listing.text_.resize(start);
    }
    if (listing.cutShort_ ||
        (rules.maxEntries != 0 && listing.entries_.size() > rules.maxEntries)) {
        FolderListing tooLarge;
        tooLarge.cutShort_ = true;
        return tooLarge;
    }
    return listing;
}

} // namespace ulmaro
