#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// Folder paths kept for as long as the app runs (those left without a watch, say): side by
/// side in one buffer, a word each besides, where a list of strings takes a block of its own
/// for each path and some 40 bytes more.
class FolderPaths {
public:
    FolderPaths() = default;
    explicit FolderPaths(const std::vector<std::string>& paths);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(start, ends_[i] - start);
    }
    void push_back(std::string_view path);
    void clear();
    /// What the paths cost on the heap, in bytes (capacities, not sizes).
    std::size_t bytesHeld() const {
        return text_.capacity() + ends_.capacity() * sizeof(std::uint32_t);
    }
    std::vector<std::string> strings() const;
    friend bool operator==(const FolderPaths&, const FolderPaths&) = default;

private:
    std::string text_;
    std::vector<std::uint32_t> ends_;
};

} // namespace ulmaro
