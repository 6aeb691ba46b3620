/*
 * Keeps the folder tree of the watches in compact form: an array of slots, one buffer of
 * length-prefixed names, and two linear-probing tables of slot numbers, one keyed by descriptor
 * and one by parent slot and name. link adds a slot or moves an existing one, appending a fresh
 * copy of its name and counting the old bytes as dead. release empties a slot in place and takes
 * it out of both tables. Empty slots and dead names stay until pack rebuilds the array, the buffer
 * and both tables, which packIfSparse and shrinkToFit do once enough is unused. Paths are built on
 * demand by climbing parent slots.
 */
#include "UlmaroKit/Platform/WatchNodes.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace ulmaro {

namespace {

// Tables are always a power of two long, so a probe position is the hash masked with size − 1.
constexpr std::size_t smallestTable = 16;

// At most 70 % full: linear probing stays short, and the tables cost some 6 bytes a folder.
bool overfull(std::size_t count, std::size_t capacity) {
    // With capacity 16, 11 entries fit (110 ≤ 112) and a 12th makes the table overfull (120 >
    // 112).
    return count * 10 > capacity * 7;
}

std::size_t tableFor(std::size_t count) {
    // Doubles from 16 until `count` fits: 12 entries give 32.
    std::size_t capacity = smallestTable;
    while (overfull(count, capacity))
        capacity *= 2;
    return capacity;
}

} // namespace

std::size_t WatchNodes::wdHash(int wd) {
    // The product wraps in 32 bits; callers keep only its low bits through the table mask.
    return static_cast<std::size_t>(static_cast<std::uint32_t>(wd) * 0x9E3779B1u);
}

std::size_t WatchNodes::childHash(int parentSlot, std::string_view name) {
    // Keyed by parent slot, not descriptor, so when pack renumbers slots, byName_ must be rebuilt;
    // rehash does that.
    return std::hash<std::string_view>{}(name) ^
           (static_cast<std::size_t>(static_cast<std::uint32_t>(parentSlot)) *
            0x9E3779B97F4A7C15ull);
}

std::string_view WatchNodes::nameOf(const Slot& slot) const {
    const auto* at = reinterpret_cast<const unsigned char*>(names_.data()) + slot.nameAt;
    // A first byte below 255 is the length itself; 255 means a four-byte length follows, read with
    // memcpy since it may be unaligned.
    if (at[0] != longName) return {reinterpret_cast<const char*>(at + 1), at[0]};
    std::uint32_t size = 0;
    std::memcpy(&size, at + 1, sizeof size);
    return {reinterpret_cast<const char*>(at + 1 + sizeof size), size};
}

std::size_t WatchNodes::nameBytes(const Slot& slot) const {
    const std::size_t size = nameOf(slot).size();
    // A 10-byte name takes 11 bytes; a 300-byte name takes 305.
    return size + (size < longName ? 1 : 1 + sizeof(std::uint32_t));
}

void WatchNodes::appendName(Slot& slot, std::string_view name) {
    const std::size_t bytes =
        name.size() + (name.size() < longName ? 1 : 1 + sizeof(std::uint32_t));
    // Grows by about half plus this name, at least to 1024, so a long run of links reallocates
    // rarely.
    if (names_.size() + bytes > names_.capacity())
        names_.reserve(std::max<std::size_t>(1024, names_.size() + names_.size() / 2 + bytes));
    slot.nameAt = static_cast<std::uint32_t>(names_.size());
    if (name.size() < longName) {
        names_.push_back(static_cast<char>(name.size()));
    } else {
        const auto size = static_cast<std::uint32_t>(name.size());
        names_.push_back(static_cast<char>(longName));
        names_.append(reinterpret_cast<const char*>(&size), sizeof size);
    }
    names_.append(name);
}

int WatchNodes::slotOf(int wd) const {
    // The table stays empty until the first link, and negative descriptors are never stored.
    if (byWd_.empty() || wd < 0) return none;
    const std::size_t mask = byWd_.size() - 1;
    // Ends at an empty cell (not held) or at the slot holding `wd`; the 70 % bound keeps empty
    // cells to stop on.
    for (std::size_t i = wdHash(wd) & mask;; i = (i + 1) & mask) {
        const int slot = byWd_[i];
        if (slot == none || slots_[slot].wd == wd) return slot;
    }
}

int WatchNodes::child(int parent, std::string_view name) const {
    const int parentSlot = slotOf(parent);
    if (parentSlot == none || byName_.empty()) return none;
    const std::size_t mask = byName_.size() - 1;
    // Both parent slot and name must match: different parents can hold the same name and can
    // collide on the hash.
    for (std::size_t i = childHash(parentSlot, name) & mask;; i = (i + 1) & mask) {
        const int slot = byName_[i];
        if (slot == none) return none;
        if (slots_[slot].parent == parentSlot && nameOf(slots_[slot]) == name)
            return slots_[slot].wd;
    }
}

void WatchNodes::insertByWd(int slot) {
    const std::size_t mask = byWd_.size() - 1;
    std::size_t i = wdHash(slots_[slot].wd) & mask;
    // Takes the first empty cell with no check for a duplicate; callers insert only slots not yet
    // in the table.
    while (byWd_[i] != none)
        i = (i + 1) & mask;
    byWd_[i] = slot;
}

void WatchNodes::insertByName(int slot) {
    const std::size_t mask = byName_.size() - 1;
    std::size_t i = childHash(slots_[slot].parent, nameOf(slots_[slot])) & mask;
    while (byName_[i] != none)
        i = (i + 1) & mask;
    byName_[i] = slot;
    ++named_;
}

// Backward-shift deletion: the entries after the hole that may move into it do, so no
// probe ever stops short of its key.
template <typename Hash>
void WatchNodes::eraseFrom(std::vector<std::int32_t>& table, int slot, Hash hash) {
    // Finds the slot by probing from its home; returns if it reaches an empty cell first.
    if (table.empty()) return;
    const std::size_t mask = table.size() - 1;
    std::size_t hole = hash(slot) & mask;
    while (table[hole] != slot) {
        if (table[hole] == none) return;
        hole = (hole + 1) & mask;
    }
    // With 8 cells and the hole at 2: an entry at 3 whose home is 3 stays; one at 4 whose home is
    // 2 moves into 2, and 4 becomes the hole.
    for (std::size_t next = (hole + 1) & mask; table[next] != none; next = (next + 1) & mask) {
        const std::size_t home = hash(table[next]) & mask;
        // Whether `home` lies cyclically in (hole, next]: then the entry stays.
        const bool stays =
            hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (stays) continue;
        table[hole] = table[next];
        hole = next;
    }
    // The last hole is the one left empty.
    table[hole] = none;
}

void WatchNodes::eraseByWd(int slot) {
    // The hash reads the slot's own fields, so they must still be set when this runs; release
    // calls it before resetting the slot.
    eraseFrom(byWd_, slot, [this](int s) { return wdHash(slots_[s].wd); });
}

void WatchNodes::eraseByName(int slot) {
    eraseFrom(byName_, slot,
              [this](int s) { return childHash(slots_[s].parent, nameOf(slots_[s])); });
    --named_;
}

void WatchNodes::rehash(std::size_t capacity) {
    // Both tables get the same capacity; only byWd_'s fill is checked against it, and byName_
    // never holds more entries than byWd_.
    std::vector<std::int32_t>(capacity, none).swap(byWd_);
    std::vector<std::int32_t>(capacity, none).swap(byName_);
    named_ = 0;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (slots_[slot].wd == none) continue;
        insertByWd(static_cast<int>(slot));
        if (slots_[slot].parent != none) insertByName(static_cast<int>(slot));
    }
}

void WatchNodes::link(int wd, int parent, std::string_view name) {
    // Negative descriptors are ignored, so slotOf can treat them as never held.
    if (wd < 0) return;
    ++changes_;
    // A parent not held is treated as none, so the folder becomes a root.
    const int parentSlot = parent == none ? none : slotOf(parent);
    int slot = slotOf(wd);
    if (slot == none) {
        // Grows before inserting, so the table is at most 70 % full afterwards.
        if (overfull(count_ + 1, byWd_.size())) rehash(tableFor(count_ + 1));
        // A new folder goes last, so the array keeps the order folders were added in (the
        // slots of removed ones are packed away, not reused).
        // Grown by half, not doubled: the array stays for as long as the watches do.
        if (slots_.size() == slots_.capacity())
            slots_.reserve(std::max<std::size_t>(64, slots_.size() + slots_.size() / 2));
        slots_.emplace_back();
        slot = static_cast<int>(slots_.size() - 1);
        slots_[slot].wd = wd;
        insertByWd(slot);
        ++count_;
    } else {
        // A moved folder keeps its slot; its old name bytes become dead because a fresh copy is
        // appended below.
        detachFromParent(slot);
        deadNames_ += nameBytes(slots_[slot]);
    }
    Slot& node = slots_[slot];
    appendName(node, name);
    node.detached = 0;
    node.parent = parentSlot;
    if (parentSlot == none) return;
    ++slots_[parentSlot].children;
    insertByName(slot);
}

void WatchNodes::detachFromParent(int slot) {
    Slot& node = slots_[slot];
    if (node.parent == none) return;
    ++changes_;
    eraseByName(slot);
    // A parent removed before it in the same tree counts nothing any more.
    if (Slot& parent = slots_[node.parent]; parent.children > 0) --parent.children;
    node.parent = none;
}

std::vector<int> WatchNodes::treeOf(int top) const {
    std::vector<int> tree{top};
    // No direct children means nothing lies below `top`.
    if (slots_[top].children == 0) return tree;
    // Each slot's verdict, found by climbing its parents to one already judged.
    enum : unsigned char { unknown, inside, outside, climbing };
    std::vector<unsigned char> verdict(slots_.size(), unknown);
    verdict[top] = inside;
    std::vector<int> chain;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (slots_[slot].wd == none || verdict[slot] != unknown) continue;
        chain.clear();
        int at = static_cast<int>(slot);
        // A slot whose chain loops back to one marked climbing stops there; that slot is neither
        // inside, so the whole chain counts as outside.
        while (at != none && verdict[at] == unknown) {
            verdict[at] = climbing;
            chain.push_back(at);
            at = slots_[at].parent;
        }
        // Reaching none means a root other than `top`: outside. With `top` 5 and slot 9 under 7
        // under 5, the chain [9, 7] ends at 5 and both join the tree.
        const bool within = at != none && verdict[at] == inside;
        for (const int member : chain) {
            verdict[member] = within ? inside : outside;
            if (within) tree.push_back(member);
        }
    }
    return tree;
}

void WatchNodes::unlink(int wd) {
    if (const int slot = slotOf(wd); slot != none) detachFromParent(slot);
}

// Below a folder being removed: its parent goes too.
void WatchNodes::release(int slot) {
    ++changes_;
    Slot& node = slots_[slot];
    // Detaching, erasing by descriptor and measuring the name all read the slot, so they come
    // before it is reset.
    detachFromParent(slot);
    eraseByWd(slot);
    deadNames_ += nameBytes(node);
    // The emptied slot keeps its place with wd none until pack removes it.
    node = Slot{};
    --count_;
}

void WatchNodes::clear() {
    std::vector<Slot>().swap(slots_);
    std::vector<std::int32_t>().swap(byWd_);
    std::vector<std::int32_t>().swap(byName_);
    std::string().swap(names_);
    count_ = named_ = deadNames_ = 0;
    ++changes_;
}

void WatchNodes::packIfSparse() {
    // Packs when over 1024 slots are under half live, or over 64 KiB of names are dead and make up
    // more than half the buffer.
    const bool sparseSlots = slots_.size() > 1024 && count_ * 2 < slots_.size();
    const bool deadNames = deadNames_ > 65536 && deadNames_ * 2 > names_.size();
    if (sparseSlots || deadNames) pack();
}

void WatchNodes::pack() {
    // New numbers follow the old order, so the array keeps the order folders were added in.
    std::vector<std::int32_t> moved(slots_.size(), none);
    int next = 0;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot)
        if (slots_[slot].wd != none) moved[slot] = next++;
    // A parent slot that was removed maps to none.
    auto renumber = [&](std::int32_t slot) { return slot == none ? none : moved[slot]; };
    std::vector<Slot> slots;
    slots.reserve(count_);
    std::string names;
    // Exactly the live name bytes.
    names.reserve(names_.size() - deadNames_);
    for (const Slot& old : slots_) {
        if (old.wd == none) continue;
        Slot node = old;
        node.nameAt = static_cast<std::uint32_t>(names.size());
        names.append(names_, old.nameAt, nameBytes(old));
        node.parent = renumber(old.parent);
        slots.push_back(node);
    }
    slots_.swap(slots);
    names_.swap(names);
    deadNames_ = 0;
    rehash(tableFor(count_));
}

void WatchNodes::shrinkToFit() {
    // Unlike packIfSparse, packs at any size once half the slots or names are unused.
    if (count_ * 2 < slots_.size() || deadNames_ * 2 > names_.size()) {
        pack(); // made to measure
        return;
    }
    slots_.shrink_to_fit();
    names_.shrink_to_fit();
}

std::vector<int> WatchNodes::newestFirst() const {
    std::vector<int> wds;
    wds.reserve(count_);
    // Walking the array backward gives the newest first; a moved folder keeps the place of its
    // first link.
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot)
        if (slot->wd != none) wds.push_back(slot->wd);
    return wds;
}

int WatchNodes::parent(int wd) const {
    const int slot = slotOf(wd);
    if (slot == none || slots_[slot].parent == none) return none;
    return slots_[slots_[slot].parent].wd;
}

std::string_view WatchNodes::name(int wd) const {
    const int slot = slotOf(wd);
    return slot == none ? std::string_view() : nameOf(slots_[slot]);
}

bool WatchNodes::isDetached(int wd) const {
    const int slot = slotOf(wd);
    return slot != none && slots_[slot].detached != 0;
}

void WatchNodes::setDetached(int wd) {
    if (const int slot = slotOf(wd); slot != none) {
        slots_[slot].detached = 1;
        ++changes_;
    }
}

bool WatchNodes::path(int wd, std::string& out) const {
    out.clear();
    int slot = slotOf(wd);
    if (slot == none) return false;
    // Measured first, then filled from the end: a path costs its depth.
    std::size_t size = 0;
    int root = slot;
    // For "/" with child "home" with child "u": 1 for "u", +1 slash, +4, +1, +1 for "/" gives 8,
    // and the root's slash lowers it to 7, the length of "/home/u".
    for (int at = slot;; at = slots_[at].parent) {
        if (slots_[at].detached != 0) return false;
        size += nameOf(slots_[at]).size();
        if (slots_[at].parent == none) {
            root = at;
            break;
        }
        ++size;
    }
    const std::string_view rootName = nameOf(slots_[root]);
    // Only a root ends in a slash ("/"): its children need none of their own.
    const bool rootSlash = !rootName.empty() && rootName.back() == '/';
    if (rootSlash && slot != root) --size;
    out.resize(size);
    std::size_t end = size;
    for (int at = slot;; at = slots_[at].parent) {
        const std::string_view part = nameOf(slots_[at]);
        end -= part.size();
        std::memcpy(out.data() + end, part.data(), part.size());
        if (slots_[at].parent == none) break;
        // No slash is written between a root ending in "/" and its child.
        if (!(slots_[at].parent == root && rootSlash)) out[--end] = '/';
    }
    return true;
}

std::size_t WatchNodes::bytesHeld() const {
    // Counts capacities, so memory reserved but unused is included.
    return slots_.capacity() * sizeof(Slot) +
           (byWd_.capacity() + byName_.capacity()) * sizeof(std::int32_t) + names_.capacity();
}

} // namespace ulmaro
