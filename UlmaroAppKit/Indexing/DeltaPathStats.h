#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ulmaro {

/// What the delta's builds read of its changed paths (kind, size, time), kept from one build
/// to the next, so that a build reads from disk only what changed since the one before: a
/// path keeps what was read while its change stays the one read (its sequence number), since
/// every later write, attribute change or move of it is a change of its own. Not kept: a
/// folder (entries made or removed inside change its time without a word of its own) and a
/// path found gone. What lies at or under a path that the watcher found to be a folder, gone,
/// or arrived in place of something else (a folder renamed, removed, swapped) is read again.
///
/// Shared by the builds on the build queue and the main thread, which says what to read
/// again. Paths are raw bytes.
class DeltaPathStats {
public:
    struct Stat {
        mode_t mode = 0;
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        friend bool operator==(const Stat&, const Stat&) = default;
    };
    /// One path of a build: the sequence number of its change.
    struct Path {
        std::string_view path;
        std::uint64_t sequence = 0;
    };

    DeltaPathStats() = default;
    DeltaPathStats(const DeltaPathStats&) = delete;
    DeltaPathStats& operator=(const DeltaPathStats&) = delete;

    /// What lies at or under `path` may have changed without a word of its own: read again.
    void readAgainAtOrUnder(std::string_view path);
    /// Forgets everything read (the delta was emptied).
    void clear();
    /// Paths kept.
    std::size_t size() const;
    /// The paths read again since a build last asked ("/": everything), for a build that
    /// keeps its records from the one before.
    std::vector<std::string> takeReadAgain();

    /// One build's look at what it kept: begun before its paths are read, ended with what it
    /// read, so that what is read again meanwhile is not kept from a read made before.
    class Reading {
    public:
        Reading() = default;
        explicit Reading(DeltaPathStats& stats);
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading();

        /// What was read of each path of `paths` (sorted) that may stand as it was; none for
        /// one to read.
        std::vector<std::optional<Stat>> kept(std::span<const Path> paths) const;
        /// Keeps what this build found of `paths` (sorted; none: gone or not read) in place of
        /// what was kept: a path the build does not hold goes.
        void keep(std::span<const Path> paths, std::span<const std::optional<Stat>> found);
        /// Keeps what this build found of `paths` (sorted), the only ones it read; what was
        /// kept of others stays.
        void keepSome(std::span<const Path> paths, std::span<const std::optional<Stat>> found);

    private:
        DeltaPathStats* stats_ = nullptr;
        std::size_t from_ = 0;
    };

private:
    struct Kept {
        std::uint64_t sequence = 0;
        Stat stat;
    };
    void eraseAtOrUnder(std::string_view path);
    void readAgainSince(std::string_view path);

    mutable std::mutex mutex_;
    std::map<std::string, Kept, std::less<>> kept_;
    // What was read again while builds were reading, for them to leave out; emptied once none
    // is.
    std::vector<std::string> readAgain_;
    // What was read again since a build last asked; past `sinceLimit` paths, everything.
    std::vector<std::string> since_;
    static constexpr std::size_t sinceLimit = 4096;
    std::size_t reading_ = 0;
};

} // namespace ulmaro
