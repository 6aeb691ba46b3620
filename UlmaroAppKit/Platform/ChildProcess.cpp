/*
 * Finds and starts outside programs without a shell, and makes sure each child is reaped. `spawn`
 * is shared by `spawnDetached` and `launchAndWatch`. It refuses empty arguments and any text
 * holding a NUL, then starts the child through posix_spawn with input from /dev/null, only the
 * standard descriptors, its own session and default signals. A child that is not waited for here
 * goes to `reapWhenItEnds`, where a detached thread blocks in waitpid until it ends.
 * `launchAndWatch` first waits up to `settle` for the child to end, using a pidfd when the kernel
 * offers one and timed polling otherwise.
 */
#include "UlmaroAppKit/Platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ulmaro {
namespace {

// `stat` follows symbolic links, so a link to an executable regular file counts. Folders fail
// `S_ISREG` even though they carry execute bits.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Declared here because `reapWhenItEnds` calls it before its definition in the later anonymous
// namespace.
std::optional<int> exitStatusOf(int status);

// The child ends whenever it likes; a thread of its own waits for that, and tells `ended`
// how, when given.
void reapWhenItEnds(pid_t pid, std::function<void(int exitStatus)> ended = {}) {
    // The thread holds its own copies of the pid and the callback and is detached. The caller
    // never joins it, and it can outlive the call that started it.
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        pid_t reaped = 0;
        // Restarts only on `EINTR`. Any other failure ends the loop with -1, and the callback is
        // then not called.
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // The callback runs only when this very pid was reaped. It runs on the reaper's thread.
        if (reaped == pid && ended) ended(*exitStatusOf(status));
    }).detach();
}

bool holdsNul(const std::string& text) {
    // A C string ends at its first NUL, so such text would reach the child silently cut short.
    return text.find('\0') != std::string::npos;
}

} // namespace

std::optional<std::string> findProgram(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // A name holding a slash is checked as it stands, whether relative or absolute, and PATH is
    // not searched.
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return isExecutableFile(path) ? std::optional(path) : std::nullopt;
    }
    const char* searchPath = std::getenv("PATH");
    std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // For "/usr/bin::/bin" the loop sees "/usr/bin", then "", then "/bin". A missing colon
        // ends the loop after the last folder.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue; // the current folder is no place to find programs
        std::string candidate(dir);
        candidate += '/';
        candidate += name;
        // The first hit wins, so PATH order decides between programs of the same name.
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

namespace {

// The child's pid, or -1 with errno set.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::optional<std::string>& workingDirectory) {
    // Empty `arguments` are refused because the child would get no argv[0].
    bool refused =
        arguments.empty() || holdsNul(program) || (workingDirectory && holdsNul(*workingDirectory));
    for (const auto& argument : arguments)
        refused = refused || holdsNul(argument);
    if (refused) {
        // Reported through errno, like a posix_spawn failure, so `launchAndWatch` can return it as
        // `startError`.
        errno = EINVAL;
        return -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // In the child, every descriptor from 3 upward is closed, so none of the app's files or
    // sockets are inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());

    // A fresh session with default signals: closing the app must not take the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    // posix_spawn takes mutable `char*` pointers. `argv` therefore points into these copies, which
    // must outlive the call.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    argv.reserve(copies.size() + 1);
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    // Both the attributes and the file actions are destroyed whether or not the spawn worked.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // posix_spawn returns its error number instead of setting errno, so it is copied into
        // errno here.
        errno = failed;
        return -1;
    }
    return pid;
}

std::optional<int> exitStatusOf(int status) {
    // A child that ended normally yields its exit code. Any other ending, such as a signal, yields
    // -1.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

} // namespace

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::optional<std::string>& workingDirectory) {
    const pid_t pid = spawn(program, arguments, workingDirectory);
    if (pid < 0) return false;
    // Nobody is told when the child ends. The thread exists only so that it is reaped.
    reapWhenItEnds(pid);
    return true;
}

LaunchOutcome launchAndWatch(const std::string& program, const std::vector<std::string>& arguments,
                             const std::optional<std::string>& workingDirectory,
                             std::chrono::milliseconds settle,
                             std::function<void(int exitStatus)> endedLater) {
    const pid_t pid = spawn(program, arguments, workingDirectory);
    // Falls back to `EINVAL` so that a failed start never reads as `startError == 0`, which means
    // started.
    if (pid < 0) return {.startError = errno != 0 ? errno : EINVAL};
    // The pidfd becomes readable once the process ends, which lets `poll` wait with a timeout
    // instead of looping.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            // With `launcherSettle` the timeout is 500 ms. An `EINTR` restarts the wait with the
            // full timeout again.
            ready = ::poll(&ended, 1, static_cast<int>(settle.count()));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready > 0) {
            int status = 0;
            // The process has already ended, so this waitpid reaps it at once and collects its
            // status.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return {.exitStatus = exitStatusOf(status)};
        }
    } else {
        // A kernel without pidfds: look every few milliseconds.
        const auto until = std::chrono::steady_clock::now() + settle;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // With `WNOHANG` this returns immediately. Every 5 ms gives about 100 checks over a
            // 500 ms settle.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return {.exitStatus = exitStatusOf(status)};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The child still runs, or the poll failed. The outcome has no exit status, so `succeeded()`
    // is true, and `endedLater` hears of the child only when the reaper sees it end.
    reapWhenItEnds(pid, std::move(endedLater));
    return {};
}

} // namespace ulmaro
