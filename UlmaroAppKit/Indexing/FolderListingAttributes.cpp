// A listing's sizes and times, read from disk on the share of the pool a background job takes.
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace ulmaro {
namespace {

constexpr std::size_t attributeChunk = 256;

// Entries of one folder, one after another in the listing, read together.
struct Job {
    std::size_t from; // into the missing entries
    std::size_t to;
    std::size_t folderLength; // of the entries' paths, without the slash after it
};

} // namespace

void FolderListing::readAttributes() {
    std::vector<std::uint32_t> missing;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].hasAttributes) missing.push_back(static_cast<std::uint32_t>(i));
    attributesRead_ += missing.size();
    // A listing holds a folder's entries together: each is read by its name from the folder,
    // opened once, as the scanner's attribute filler reads them, rather than by its whole path,
    // which the kernel walks again component by component for every entry.
    std::vector<Job> jobs;
    for (std::size_t k = 0; k < missing.size(); ++k) {
        const std::string_view at = path(entries_[missing[k]]);
        const std::size_t slash = at.rfind('/');
        const std::size_t folderLength = slash == std::string_view::npos ? 0 : slash;
        if (!jobs.empty()) {
            Job& last = jobs.back();
            const std::string_view before = path(entries_[missing[last.from]]);
            if (last.to - last.from < attributeChunk && last.folderLength == folderLength &&
                before.substr(0, folderLength) == at.substr(0, folderLength)) {
                last.to = k + 1;
                continue;
            }
        }
        jobs.push_back({k, k + 1, folderLength});
    }
    // As the delta's own stats: the share of the pool a job in the background takes.
    parallelFor(
        jobs.size(),
        [&](std::size_t j) {
            const Job& job = jobs[j];
            const std::string_view first = path(entries_[missing[job.from]]);
            std::string folder(first.substr(0, job.folderLength));
            if (folder.empty()) folder = "/";
            // For *at calls only (O_PATH needs no read permission).
            const UniqueFd dir(LongPath::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!dir) return; // gone since: so are its entries
            char name[256];
            for (std::size_t k = job.from; k < job.to; ++k) {
                Entry& entry = entries_[missing[k]];
                const std::string_view bytes = path(entry).substr(job.folderLength + 1);
                if (bytes.empty() || bytes.size() >= sizeof name ||
                    bytes.find('\0') != std::string_view::npos)
                    continue;
                std::memcpy(name, bytes.data(), bytes.size());
                name[bytes.size()] = '\0';
                struct statx sx;
                if (::statx(dir.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                            STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &sx) != 0)
                    continue;
                entry.mode = sx.stx_mode;
                entry.size = sx.stx_size;
                entry.mtime = sx.stx_mtime.tv_sec;
                entry.hasAttributes = true;
            }
        },
        AttributeFiller::threadCount(AttributeFiller::Appetite::working, activeProcessorCount()));
    // Gone since its name was read; records held below an entry keep pointing at it.
    std::vector<std::uint32_t> moved(entries_.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        moved[i] = static_cast<std::uint32_t>(kept);
        if (entries_[i].hasAttributes) entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
    for (Held& held : held_)
        if (held.parent != topParent && (held.parent & writtenParent))
            held.parent = writtenParent | moved[held.parent & ~writtenParent];
}

} // namespace ulmaro
