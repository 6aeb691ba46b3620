/*
 * Keeps each path once, in first-seen order, finding duplicates through a linear-probing table of
 * 1-based positions into the path list; each path's hash is kept beside it so growth never
 * rehashes strings.
 */
#include "UlmaroKit/Scanning/DistinctPaths.h"

#include <functional>
#include <string_view>
#include <utility>

namespace ulmaro {

bool DistinctPaths::add(std::string&& path) {
    // Keeps the table at most half full: the 513th path gives 1026 > 1024, so the table doubles to
    // 2048.
    if ((paths_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(path);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    // A free slot always exists, so probing ends.
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        const std::size_t held = slots_[at] - 1;
        if (hashes_[held] == hash && paths_[held] == path) return false;
    }
    slots_[at] = static_cast<std::uint32_t>(paths_.size() + 1);
    paths_.push_back(std::move(path));
    hashes_.push_back(hash);
    return true;
}

std::vector<std::string> DistinctPaths::take() {
    // Slots point into the moved-out paths, so every member is reset.
    std::vector<std::string> paths = std::move(paths_);
    *this = {};
    return paths;
}

void DistinctPaths::grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t held = 0; held < paths_.size(); ++held) {
        std::size_t at = hashes_[held] & mask;
        while (slots[at] != 0)
            at = (at + 1) & mask;
        slots[at] = static_cast<std::uint32_t>(held + 1);
    }
    slots_ = std::move(slots);
}

} // namespace ulmaro
