#include "UlmaroAppKit/Indexing/FolderListing.h"

#include "UlmaroKit/Platform/DescriptorBudget.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmaro {
namespace {

constexpr std::size_t listBufferSize = 64 * 1024;

// The kind the folder's listing gives, as a mode; 0 when it does not say.
mode_t modeOf(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return S_IFDIR;
    case DT_REG:
        return S_IFREG;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0;
    }
}

struct Pending {
    std::string path;
    // The parent's descriptor, when one was kept: the folder opens by its name, not by the
    // whole path.
    std::shared_ptr<const UniqueFd> parent;
    std::string name;
};

// The parents' descriptors held for their waiting children, within a fixed budget: a deep
// tree with a folder beside each level would otherwise hold one per level (and run out of
// descriptors, listing short). Past the budget, children open by their whole path.
class KeptDescriptors {
public:
    KeptDescriptors() : budget_(folderDescriptorBudget()) {}

    std::shared_ptr<const UniqueFd> keep(UniqueFd fd) {
        if (!fd || held_ >= budget_) return nullptr;
        ++held_;
        return {new UniqueFd(std::move(fd)), [this](const UniqueFd* kept) {
                    --held_;
                    delete kept;
                }};
    }

private:
    std::int64_t budget_;
    std::int64_t held_ = 0;
};

} // namespace

const std::function<bool(std::string_view)>&
FolderListing::Rules::keepsBelow(std::string_view top) const {
    const bool topPasses = (!keeps || keeps(top)) && (!entersInside || entersInside(top));
    return keepsInside && topPasses ? keepsInside : keeps;
}

FolderListing FolderListing::of(const std::string& folder, const Rules& rules) {
    FolderListing listing;
    struct stat topStatus {};
    if (!listing.begin(folder, topStatus)) return listing;
    const std::string& top = listing.top_;
    const auto& keeps = rules.keepsBelow(top);
    // Declared before the list of waiting folders, whose descriptors it counts.
    KeptDescriptors kept;
    // Depth first: a folder's descriptor stays open only while its children wait.
    std::vector<Pending> pending{{top, nullptr, {}}};
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        UniqueFd dirFd = listing.openFolder(at.parent.get(), at.path, at.name, topStatus.st_dev);
        at.parent.reset();
        if (!dirFd) continue; // gone since, unreadable, or another file system
        const std::size_t firstChild = pending.size();
        const bool withinLimit = listing.appendEntries(
            dirFd.get(), at.path, rules, keeps, [&](std::size_t i, std::string_view name) {
                const std::string_view path = listing.path(listing.entries_[i]);
                if (S_ISDIR(listing.entries_[i].mode) &&
                    (!rules.entersInside || rules.entersInside(path)))
                    pending.push_back({std::string(path), nullptr, std::string(name)});
            });
        if (!withinLimit) return tooLarge();
        // Its descriptor stays, within the budget, while its child folders wait.
        if (pending.size() > firstChild)
            if (auto shared = kept.keep(std::move(dirFd)))
                for (std::size_t i = firstChild; i < pending.size(); ++i)
                    pending[i].parent = shared;
    }
    return listing;
}

FolderListing FolderListing::tooLarge() {
    FolderListing listing;
    listing.cutShort_ = true;
    return listing;
}

bool FolderListing::begin(const std::string& folder, struct stat& topStatus) {
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    if (LongPath::lstat(top, topStatus) != 0 || !S_ISDIR(topStatus.st_mode)) return false;
    top_ = std::move(top);
    topInode_ = topStatus.st_ino;
    walkOrder_ = true;
    // The clock the file system dates changes by: what is made after this is dated at or
    // after it.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    readFrom_ = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    return true;
}

UniqueFd FolderListing::openFolder(const UniqueFd* parent, const std::string& path,
                                   const std::string& name, dev_t device) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    UniqueFd dirFd(parent ? ::openat(parent->get(), name.c_str(), flags)
                          : LongPath::open(path, flags));
    struct stat status {};
    // Another file system mounted below is left to the next full scan.
    if (!dirFd || ::fstat(dirFd.get(), &status) != 0 || status.st_dev != device) return {};
    ++foldersRead_;
    return dirFd;
}

bool FolderListing::appendEntries(int dirFd, const std::string& at, const Rules& rules,
                                  const std::function<bool(std::string_view)>& keeps,
                                  const std::function<void(std::size_t, std::string_view)>& kept) {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(listBufferSize);
    constexpr std::size_t nameAt = offsetof(struct dirent64, d_name);
    for (;;) {
        const ssize_t n = ::getdents64(dirFd, buffer.get(), listBufferSize);
        if (n <= 0) return true;
        for (std::size_t offset = 0; offset + nameAt <= static_cast<std::size_t>(n);) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
            if (entry->d_reclen <= nameAt || offset + entry->d_reclen > static_cast<std::size_t>(n))
                break;
            offset += entry->d_reclen;
            const std::string_view name(entry->d_name,
                                        ::strnlen(entry->d_name, entry->d_reclen - nameAt));
            if (name.empty() || name == "." || name == "..") continue;
            Entry listed{0, 0, modeOf(entry->d_type)};
            if (listed.mode == 0) {
                // The file system does not say the kind: read it, and the rest with it.
                struct stat entryStatus {};
                if (::fstatat(dirFd, entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                listed = {0,
                          0,
                          entryStatus.st_mode,
                          static_cast<std::uint64_t>(entryStatus.st_size),
                          entryStatus.st_mtim.tv_sec,
                          true};
                ++attributesRead_;
            }
            listed.inode = entry->d_ino;
            // Written in place: a path of its own per entry would cost more than the reading.
            const std::size_t start = text_.size();
            text_.append(at);
            if (at.back() != '/') text_.push_back('/');
            text_.append(name);
            const std::string_view path = std::string_view(text_).substr(start);
            if (keeps && !keeps(path)) {
                text_.resize(start);
                continue;
            }
            listed.offset = start;
            listed.length = static_cast<std::uint32_t>(path.size());
            entries_.push_back(listed);
            if (rules.maxEntries != 0 && entries_.size() > rules.maxEntries) return false;
            kept(entries_.size() - 1, name);
        }
    }
}

} // namespace ulmaro
