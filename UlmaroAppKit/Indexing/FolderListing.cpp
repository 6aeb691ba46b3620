#include "UlmaroAppKit/Indexing/FolderListing.h"

#include "UlmaroKit/Platform/DescriptorBudget.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <cstring>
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
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    struct stat topStatus {};
    if (LongPath::lstat(top, topStatus) != 0 || !S_ISDIR(topStatus.st_mode)) return listing;
    listing.top_ = top;
    listing.walkOrder_ = true;
    const auto& keeps = rules.keepsBelow(top);

    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(listBufferSize);
    constexpr std::size_t nameAt = offsetof(struct dirent64, d_name);
    // Declared before the list of waiting folders, whose descriptors it counts.
    KeptDescriptors kept;
    // Depth first: a folder's descriptor stays open only while its children wait.
    std::vector<Pending> pending{{top, nullptr, {}}};
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        UniqueFd dirFd(at.parent ? ::openat(at.parent->get(), at.name.c_str(), flags)
                                 : LongPath::open(at.path, flags));
        at.parent.reset();
        if (!dirFd) continue; // gone since, or unreadable
        struct stat status {};
        // Another file system mounted below is left to the next full scan.
        if (::fstat(dirFd.get(), &status) != 0 || status.st_dev != topStatus.st_dev) continue;
        ++listing.foldersRead_;
        const std::size_t firstChild = pending.size();
        for (;;) {
            const ssize_t n = ::getdents64(dirFd.get(), buffer.get(), listBufferSize);
            if (n <= 0) break;
            for (std::size_t offset = 0; offset + nameAt <= static_cast<std::size_t>(n);) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
                if (entry->d_reclen <= nameAt ||
                    offset + entry->d_reclen > static_cast<std::size_t>(n))
                    break;
                offset += entry->d_reclen;
                const std::string_view name(entry->d_name,
                                            ::strnlen(entry->d_name, entry->d_reclen - nameAt));
                if (name.empty() || name == "." || name == "..") continue;
                Entry listed{0, 0, modeOf(entry->d_type)};
                if (listed.mode == 0) {
                    // The file system does not say the kind: read it, and the rest with it.
                    struct stat entryStatus {};
                    if (::fstatat(dirFd.get(), entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) !=
                        0)
                        continue;
                    listed = {0,
                              0,
                              entryStatus.st_mode,
                              static_cast<std::uint64_t>(entryStatus.st_size),
                              entryStatus.st_mtim.tv_sec,
                              true};
                    ++listing.attributesRead_;
                }
                // Written in place: a path of its own per entry would cost more than the
                // reading.
                const std::size_t start = listing.text_.size();
                listing.text_.append(at.path);
                if (at.path.back() != '/') listing.text_.push_back('/');
                listing.text_.append(name);
                const std::string_view path = std::string_view(listing.text_).substr(start);
                if (keeps && !keeps(path)) {
                    listing.text_.resize(start);
                    continue;
                }
                listed.offset = start;
                listed.length = static_cast<std::uint32_t>(path.size());
                listing.entries_.push_back(listed);
                if (rules.maxEntries != 0 && listing.entries_.size() > rules.maxEntries) {
                    FolderListing tooLarge;
                    tooLarge.cutShort_ = true;
                    return tooLarge;
                }
                if (S_ISDIR(listed.mode) && (!rules.entersInside || rules.entersInside(path)))
                    pending.push_back({std::string(path), nullptr, std::string(name)});
            }
        }
        // Its descriptor stays, within the budget, while its child folders wait.
        if (pending.size() > firstChild)
            if (auto shared = kept.keep(std::move(dirFd)))
                for (std::size_t i = firstChild; i < pending.size(); ++i)
                    pending[i].parent = shared;
    }
    return listing;
}

} // namespace ulmaro
