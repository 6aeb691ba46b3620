#include "lu/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace ulmaro::lu {

int flushedStatus(int status) {
    errno = 0;
    // A full disk or a closed file is seen only here, when the buffered lines go out: a run
    // whose output was lost has failed, whatever the command found.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const std::string message =
        std::string("lu: error writing the output: ") +
        (errno != 0 ? std::strerror(errno) : "the output was not written whole") + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    return status == 0 ? 1 : status;
}

void endProcess(int status) {
    // Everything the command built (the mapped index, the pool's threads, the heap) is the
    // kernel's to free at once: unmapping and joining first only delays the shell.
    ::_exit(flushedStatus(status));
}

} // namespace ulmaro::lu
