// A tree listed before, listed again where its watches heard something since.
#include "UlmaroAppKit/Indexing/DeltaRecord.h"
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroAppKit/Indexing/ListedRecords.h"
#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ulmaro {
namespace {

constexpr std::uint32_t noRecord = FileRecord::rootParentID;

std::int64_t statxNs(const statx_timestamp& at) {
    return std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
}

} // namespace

FolderListing FolderListing::again(const std::string& folder, const ListedRecords& before,
                                   const std::unordered_set<std::string>& heard,
                                   const Rules& rules) {
    FolderListing listing;
    struct stat topStatus {};
    if (!listing.begin(folder, topStatus)) return listing;
    // Another folder at its path since (moved in, or made anew) holds nothing of the first.
    struct statx topTimes {};
    if (!before.knowsFolders() || before.top() != listing.top_ ||
        before.inodeOf(noRecord) != topStatus.st_ino ||
        ::statx(AT_FDCWD, listing.top_.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &topTimes) != 0 ||
        !(topTimes.stx_mask & STATX_BTIME) || statxNs(topTimes.stx_btime) >= before.readFrom())
        return of(folder, rules);
    const std::string top = listing.top_;
    const auto& keeps = rules.keepsBelow(top);
    const IndexBuilder& records = before.records();
    const ChildrenTable children(records.records);
    // Made or changed before the first reading began (the file system's clock is the coarse
    // one `readFrom` is taken from: what came after it is dated at or after it).
    const std::int64_t readBefore = before.readFrom();
    auto entersInside = [&](std::string_view path) {
        return !rules.entersInside || rules.entersInside(path);
    };

    // How a folder is listed: as before, its names and attributes read again, or whole.
    enum class How { kept, read, whole };
    struct Pending {
        std::string path;
        std::uint32_t record; // in `before`; noRecord for the top, or a folder it did not hold
        How how;
    };
    auto heardAt = [&](const std::string& path) {
        return heard.contains(path) ? How::read : How::kept;
    };
    std::vector<Pending> pending{{top, noRecord, heardAt(top)}};
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        if (at.how == How::kept) {
            for (const std::uint32_t id : children.entries(at.record)) {
                const FileRecord& record = records.records[id];
                const std::size_t start = listing.text_.size();
                listing.text_.append(at.path);
                if (at.path.back() != '/') listing.text_.push_back('/');
                listing.text_.append(records.nameBytes(id));
                const std::string_view path = std::string_view(listing.text_).substr(start);
                if (keeps && !keeps(path)) {
                    listing.text_.resize(start);
                    continue;
                }
                const mode_t mode = DeltaRecord::mode(record);
                listing.entries_.push_back({start, static_cast<std::uint32_t>(path.size()), mode,
                                            record.size, record.mtime, true, before.inodeOf(id)});
                if (rules.maxEntries != 0 && listing.entries_.size() > rules.maxEntries)
                    return tooLarge();
                if (S_ISDIR(mode) && entersInside(path))
                    pending.push_back({std::string(path), id, heardAt(std::string(path))});
            }
            continue;
        }
        UniqueFd dirFd = listing.openFolder(nullptr, at.path, {}, topStatus.st_dev);
        if (!dirFd) continue; // gone since, unreadable, or another file system
        const bool withinLimit = listing.appendEntries(
            dirFd.get(), at.path, rules, keeps, [&](std::size_t i, std::string_view name) {
                Entry& entry = listing.entries_[i];
                std::string path(listing.path(entry));
                if (!S_ISDIR(entry.mode) || !entersInside(path)) return;
                if (at.how == How::whole) {
                    pending.push_back({std::move(path), noRecord, How::whole});
                    return;
                }
                // The folder listed before, unless one came in its place since: another
                // inode, or made after that reading, or renamed since without a word from
                // its own watch.
                const auto was = before.child(at.record, name);
                const std::uint64_t inode = was ? before.inodeOf(*was) : 0;
                struct statx sx {};
                const std::string terminated(name);
                bool same =
                    inode != 0 && inode == entry.inode &&
                    ::statx(dirFd.get(), terminated.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_CTIME |
                                STATX_BTIME | STATX_INO,
                            &sx) == 0 &&
                    (sx.stx_mask & STATX_BTIME) && S_ISDIR(sx.stx_mode);
                if (same) {
                    entry.mode = sx.stx_mode;
                    entry.size = sx.stx_size;
                    entry.mtime = sx.stx_mtime.tv_sec;
                    entry.hasAttributes = true;
                    ++listing.attributesRead_;
                    const How inside = heardAt(path);
                    same = sx.stx_ino == inode && statxNs(sx.stx_btime) < readBefore &&
                           (statxNs(sx.stx_ctime) < readBefore || inside == How::read);
                    if (same) {
                        pending.push_back({std::move(path), *was, inside});
                        return;
                    }
                }
                pending.push_back({std::move(path), noRecord, How::whole});
            });
        if (!withinLimit) return tooLarge();
    }
    return listing;
}

} // namespace ulmaro
