#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// The folders of watched trees, by watch descriptor: each one's parent and name, and how
/// many child folders it holds. Held for as long as the app runs, for every watched folder, so
/// it is compact: four words a folder in one array, in the order the folders were added,
/// names side by side in one buffer (each after its length), and two open-addressing tables
/// of slot numbers (by descriptor, and by parent and name); no string or list of its own per
/// folder, and no path. What a long run removes is packed away.
///
/// A folder's tree is found by its members' chains of parents, a pass over the array: folders
/// go one at a time (a tree is removed from the bottom up, and let go of from the watches
/// placed last), and only a tree moved out of the watched ones goes whole.
///
/// A folder without a parent is a root (its name is then its whole path) or one moved away.
class WatchNodes {
public:
    static constexpr int none = -1;

    std::size_t size() const { return count_; }
    bool contains(int wd) const { return slotOf(wd) != none; }

    /// Adds `wd` (or takes it from where it stood) under `parent` (none: a root) as `name`,
    /// no longer detached. The caller has made room: no other folder holds that name there.
    void link(int wd, int parent, std::string_view name);
    /// Takes `wd` from its parent: it stays, without one, with what lies below it.
    void unlink(int wd);
    /// Removes `wd` and everything below it; `removed` is told each descriptor, `wd` first.
    template <typename F>
    void erase(int wd, F&& removed) {
        const int top = slotOf(wd);
        if (top == none) return;
        unlink(wd);
        for (const int slot : treeOf(top)) {
            const int gone = slots_[slot].wd;
            release(slot);
            removed(gone);
        }
        packIfSparse();
    }
    void clear();

    /// none for a root, a folder moved away, or an unknown descriptor.
    int parent(int wd) const;
    std::string_view name(int wd) const;
    bool isDetached(int wd) const;
    void setDetached(int wd);
    /// The folder named `name` in `parent`, none when there is none.
    int child(int parent, std::string_view name) const;
    /// The path of `wd` from its root; false when it lies in a folder moved away (or is not
    /// known).
    bool path(int wd, std::string& out) const;
    /// Moves on whenever a folder is linked, taken from its parent, detached or removed: a
    /// path found at one count still stands while the count does.
    std::uint64_t changes() const { return changes_; }

    /// Calls `f(wd)` for every folder held, in the order they were added.
    template <typename F>
    void forEach(F&& f) const {
        for (const Slot& slot : slots_)
            if (slot.wd != none) f(slot.wd);
    }
    /// Every folder held, the one added last first (one moved keeps its place).
    std::vector<int> newestFirst() const;
    /// Gives back what the array and the names hold beyond their use: a large tree, once in
    /// place, stays for as long as the app runs.
    void shrinkToFit();

    /// What the folders cost on the heap, in bytes (capacities, not sizes).
    std::size_t bytesHeld() const;

private:
    struct Slot {
        std::int32_t wd = none;     // none: removed, until the array is packed
        std::int32_t parent = none; // a slot
        std::uint32_t nameAt : 31 = 0;
        std::uint32_t detached : 1 = 0;
        std::uint32_t children = 0; // folders whose parent it is
    };
    static_assert(sizeof(Slot) == 16);

    // A name's length goes before it in one byte, or in four after `longName` (a root's
    // whole path may pass a name's 255 bytes).
    static constexpr unsigned char longName = 0xFF;

    int slotOf(int wd) const;
    std::string_view nameOf(const Slot& slot) const;
    // Its name's bytes in `names_`, length included.
    std::size_t nameBytes(const Slot& slot) const;
    void appendName(Slot& slot, std::string_view name);
    void detachFromParent(int slot);
    void release(int slot);
    // The slots of `top`'s tree, `top` first.
    std::vector<int> treeOf(int top) const;
    void packIfSparse();
    void pack();

    // Open addressing with linear probing over slot numbers (none: empty); a power of two
    // long.
    static std::size_t wdHash(int wd);
    static std::size_t childHash(int parentSlot, std::string_view name);
    void insertByWd(int slot);
    void eraseByWd(int slot);
    void insertByName(int slot);
    void eraseByName(int slot);
    void rehash(std::size_t capacity);
    template <typename Hash>
    void eraseFrom(std::vector<std::int32_t>& table, int slot, Hash hash);

    std::vector<Slot> slots_;
    std::vector<std::int32_t> byWd_;
    std::vector<std::int32_t> byName_; // slots that have a parent
    std::string names_;
    std::size_t count_ = 0;
    std::size_t named_ = 0;     // entries of byName_
    std::size_t deadNames_ = 0; // bytes of names_ no slot uses
    std::uint64_t changes_ = 0;
};

} // namespace ulmaro
