#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulmaro {

/// The names a walk read in the folders of one tree, each folder read only once its watch was
/// on: with the events its watch heard after, what the folder holds. Whoever lists the tree
/// takes them instead of reading those folders again. Made on one thread, then only read.
/// Names are raw bytes.
class WalkedNames {
public:
    struct Name {
        std::uint64_t at;    // into the shared text
        std::uint64_t inode; // as the folder's listing gave it
        std::uint32_t length;
        unsigned char type; // the listing's d_type; DT_UNKNOWN when it did not say
    };

    /// Made as the walk begins: `readFrom` is then.
    explicit WalkedNames(std::string top);

    /// The top folder as the walk found it once its watch was on: only names read on its file
    /// system are kept.
    void setTop(dev_t device, ino_t inode) {
        device_ = device;
        inode_ = inode;
    }

    /// Starts the names of `folder`, read after its watch was on; those added next are its.
    void beginFolder(std::string folder);
    void add(std::string_view name, std::uint64_t inode, unsigned char type);

    const std::string& top() const { return top_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    /// When the walk began (ns since the epoch, the clock the file system dates changes by).
    std::int64_t readFrom() const { return readFrom_; }
    /// Whether the walk read `folder`; `names` are then what it held.
    bool read(const std::string& folder, std::span<const Name>& names) const;
    std::string_view name(const Name& name) const {
        return std::string_view(text_).substr(name.at, name.length);
    }
    std::size_t folderCount() const { return folders_.size(); }
    std::size_t nameCount() const { return names_.size(); }
    std::size_t bytesHeld() const;

private:
    struct Range {
        std::uint32_t first;
        std::uint32_t count;
    };

    std::string top_;
    dev_t device_ = 0;
    ino_t inode_ = 0; // none until the walk read the top
    std::int64_t readFrom_;
    std::string text_;
    std::vector<Name> names_;
    std::unordered_map<std::string, Range> folders_;
    Range* open_ = nullptr;
};

} // namespace ulmaro
