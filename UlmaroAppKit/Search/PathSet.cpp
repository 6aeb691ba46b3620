/*
 * A set of string views kept in an open-addressed table with linear probing. Each slot stores the
 * view, its hash and a used flag, and a path's stored hash is compared before its bytes. The table
 * is a power of two in size and is never more than half full.
 */
#include "UlmaroAppKit/Search/PathSet.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace ulmaro {
namespace {

std::size_t pathSetCapacity(std::size_t count) {
    // The size is a power of two so that `hash & mask` picks a slot: 300 paths give 1024 slots,
    // and 5 give 16.
    return std::bit_ceil(std::max<std::size_t>(16, count * 2));
}

} // namespace

PathSet::PathSet(std::size_t count)
    : paths_(pathSetCapacity(count)), hashes_(paths_.size()), used_(paths_.size()) {}

std::size_t PathSet::slotOf(std::string_view path, std::uint64_t hash) const {
    const std::size_t mask = paths_.size() - 1;
    // The probe always ends, because the half-full rule leaves at least one unused slot.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
        if (!used_[slot] || (hashes_[slot] == hash && paths_[slot] == path)) return slot;
}

bool PathSet::insert(std::string_view path) {
    // Grows before the insert that would fill more than half the slots.
    if (2 * (count_ + 1) > paths_.size()) grow();
    const std::uint64_t hash = std::hash<std::string_view>{}(path);
    const std::size_t slot = slotOf(path, hash);
    if (used_[slot]) return false;
    used_[slot] = true;
    paths_[slot] = path;
    hashes_[slot] = hash;
    ++count_;
    return true;
}

bool PathSet::contains(std::string_view path) const {
    return used_[slotOf(path, std::hash<std::string_view>{}(path))];
}

void PathSet::grow() {
    // Twice the current size, since the constructor doubles the count it is given.
    PathSet bigger(paths_.size());
    for (std::size_t slot = 0; slot < paths_.size(); ++slot)
        if (used_[slot]) bigger.insert(paths_[slot]);
    *this = std::move(bigger);
}

} // namespace ulmaro
