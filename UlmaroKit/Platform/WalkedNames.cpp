/*
 * Collects the entries of a directory walk into one text buffer and one name array, with a map
 * from each folder to its slice of that array. A folder is opened with beginFolder, and entries
 * are then added to it. The constructor stamps the wall-clock time the walk began.
 */
#include "UlmaroKit/Platform/WalkedNames.h"

#include <ctime>

namespace ulmaro {

WalkedNames::WalkedNames(std::string top) : top_(std::move(top)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // This is nanoseconds since the epoch from the coarse clock, so it is only as fine as the
    // kernel's tick.
    readFrom_ = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void WalkedNames::beginFolder(std::string folder) {
    auto [at, added] = folders_.insert_or_assign(
        std::move(folder), Range{static_cast<std::uint32_t>(names_.size()), 0});
    // A folder read twice keeps the later reading: names are appended after its first.
    open_ = &at->second;
}

void WalkedNames::add(std::string_view name, std::uint64_t inode, unsigned char type) {
    // Entries added before any beginFolder are dropped.
    if (open_ == nullptr) return;
    // A Name holds an offset and a length into text_ rather than a view, since text_ reallocates
    // as it grows.
    names_.push_back({text_.size(), inode, static_cast<std::uint32_t>(name.size()), type});
    text_.append(name);
    ++open_->count;
}

bool WalkedNames::read(const std::string& folder, std::span<const Name>& names) const {
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return false;
    names = std::span<const Name>(names_).subspan(found->second.first, found->second.count);
    return true;
}

std::size_t WalkedNames::bytesHeld() const {
    std::size_t bytes = text_.capacity() + names_.capacity() * sizeof(Name);
    for (const auto& [folder, range] : folders_)
        bytes += sizeof(folder) + sizeof(range) + sizeof(void*) * 2 + folder.capacity();
    return bytes;
}

} // namespace ulmaro
