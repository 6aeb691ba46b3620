#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ulmaro {

/// A list of paths that is never changed once made, held by all who were handed it: the
/// folders a short watch budget leaves without a watch (a hundred thousand paths and more)
/// go from the watcher to the main thread and the unwatched folders' check at every summon,
/// and a copy each time would cost the main thread an allocation a path.
class SharedPaths {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;

    SharedPaths() = default;
    SharedPaths(std::vector<std::string> paths)
        : paths_(paths.empty()
                     ? nullptr
                     : std::make_shared<const std::vector<std::string>>(std::move(paths))) {}
    SharedPaths(std::initializer_list<std::string> paths)
        : SharedPaths(std::vector<std::string>(paths)) {}

    const std::vector<std::string>& list() const { return paths_ ? *paths_ : none(); }
    bool empty() const { return list().empty(); }
    std::size_t size() const { return list().size(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const std::string& operator[](std::size_t i) const { return list()[i]; }

    friend bool operator==(const SharedPaths& a, const SharedPaths& b) {
        return a.paths_ == b.paths_ || a.list() == b.list();
    }

private:
    static const std::vector<std::string>& none() {
        static const std::vector<std::string> empty;
        return empty;
    }
    std::shared_ptr<const std::vector<std::string>> paths_;
};

} // namespace ulmaro
