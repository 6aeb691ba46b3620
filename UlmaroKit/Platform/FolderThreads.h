#pragma once

#include <cstddef>
#include <functional>

namespace ulmaro {

/// Threads of their own, each with a working folder of its own (`unshare(CLONE_FS)`), so that
/// a call that takes only a path (`inotify_add_watch`) can name a folder relative to an open
/// descriptor: the kernel then looks up one name, where "/proc/self/fd/N/name" takes a walk
/// through /proc that drops its lock-free path and contends with the other threads.
class FolderThreads {
public:
    /// Runs fn(0) … fn(n − 1) on `threads` threads started for it (fewer for a short loop)
    /// and returns once all are done; the first exception thrown is rethrown here, and the
    /// iterations not yet started are skipped. Without threads of its own, on the caller.
    static void parallelFor(std::size_t n, unsigned threads,
                            const std::function<void(std::size_t)>& fn);

    /// On one of those threads, makes the folder open as `dirFd` the thread's working
    /// folder, so a relative path names what lies in it; false on any other thread (whose
    /// working folder is the whole process's) and when the kernel refuses.
    static bool enter(int dirFd);
};

} // namespace ulmaro
