// A listing's sizes and times, read from disk on the share of the pool a background job takes.
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"

#include <algorithm>
#include <sys/stat.h>

namespace ulmaro {
namespace {

constexpr std::size_t attributeChunk = 256;

} // namespace

void FolderListing::readAttributes() {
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
