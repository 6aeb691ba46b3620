#pragma once

#include "UlmaroKit/Platform/FolderPaths.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// A list of paths that is never changed once made, held by all who were handed it: the
/// folders a short watch budget leaves without a watch (a hundred thousand paths and more)
/// go from the watcher to the main thread and the unwatched folders' check at every summon,
/// and a copy each time would cost the main thread an allocation a path. Kept side by side
/// (`FolderPaths`): the idle app holds it for good.
class SharedPaths {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const FolderPaths* paths, std::size_t i) : paths_(paths), i_(i) {}
        std::string_view operator*() const { return (*paths_)[i_]; }
        std::string_view operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return ++i_, *this; }
        const_iterator operator++(int) { return const_iterator(paths_, i_++); }
        const_iterator& operator--() { return --i_, *this; }
        const_iterator operator--(int) { return const_iterator(paths_, i_--); }
        const_iterator& operator+=(difference_type n) { return i_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return i_ -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.i_ == b.i_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.i_ <=> b.i_;
        }

    private:
        const FolderPaths* paths_ = nullptr;
        std::size_t i_ = 0;
    };
    using value_type = std::string_view;
    using iterator = const_iterator;

    SharedPaths() = default;
    SharedPaths(const std::vector<std::string>& paths)
        : paths_(paths.empty() ? nullptr : std::make_shared<const FolderPaths>(paths)) {}
    SharedPaths(std::initializer_list<std::string> paths)
        : SharedPaths(std::vector<std::string>(paths)) {}

    bool empty() const { return paths().empty(); }
    std::size_t size() const { return paths().size(); }
    const_iterator begin() const { return {&paths(), 0}; }
    const_iterator end() const { return {&paths(), size()}; }
    std::string_view operator[](std::size_t i) const { return paths()[i]; }
    /// A copy as strings, for work that is let go of once done.
    std::vector<std::string> strings() const { return paths().strings(); }

    friend bool operator==(const SharedPaths& a, const SharedPaths& b) {
        return a.paths_ == b.paths_ || a.paths() == b.paths();
    }

private:
    const FolderPaths& paths() const { return paths_ ? *paths_ : none(); }
    static const FolderPaths& none() {
        static const FolderPaths empty;
        return empty;
    }
    std::shared_ptr<const FolderPaths> paths_;
};

} // namespace ulmaro
