/*
 * Stores many paths end to end in one string, with a running end offset for each path. Path i
 * spans from end i−1 (or 0 for the first path) to end i.
 */
#include "UlmaroKit/Platform/FolderPaths.h"

namespace ulmaro {

FolderPaths::FolderPaths(const std::vector<std::string>& paths) {
    std::size_t bytes = 0;
    for (const std::string& path : paths)
        bytes += path.size();
    text_.reserve(bytes);
    ends_.reserve(paths.size());
    for (const std::string& path : paths)
        push_back(path);
}

void FolderPaths::push_back(std::string_view path) {
    text_.append(path);
    // The ends are cumulative: pushing "ab" and then "c" gives ends 2 and 3.
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void FolderPaths::clear() {
    text_ = {};
    ends_ = {};
}

std::vector<std::string> FolderPaths::strings() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        out.emplace_back((*this)[i]);
    return out;
}

} // namespace ulmaro
