/*
 * Keeps per-path stat results from one delta build to the next in a sorted map, behind one mutex
 * shared by the builds and the main thread. The main thread erases what lies at or under a path
 * and logs that path twice: once in `since_`, for the next build to take, and once in `readAgain_`
 * while any Reading is open. A Reading notes how long that log was when it began. Its keep calls
 * then erase again everything logged after that point, so a stat read before the notice is never
 * kept.
 */
#include "UlmaroAppKit/Indexing/DeltaPathStats.h"

#include <sys/stat.h>
#include <utility>

namespace ulmaro {
// Trailing slashes go first, so "/a/" erases the same as "/a". The root alone empties the whole
// map.
void DeltaPathStats::eraseAtOrUnder(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return kept_.clear();
    if (const auto at = kept_.find(path); at != kept_.end()) kept_.erase(at);
    // What lies under it sorts from "path/" up to "path0", '0' following '/'.
    std::string below(path);
    below += '/';
    // For "/a" the range erased is ["/a/", "/a0"). It takes "/a/x" but leaves "/a-x" and "/ab",
    // because '-' sorts before '/' and 'b' sorts after '0'.
    const auto from = kept_.lower_bound(below);
    below.back() = '0';
    kept_.erase(from, kept_.lower_bound(below));
}

// Once "/" is logged, nothing more is added. The root itself, or any path arriving when 4096 are
// already logged, collapses the log to "/" alone, meaning everything is read again.
void DeltaPathStats::readAgainSince(std::string_view path) {
    if (!since_.empty() && since_.front() == "/") return;
    if (path == "/" || since_.size() >= sinceLimit) {
        since_.assign(1, "/");
        return;
    }
    since_.emplace_back(path);
}

void DeltaPathStats::readAgainAtOrUnder(std::string_view path) {
    std::lock_guard lock(mutex_);
    eraseAtOrUnder(path);
    readAgainSince(path);
    // Logged only while a Reading is open; the last Reading to end empties this log.
    if (reading_ != 0) readAgain_.emplace_back(path);
}

void DeltaPathStats::clear() {
    std::lock_guard lock(mutex_);
    kept_.clear();
    readAgainSince("/");
    // A build reading now keeps nothing of what it read before.
    if (reading_ != 0) readAgain_.emplace_back("/");
}

std::size_t DeltaPathStats::size() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

// Notes the log's length now, so that this reading later erases only what was read again after it
// began.
DeltaPathStats::Reading::Reading(DeltaPathStats& stats) : stats_(&stats) {
    std::lock_guard lock(stats.mutex_);
    ++stats.reading_;
    from_ = stats.readAgain_.size();
}

// A default-made Reading has no stats and does nothing here. When the last one ends the log is
// cleared, so readings begun later count from zero.
DeltaPathStats::Reading::~Reading() {
    if (!stats_) return;
    std::lock_guard lock(stats_->mutex_);
    if (--stats_->reading_ == 0) stats_->readAgain_.clear();
}

std::vector<std::optional<DeltaPathStats::Stat>>
DeltaPathStats::Reading::kept(std::span<const Path> paths) const {
    std::vector<std::optional<Stat>> found(paths.size());
    if (!stats_) return found;
    std::lock_guard lock(stats_->mutex_);
    if (stats_->kept_.empty()) return found;
    // Paths are sorted, so one forward walk through the map matches them all. A stat is given only
    // when the kept sequence equals the path's: if a path was kept at sequence 7 and now has 9, it
    // is read again.
    auto at = stats_->kept_.begin();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        while (at != stats_->kept_.end() && std::string_view(at->first) < paths[i].path)
            ++at;
        // Once past the map's end no later path can match, so the rest stay empty.
        if (at == stats_->kept_.end()) break;
        if (at->first == paths[i].path && at->second.sequence == paths[i].sequence)
            found[i] = at->second.stat;
    }
    return found;
}

void DeltaPathStats::Reading::keepSome(std::span<const Path> paths,
                                       std::span<const std::optional<Stat>> found) {
    if (!stats_) return;
    std::lock_guard lock(stats_->mutex_);
    auto& kept = stats_->kept_;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto at = kept.find(paths[i].path);
        // Folders, and paths found gone or not read, are not kept; any entry already kept for them
        // is dropped.
        if (found[i] && !S_ISDIR(found[i]->mode)) {
            if (at != kept.end())
                at->second = {paths[i].sequence, *found[i]};
            else
                kept.emplace(std::string(paths[i].path), Kept{paths[i].sequence, *found[i]});
        } else if (at != kept.end()) {
            kept.erase(at);
        }
    }
    // The erasing comes after the writes, so stats just stored for paths read again meanwhile
    // cannot stand.
    for (std::size_t k = from_; k < stats_->readAgain_.size(); ++k)
        stats_->eraseAtOrUnder(stats_->readAgain_[k]);
}

// Hands the log over and leaves it empty; an empty result means nothing was read again since the
// last call.
std::vector<std::string> DeltaPathStats::takeReadAgain() {
    std::lock_guard lock(mutex_);
    return std::exchange(since_, {});
}

void DeltaPathStats::Reading::keep(std::span<const Path> paths,
                                   std::span<const std::optional<Stat>> found) {
    if (!stats_) return;
    std::lock_guard lock(stats_->mutex_);
    auto& kept = stats_->kept_;
    // Merges the sorted paths into the map. Entries that sort before the next path are not among
    // this build's paths and are erased, and so is everything after the last path.
    auto at = kept.begin();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        while (at != kept.end() && std::string_view(at->first) < paths[i].path)
            at = kept.erase(at);
        const bool keeps = found[i] && !S_ISDIR(found[i]->mode);
        if (at != kept.end() && at->first == paths[i].path) {
            if (keeps) {
                at->second = {paths[i].sequence, *found[i]};
                ++at;
            } else {
                at = kept.erase(at);
            }
        } else if (keeps) {
            // The hint is the first entry past this path, which is where it belongs in the sorted
            // order.
            kept.emplace_hint(at, std::string(paths[i].path), Kept{paths[i].sequence, *found[i]});
        }
    }
    kept.erase(at, kept.end());
    // Read before the word came that they may have changed.
    for (std::size_t k = from_; k < stats_->readAgain_.size(); ++k)
        stats_->eraseAtOrUnder(stats_->readAgain_[k]);
}

} // namespace ulmaro
