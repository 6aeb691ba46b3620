#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulmaro {

/// What the watches heard inside each folder listed whole since it arrived: the folders whose
/// listing may no longer hold, so that a listing of it made again reads only those (a copy
/// that outlasts the burst's longest wait is listed while still being written, then again
/// once quiet). Main thread only. Paths are raw bytes.
class HeardFolders {
public:
    /// What a listing made again starts from.
    struct Since {
        /// The arrival (its sequence number) whose listing stands.
        std::uint64_t listed = 0;
        /// The folders whose watches heard something since it arrived, and the folders of the
        /// paths reported changed.
        std::unordered_set<std::string> folders;
        /// Something may have gone unheard (events lost, a watch missing): listed whole.
        bool missed = false;
    };

    /// Notes each of `paths` inside a followed folder: a change reported, whose folder is read
    /// again, or, where `namesFolder` says so, a folder whose watch heard something (inside a
    /// tree taken whole), read again with its own folder.
    void hear(std::span<const std::string> paths,
              const std::function<bool(const std::string&)>& namesFolder = {});
    /// `folder` arrived as `sequence`: followed from now on. Returns what was heard since its
    /// arrival before, when it was followed.
    std::shared_ptr<const Since> arrived(const std::string& folder, std::uint64_t sequence);
    /// What was heard inside `folder` (followed, or inside one) may be incomplete.
    void missedIn(std::string_view folder);
    /// Every followed folder may have missed something.
    void missedEverywhere();
    /// Follows only the folders `stillArrived` says are.
    void keepOnly(const std::function<bool(const std::string&)>& stillArrived);
    void clear() { byFolder_.clear(); }
    bool empty() const { return byFolder_.empty(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    // The followed folder at or above `path`, the deepest; null when none.
    Since* followedAbove(std::string_view path);

    std::unordered_map<std::string, Since, Hash, std::equal_to<>> byFolder_;
};

} // namespace ulmaro
